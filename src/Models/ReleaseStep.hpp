#pragma once

#include "Platform/Json.hpp"

#include <string_view>

namespace tarvo {

/// One step of a publishing run (ReleaseState::Step). The declaration order is not the order
/// of a run.
enum class ReleaseStep {
    preflight,
    exporting,
    zipping,
    codesigningApp,
    creatingDMG,
    notarizing,
    signing,
    uploading
};

/// The step's name as its JSON case key: "codesigningApp", "creatingDMG", ...
std::string_view name(ReleaseStep step);

/// The progress text users see ("Zipping..."); also its translation key.
std::string_view description(ReleaseStep step);

/// {"zipping": {}}: one member named after the step, with an empty object.
void to_json(Json& out, ReleaseStep step);
void from_json(const Json& in, ReleaseStep& step);

} // namespace tarvo
