#include "Settings/Xcode/XcodeSettingsModel.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include "BlockingRunners.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using test::HeldRunner;
using test::runAtOnce;

const std::string bundle = "com.example.Quarry";

// Gets the text by rethrowing, since an exception_ptr gives no direct access to its exception. The
// pointer must not be null: rethrowing a null one is undefined behaviour.
std::string message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

/// A folder with a project and a workspace, stand-in xcodebuild answering for each, and the
/// page's settings store.
struct XcodeSettings : testing::Test {
    test::TempDir dir;
    test::StandIns tools;
    std::filesystem::path project = dir / "Quarry.xcodeproj";
    // The capitals are deliberate: the kind of project must be recognised whatever the case of its
    // extension.
    std::filesystem::path workspace = dir / "Quarry.XCWORKSPACE";
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();

    XcodeSettings() {
        std::filesystem::create_directories(project);
        std::filesystem::create_directories(workspace);
        // Both lists are out of alphabetical order, so a page that merely passed them on would
        // fail the sorting checks.
        tools.install(
            "xcodebuild",
            {{.whenArgs = {"-project"},
              .out = R"({"project": {"schemes": ["Quarry", "Quarry Beta", "Docs"]}})"},
             {.whenArgs = {"-workspace"}, .out = R"({"workspace": {"schemes": ["Zeta", "Alpha"]}})"}});
    }
    // Empty when nothing is stored for the bundle, which the tests use to see that a configuration
    // was removed.
    std::optional<XcodeBuildConfiguration> stored() const {
        return storage->getXcodeBuildConfiguration(bundle);
    }
    XcodeBuildConfiguration configuration(const std::filesystem::path& path, ProjectType type,
                                          std::string scheme) const {
        return {Url::fromFilePath(path.string()), type, std::move(scheme)};
    }
};

TEST_F(XcodeSettings, WithoutAStoredProjectNothingIsListedOrStored) {
    int listings = 0;
    XcodeSettingsModel page(
        bundle, storage,
        [&](const std::filesystem::path&, ProjectType) {
            ++listings;
            return std::vector<std::string>();
        },
        runAtOnce);
    page.appeared();
    EXPECT_FALSE(page.configuration().projectPath);
    EXPECT_EQ(page.projectName(), "");
    EXPECT_EQ(listings, 0);
    // Opening the page must not save an empty default either.
    EXPECT_TRUE(storage->storage.empty());
}

TEST_F(XcodeSettings, ChoosingAProjectListsItsSortedSchemesAndStoresTheFirst) {
    // Stored before appeared(), which picks it up. "Zeta" sorts second, so keeping it differs from
    // falling back to the first scheme.
    storage->setXcodeBuildConfiguration(configuration(workspace, ProjectType::workspace, "Zeta"), bundle);
    XcodeSettingsModel page(bundle, storage, {}, runAtOnce);
    page.appeared();
    EXPECT_EQ(page.schemes(), (std::vector<std::string>{"Alpha", "Zeta"}));
    EXPECT_EQ(page.configuration().scheme, "Zeta"); // a scheme that still exists stays

    page.projectSelected(project);
    EXPECT_EQ(page.schemes(), (std::vector<std::string>{"Docs", "Quarry", "Quarry Beta"}));
    // Quarry, Quarry Beta, Docs sort to Docs, Quarry, Quarry Beta, so "Docs" is the first and gets
    // stored.
    EXPECT_EQ(stored(), configuration(project, ProjectType::project, "Docs"));
    EXPECT_EQ(page.projectName(), "Quarry.xcodeproj");
    EXPECT_EQ(page.projectSymbol(), "doc.badge.gearshape");
    page.chooseScheme("Quarry Beta");
    EXPECT_EQ(stored(), configuration(project, ProjectType::project, "Quarry Beta"));
    // The same project again starts from its first scheme.
    page.projectSelected(project);
    EXPECT_EQ(stored(), configuration(project, ProjectType::project, "Docs"));

    // A workspace named in capitals is still a workspace.
    page.projectSelected(workspace);
    EXPECT_EQ(page.projectSymbol(), "folder.badge.gearshape");
    // "Zeta" was stored for this workspace at the start, yet choosing it anew gives "Alpha":
    // projectSelected() does not restore an earlier scheme.
    EXPECT_EQ(stored(), configuration(workspace, ProjectType::workspace, "Alpha"));
    const auto calls = tools.calls("xcodebuild");
    // The last call belongs to the workspace just chosen, and the flag has to match its type.
    EXPECT_EQ(calls.back().argv,
              (std::vector<std::string>{"-list", "-json", "-workspace", workspace.string()}));
}

