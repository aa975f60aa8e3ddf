/*
 * Checks how settings are kept as JSON items in a preferences suite, and what happens when an item
 * cannot be read. The tests write through the store and look at the raw item through a second
 * handle on the same suite, or plant a raw item and read it through the store. Unreadable settings
 * raise an error and stay untouched, while the cached app list, being only a copy, reads as
 * absent. Shorter tests cover the choice of domain, the in-memory store and the masking of
 * secrets.
 */
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <gmock/gmock.h>

#include <memory>

namespace tarvo {
namespace {

// dmgEnabled starts out true, so the change tests, which set it to false, can see that their write
// took place.
ReleaseSettings sampleSettings() {
    return ReleaseSettings{
        .codesignIdentity = {"ABCDEF0123", "Developer ID Application: Example (TEAM123456)", "TEAM123456"},
        .keychainProfile = "notary",
        .dmgEnabled = true,
        .showWatermark = false};
}

// The marker for a missing item keeps it apart from one that is present but empty.
std::string text(const std::optional<PropertyList::Data>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(absent)";
}

class UserDefaultsStorageControllerTest : public testing::Test {
protected:
    UserDefaultsStorageController store{std::string("com.example.Suite")};
    // A second handle on the suite the store uses. It shows the bytes and the item type as they
    // are kept, and lets a test plant items the store would never write.
    PreferencesSuite suite = *PreferencesSuite::named("com.example.Suite");
};

TEST_F(UserDefaultsStorageControllerTest, ValuesRoundTripAsJsonDataItems) {
    EXPECT_FALSE(store.getReleaseSettings("com.example.App"));

    store.setReleaseSettings(sampleSettings(), "com.example.App");
    EXPECT_EQ(store.getReleaseSettings("com.example.App"), sampleSettings());
    // The key is the prefix and the identifier verbatim: case makes another app.
    EXPECT_FALSE(store.getReleaseSettings("com.example.app"));
    const Json stored = json::parse(text(suite.data("releaseSettings.com.example.App")));
    EXPECT_EQ(stored.at("keychainProfile"), "notary");

    store.setReleaseSettings(std::nullopt, "com.example.App");
    EXPECT_FALSE(store.getReleaseSettings("com.example.App"));
    // Storing no value removes the item itself; no JSON null stays behind under the key.
    EXPECT_FALSE(suite.object("releaseSettings.com.example.App"));
    store.deleteValue("never-written");

    const Uuid id = *Uuid::parse("6b1c7f0e-3f6a-4c1b-9a43-0d5e0f6a7b8c");
    store.setSelectedAppId(id);
    // The identifier was parsed from lower case but is stored in upper case, as a JSON string with
    // its quotes.
    EXPECT_EQ(text(suite.data("selectedAppId")), "\"6B1C7F0E-3F6A-4C1B-9A43-0D5E0F6A7B8C\"");
    EXPECT_EQ(store.getSelectedAppId(), id);
    store.setSelectedAppId(std::nullopt);
    EXPECT_FALSE(suite.object("selectedAppId"));

    // An empty list is stored as such and reads back as an empty list, which is not the same as
    // nothing cached.
    store.setCachedApps({});
    EXPECT_EQ(text(suite.data("cachedApps")), "[]");
    EXPECT_EQ(store.getCachedApps(), std::vector<App>{});
    store.setCachedApps({App::mock()});
    EXPECT_EQ(store.getCachedApps(), std::vector<App>{App::mock()});

    XcodeBuildConfiguration build;
    build.scheme = "App";
    store.setXcodeBuildConfiguration(build, "com.example.App");
    EXPECT_EQ(store.getXcodeBuildConfiguration("com.example.App"), build);
}

TEST_F(UserDefaultsStorageControllerTest, ForeignOrUndecodableItemsAreToldAndStay) {
    // A text item written by hand where JSON data is expected: not "nothing stored".
    suite.setString("releaseSettings.com.example.App", R"({"keychainProfile":"x"})");
    EXPECT_THROW(store.getReleaseSettings("com.example.App"), UnreadableStoredValueError);

    // JSON of another type, and bytes that are no JSON at all; only what is just remembered (the
    // copy of the service's list) reads as absent.
    store.setReleaseSettings(sampleSettings(), "com.example.Other");
    // The item is sound JSON, but an object where a list is asked for. The type requested decides
    // whether it counts as readable.
    EXPECT_THROW(store.get<std::vector<App>>("releaseSettings.com.example.Other"),
                 UnreadableStoredValueError);
    suite.setData("cachedApps", {'[', '{'});
    EXPECT_FALSE(store.getCachedApps());

    // The failed reads above must not have repaired or removed anything.
    EXPECT_EQ(suite.string("releaseSettings.com.example.App"), R"({"keychainProfile":"x"})");
    EXPECT_TRUE(store.getReleaseSettings("com.example.Other"));
    EXPECT_EQ(text(suite.data("cachedApps")), "[{");
}

TEST_F(UserDefaultsStorageControllerTest, AChangeNeverWritesOverWhatItCannotRead) {
    auto setReleaseFlag = [&](const std::string& identifier) {
        store.changeReleaseSettings(identifier, [](std::optional<ReleaseSettings>& stored) {
            // Empty here means nothing is stored. If an unreadable item were passed in as empty
            // too, the sample would be written over it, which is what the cases below rule out.
            if (!stored)
                stored = sampleSettings();
            stored->dmgEnabled = false;
        });
    };
    auto appendApp = [&](const std::string&) {
        store.changeList<LocalApp>("localApps", "list of self-hosted apps",
                                   [](StoredList<LocalApp>& apps) { apps.append(LocalApp::mock()); });
    };
    struct Case {
        const char* name;
        std::string key;
        /// Leaves what this version cannot read under `key`.
        std::function<void()> store;
        std::function<void(const std::string& identifier)> change;
    };
    // For both kinds of value there is JSON of the wrong shape and an item of the wrong type. The
    // text items hold plausible JSON, so it is the item type that makes them unreadable.
    const std::vector<Case> cases = {
        {"release settings of a newer form", "releaseSettings.com.example.A",
         [&] {
             suite.setData("releaseSettings.com.example.A", {'{', '}'});
         },
         [&](const std::string&) { setReleaseFlag("com.example.A"); }},
        {"a text item where JSON data belongs", "releaseSettings.com.example.B",
         [&] { suite.setString("releaseSettings.com.example.B", "{}"); },
         [&](const std::string&) { setReleaseFlag("com.example.B"); }},
        {"a list that is no list", "localApps",
         [&] {
             suite.setData("localApps", {'{', '}'});
         },
         appendApp},
        {"a text item under the list's key", "localApps", [&] { suite.setString("localApps", "[]"); },
         appendApp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        // Compares the whole item, type included, so a text item rewritten as data with the same
        // characters would be noticed.
        const std::optional<PropertyList> before = suite.object(c.key);
        EXPECT_THROW(c.change(c.key), UnreadableStoredValueError);
        EXPECT_EQ(suite.object(c.key), before);
        // The last two cases share the key localApps, so each has to clear it for the next.
        suite.remove(c.key);
    }

    // A member a newer version added, at the top or deeper down, survives a change of another.
    Json newer = json::encode(sampleSettings());
    newer["stapleTwice"] = true;
    newer["codesignIdentity"]["hardware"] = "secure";
    const std::string newerText = json::dump(newer);
    suite.setData("releaseSettings.com.example.C", PropertyList::Data(newerText.begin(), newerText.end()));
    setReleaseFlag("com.example.C");
    const Json changed = json::parse(text(suite.data("releaseSettings.com.example.C")));
    EXPECT_EQ(changed.at("dmgEnabled"), false);
    EXPECT_EQ(changed.at("stapleTwice"), true);
    EXPECT_EQ(changed.at("codesignIdentity").at("hardware"), "secure");

    // A cached list shows the apps it can read; one of a newer kind does not hide the others.
    const std::string cached = json::dump(json::encode(std::vector<App>{App::mock()}));
    // Dropping the leading bracket of the encoded list and putting another in front gives
    // [{"future":{}},{the mock app}]. From here on the name hides the helper function text().
    const std::string text = "[{\"future\":{}}," + cached.substr(1);
    suite.setData("cachedApps", PropertyList::Data(text.begin(), text.end()));
    EXPECT_EQ(store.getCachedApps(), std::vector<App>{App::mock()});
}

// A missing name and one with a slash both lead to the standard domain instead of an error.
TEST(UserDefaultsStorageController, WithoutAUsableSuiteNameUsesTheStandardDomain) {
    for (const std::optional<std::string>& name :
         {std::optional<std::string>{}, std::optional<std::string>{"a/b"}}) {
        UserDefaultsStorageController store(name);
        EXPECT_EQ(store.userDefaults().path(), PreferencesSuite::standard().path());
    }
    UserDefaultsStorageController standard(std::nullopt);
    standard.setSelectedAppId(Uuid::random());
    // A value written by the store without a name is found by the one given this name, so both
    // work on the same domain.
    EXPECT_TRUE(UserDefaultsStorageController(std::string("com.ferrowind.Tarvo")).getSelectedAppId());
}

TEST(MockStorageController, KeepsTheSameJsonInMemory) {
    MockStorageController store;
    store.setCachedApps({});
    EXPECT_EQ(store.storage.at("cachedApps"), "[]");
    // Planted straight into the public map: valid JSON, but a list where settings belong.
    store.storage["releaseSettings.x"] = "[]";
    EXPECT_THROW(store.getReleaseSettings("x"), UnreadableStoredValueError); // not "none stored"
    // Clearing does not need to read the old value, so an unreadable item can still be removed
    // this way.
    store.setReleaseSettings(std::nullopt, "x");
    EXPECT_FALSE(store.storage.contains("releaseSettings.x"));
}

TEST(Cloak, OneAsteriskPerCharacter) {
    EXPECT_EQ(cloak(""), "");
    EXPECT_EQ(cloak("sk_live"), "*******");
    // Characters are counted, not bytes: the word has 8 characters but takes 10 bytes in UTF-8,
    // because each of the two umlauts needs two.
    EXPECT_EQ(cloak("pässwörd"), "********");
}

} // namespace
} // namespace tarvo
