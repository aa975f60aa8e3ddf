/*
 * Converts an imported build to JSON and back, and reaches the BundleInfo its four cases share.
 * Writing visits the variant and emits one case key whose object holds "_0" and, except for "app",
 * a URL. Reading chooses the alternative by that key. Case names and member keys are spelled out
 * in both directions, so a change to one side needs the same change on the other.
 */
#include "Models/ImportedBundle.hpp"

#include "Models/Overloaded.hpp"

namespace tarvo {

const BundleInfo& ImportedBundle::bundleInfo() const {
    // The explicit return type keeps this a reference into `value`; a deduced one would copy the
    // BundleInfo and leave the caller with a reference to a dead temporary.
    return std::visit([](const auto& payload) -> const BundleInfo& { return payload.bundleInfo; }, value);
}

void to_json(Json& out, const ImportedBundle& bundle) {
    out = std::visit(
        Overloaded{
            [](const ImportedBundle::App& app) {
                return json::taggedCase("app", json::ObjectWriter().set("_0", app.bundleInfo).take());
            },
            [](const ImportedBundle::ArchivedApp& app) {
                return json::taggedCase(
                    "archivedApp",
                    json::ObjectWriter().set("_0", app.bundleInfo).set("archiveURL", app.archiveURL).take());
            },
            [](const ImportedBundle::Dmg& dmg) {
                return json::taggedCase(
                    "dmg",
                    json::ObjectWriter().set("_0", dmg.bundleInfo).set("sourceURL", dmg.sourceURL).take());
            },
            [](const ImportedBundle::Zip& zip) {
                return json::taggedCase(
                    "zip",
                    json::ObjectWriter().set("_0", zip.bundleInfo).set("sourceURL", zip.sourceURL).take());
            },
        },
        bundle.value);
}

ImportedBundle ImportedBundle::fromJson(const Json& in) {
    const auto name = json::caseName(in, {"app", "archivedApp", "dmg", "zip"});
    const auto payload = json::casePayload(in, name);
    // All four cases carry "_0", so it is read once before branching, then moved into the one
    // alternative that is built.
    auto info = payload.required<BundleInfo>("_0");
    if (name == "app")
        return {App{std::move(info)}};
    if (name == "archivedApp")
        return {ArchivedApp{std::move(info), payload.required<Url>("archiveURL")}};
    if (name == "dmg")
        return {Dmg{std::move(info), payload.required<Url>("sourceURL")}};
    // Whatever the branches above did not take ends here, so a name added to the list needs its
    // own branch or it would become a Zip.
    return {Zip{std::move(info), payload.required<Url>("sourceURL")}};
}

} // namespace tarvo