TEST_F(XcodeSettings, AChosenProjectIsUnstoredUntilItsListingGivesAScheme) {
    HeldRunner held;
    XcodeSettingsModel page(bundle, storage, {}, held.runner());
    storage->setXcodeBuildConfiguration(configuration(workspace, ProjectType::workspace, "Zeta"), bundle);
    page.projectSelected(project);
    // The old workspace entry is removed as soon as another project is chosen. Otherwise a page
    // closed during the listing would leave the former project stored.
    EXPECT_FALSE(stored());
    EXPECT_TRUE(page.isLoadingSchemes());
    held.finish();
    EXPECT_FALSE(page.isLoadingSchemes());
    EXPECT_EQ(stored(), configuration(project, ProjectType::project, "Docs"));

    // A valid answer without schemes: there is nothing to pick, so the "Docs" entry stored above
    // is gone and no new one replaces it.
    tools.install("xcodebuild", {{.out = R"({"project": {"schemes": []}})"}});
    page.projectSelected(project);
    held.finish();
    EXPECT_TRUE(page.schemes().empty());
    EXPECT_FALSE(stored());
}

TEST_F(XcodeSettings, ListingErrorsShowTheirTextAndEmptyThePickerButKeepTheStoredConfiguration) {
    // This path is not created, so the case tests a project that was moved away.
    const std::filesystem::path gone = dir / "Moved.xcodeproj";
    struct Case {
        std::string name;
        std::string out;
        std::filesystem::path project;
        std::string message;
    } cases[] = {
        {"bad JSON", "not json", project, "Failed to parse schemes: Invalid JSON"},
        {"no schemes key", R"({"project": {"targets": ["Quarry"]}})", project, "No schemes found in project"},
        {"missing project", "{}", gone, "Project not found at " + gone.string()},
    };
    // A failed listing empties the picker, but unlike choosing a new project it leaves the stored
    // entry alone, so a passing fault does not cost the user the choice.
    for (const Case& c : cases) {
        tools.install("xcodebuild", {{.out = c.out}});
        const auto before = configuration(c.project, ProjectType::project, "Quarry");
        storage->setXcodeBuildConfiguration(before, bundle);
        // The raw bytes are compared below, which would also catch a rewrite that parses to the
        // same configuration. Dereferencing is fine because the entry was stored just above.
        const std::string storedBytes =
            *storage->data(StorageControllerProtocol::xcodeBuildConfigKey(bundle));
        XcodeSettingsModel page(bundle, storage, {}, runAtOnce);
        page.appeared();
        EXPECT_EQ(message(page.error()), c.message) << c.name;
        EXPECT_TRUE(page.schemes().empty()) << c.name;
        EXPECT_FALSE(page.isLoadingSchemes());
        EXPECT_EQ(page.configuration().scheme, "Quarry") << c.name;
        EXPECT_EQ(*storage->data(StorageControllerProtocol::xcodeBuildConfigKey(bundle)), storedBytes)
            << c.name;
        page.clearError();
        EXPECT_FALSE(page.error());
    }
}

TEST_F(XcodeSettings, AListingOfAProjectNoLongerChosenIsDropped) {
    HeldRunner held;
    XcodeSettingsModel page(bundle, storage, {}, held.runner());
    page.projectSelected(workspace);
    page.projectSelected(project);
    // Index 1 is the project's listing, started second. Loading ends with it although the
    // workspace's listing is still pending.
    held.finish(1);
    EXPECT_FALSE(page.isLoadingSchemes());
    EXPECT_EQ(stored(), configuration(project, ProjectType::project, "Docs"));
    // Finished listings leave the queue, so the workspace's is at index 0. Its late result must
    // replace neither the schemes nor the stored entry.
    held.finish(0); // the workspace's listing ends last
    EXPECT_EQ(page.schemes(), (std::vector<std::string>{"Docs", "Quarry", "Quarry Beta"}));
    EXPECT_EQ(stored(), configuration(project, ProjectType::project, "Docs"));

    // Only the latest listing ends the loading state.
    page.projectSelected(workspace);
    page.projectSelected(project);
    // The older listing, the workspace's, ends first this time. The project's then moves up to
    // index 0, which is why the next call uses the same index.
    held.finish(0);
    EXPECT_TRUE(page.isLoadingSchemes());
    held.finish(0);
    EXPECT_FALSE(page.isLoadingSchemes());
}

TEST_F(XcodeSettings, AFileDialogFailureIsShownAndChangesNothing) {
    XcodeSettingsModel page(bundle, storage, {}, runAtOnce);
    // The page keeps the error it is given, text unchanged, and starts no listing for it.
    page.selectionFailed(std::make_exception_ptr(std::runtime_error("The folder is not readable.")));
    EXPECT_EQ(message(page.error()), "The folder is not readable.");
    EXPECT_FALSE(page.configuration().projectPath);
    EXPECT_TRUE(storage->storage.empty());
}

} // namespace
} // namespace tarvo
