/*
 * Tells whether the service ignored a clearing by applying one emptiness test to both the update
 * sent and the answer stored.
 */
#include "Models/ServerAppMember.hpp"

namespace tarvo {

namespace {

// Absent and present-but-empty count alike as no value.
bool holdsValue(ServerAppMember member, const ServerApp& app) {
    switch (member) {
    case ServerAppMember::fullReleaseNotesURL:
        return app.fullReleaseNotesURL && !app.fullReleaseNotesURL->text().empty();
    case ServerAppMember::customDomain:
        return app.customDomain && !app.customDomain->empty();
    case ServerAppMember::stripeSecretKey:
        return app.stripeSecretKey && !app.stripeSecretKey->empty();
    case ServerAppMember::stripeWebhookSecret:
        return app.stripeWebhookSecret && !app.stripeWebhookSecret->empty();
    }
    // Reached only if member holds no named enumerator.
    return false;
}

} // namespace

bool keptDespiteClearing(ServerAppMember member, const ServerApp& sent, const ServerApp& stored) {
    return !holdsValue(member, sent) && holdsValue(member, stored);
}

} // namespace tarvo
