/*
 * Maps each publishing step to its JSON name and progress text through one table, and reads a step
 * back by searching that table for the name.
 */
#include "Models/ReleaseStep.hpp"

#include <array>

namespace tarvo {

namespace {
struct StepText {
    std::string_view name;
    std::string_view description;
};
// Rows must follow the enum's declaration order, since the enum value is the index: zipping is 2
// and finds the third row. A new step needs a row here, a larger count and its name in from_json's
// list.
constexpr std::array<StepText, 8> steps{{
    {"preflight", "Preflight checks..."},
    {"exporting", "Exporting app archive..."},
    {"zipping", "Zipping..."},
    {"codesigningApp", "Code signing app..."},
    {"creatingDMG", "Creating DMG..."},
    {"notarizing", "Notarizing..."},
    {"signing", "Signing..."},
    {"uploading", "Uploading..."},
}};
} // namespace

std::string_view name(ReleaseStep step) { return steps[static_cast<std::size_t>(step)].name; }

std::string_view description(ReleaseStep step) { return steps[static_cast<std::size_t>(step)].description; }

void to_json(Json& out, ReleaseStep step) { out = json::taggedCase(name(step)); }

void from_json(const Json& in, ReleaseStep& step) {
    const auto found = json::caseName(in, {"preflight", "exporting", "zipping", "codesigningApp",
                                           "creatingDMG", "notarizing", "signing", "uploading"});
    // The payload must be an object; what it holds is not looked at.
    json::casePayload(in, found);
    // The matching row's index is the enum value: "creatingDMG" is found at 4.
    for (std::size_t index = 0; index < steps.size(); ++index) {
        if (steps[index].name == found)
            step = static_cast<ReleaseStep>(index);
    }
}

} // namespace tarvo
