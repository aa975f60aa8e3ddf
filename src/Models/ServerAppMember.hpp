#pragma once

#include "Models/ServerApp.hpp"

namespace tarvo {

/// The optional members of a service-hosted app that an update can clear.
enum class ServerAppMember { fullReleaseNotesURL, customDomain, stripeSecretKey, stripeWebhookSecret };

/// Whether the service kept `member` although the update `sent` cleared it (left it out or
/// empty): its answer `stored` still carries a value. An update sends an emptied member as an
/// absent one, which the service may take as "keep it", so only the answer tells whether the
/// clearing took; reporting success then would be false.
bool keptDespiteClearing(ServerAppMember member, const ServerApp& sent, const ServerApp& stored);

} // namespace tarvo
