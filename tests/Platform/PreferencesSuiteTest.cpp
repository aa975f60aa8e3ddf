/*
 * Exercises a settings store kept as one property list file per suite: its place on disk, typed
 * reads and writes, sharing with other programs, and damaged or empty files. Python's plistlib
 * acts as the other program, so the file format is checked by an independent reader and writer.
 * Most tests use the same suite name and some expect no earlier items, so they rely on a config
 * folder without leftovers. XDG_CONFIG_HOME and HOME must be set, since their values are used
 * without a check.
 */
#include "Platform/PreferencesSuite.hpp"

#include "PythonPeer.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {
namespace {

// named() gives no value for an unusable name, so the dereference is valid only for names it
// accepts.
PreferencesSuite suite(const std::string& name = "com.example.Suite") {
    return *PreferencesSuite::named(name);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

TEST(PreferencesSuite, LivesUnderTheConfigFolderAndRefusesNamesThatAreNoFileName) {
    EXPECT_EQ(suite("com.example.Suite").path(),
              std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.example.Suite.plist");
    EXPECT_EQ(PreferencesSuite::standard().name(), "com.ferrowind.Tarvo");
    // Refused are the empty name, a leading dot, a slash and a control character.
    for (const char* name : {"", ".hidden", "a/b", "..", "tab\tname"})
        EXPECT_FALSE(PreferencesSuite::named(name)) << name;

    // Without XDG_CONFIG_HOME (or with a relative one) the folder is ~/.config.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A suite made after the change of environment takes up the new folder, so a relative value is
    // passed over and not resolved against the working directory.
    EXPECT_EQ(suite().path(), std::filesystem::path(std::getenv("HOME")) / ".config/com.example.Suite.plist");
}

TEST(PreferencesSuite, KeepsTypedItemsThatOtherToolsRead) {
    PreferencesSuite prefs = suite();
    EXPECT_FALSE(prefs.object("missing"));
    // The zero byte and 0xff show that data is kept by length and not treated as text.
    prefs.setData("blob", {'{', '}', 0x00, 0xff});
    prefs.setString("serverURL", "http://127.0.0.1:8080");
    prefs.set("count", PropertyList::integer(3));

    EXPECT_EQ(prefs.data("blob"), (PropertyList::Data{'{', '}', 0x00, 0xff}));
    EXPECT_EQ(prefs.string("serverURL"), "http://127.0.0.1:8080");
    // An item of another type is no item of the asked type.
    EXPECT_FALSE(prefs.string("blob"));
    EXPECT_FALSE(prefs.data("serverURL"));
    EXPECT_EQ(prefs.object("count"), PropertyList::integer(3));

    // The bytes come back as a Python bytes object, the string as str and the count as a number,
    // so each item kept its type in the file.
    const std::string seen = test::runPython({"-c",
                                              "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                              "print(repr(d['blob']), d['serverURL'], d['count'])",
                                              prefs.path().string()});
    EXPECT_EQ(seen, "b'{}\\x00\\xff' http://127.0.0.1:8080 3\n");

    struct stat info {};
    ASSERT_EQ(::stat(prefs.path().c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner may read and write, others have no
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    prefs.remove("blob");
    // Removing a key that is not there is no error and leaves the other items alone.
    prefs.remove("never-there");
    EXPECT_FALSE(prefs.object("blob"));
    EXPECT_EQ(prefs.string("serverURL"), "http://127.0.0.1:8080");
}

TEST(PreferencesSuite, EveryReadSeesTheFileAsItIsNow) {
    PreferencesSuite prefs = suite();
    prefs.setString("a", "1");
    // Another program replaces the file: the same object reads the new contents.
    test::runPython(
        {"-c",
         "import plistlib,sys; p=sys.argv[1]; d=plistlib.load(open(p,'rb')); d['a']='2'; d['b']=b'x'; "
         "plistlib.dump(d, open(p,'wb'), fmt=plistlib.FMT_BINARY)",
         prefs.path().string()});
    EXPECT_EQ(prefs.string("a"), "2");
    EXPECT_EQ(prefs.data("b"), PropertyList::Data{'x'});
    // ...and a change keeps what the other program wrote.
    prefs.setString("c", "3");
    // A new suite object reads the file afresh. Finding "b" there shows that setting "c" started
    // from the file's present contents and not from what this object had seen earlier.
    EXPECT_EQ(suite().data("b"), PropertyList::Data{'x'});
}

TEST(PreferencesSuite, TwoProgramsWritingAtOnceLoseNoKey) {
    PreferencesSuite prefs = suite();
    constexpr int keysPerWriter = 200;
    // Each forked writer opens its own suite and uses its own key prefix, "w0." or "w1.". No key
    // is written twice, so a missing one means that a writer put back an older copy of the file
    // over the other's change.
    const int succeeded = test::runInForks(2, [](int writer) {
        PreferencesSuite own = suite();
        for (int i = 0; i < keysPerWriter; ++i) {
            const std::string key = "w" + std::to_string(writer) + "." + std::to_string(i);
            if (i % 2)
                own.setString(key, key);
            else
                own.setData(key, PropertyList::Data(key.begin(), key.end()));
        }
    });
    EXPECT_EQ(succeeded, 2);
    // Odd numbers were stored as strings and even ones as data, and Python compares them the same
    // way. Two writers with 200 keys each make 400; the 200 in the script has to match
    // keysPerWriter.
    const std::string count = test::runPython(
        {"-c",
         "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
         "print(sum(1 for w in (0,1) for i in range(200) "
         "if d.get('w%d.%d'%(w,i)) == (('w%d.%d'%(w,i)) if i%2 else ('w%d.%d'%(w,i)).encode())))",
         prefs.path().string()});
    EXPECT_EQ(count, "400\n");
}

TEST(PreferencesSuite, ADamagedFileIsToldNotReadAsEmptyAndIsNeverOverwritten) {
    PreferencesSuite prefs = suite();
    // XML that breaks off, a binary list with little more than its header, and a well-formed list
    // whose root is an array instead of a dictionary.
    for (const std::string damaged : {"<?xml version=\"1.0\"?><plist><dict><key>a</key>", "bplist00\x01\x02",
                                      "<plist version=\"1.0\"><array/></plist>"}) {
        writeFile(prefs.path(), damaged);
        try {
            // Returning nothing here would make a damaged file look like one without the item, and
            // a later write would then replace it.
            prefs.object("a");
            ADD_FAILURE() << "read as a file without the item";
        } catch (const PreferencesError& error) {
            EXPECT_THAT(error.what(), ::testing::StartsWith("The Tarvo settings file " +
                                                            prefs.path().string() + " cannot be read ("));
            EXPECT_THAT(error.what(), ::testing::EndsWith("; it is kept as it is."));
        }
        EXPECT_THROW(prefs.string("a"), PreferencesError);
        EXPECT_THROW(prefs.setString("a", "x"), PreferencesError);
        EXPECT_THROW(prefs.remove("a"), PreferencesError);
        // Compared after the failed write and removal, so neither may have touched the file.
        EXPECT_EQ(test::readFile(prefs.path()), damaged);
    }
}

TEST(PreferencesSuite, AnEmptyOrMissingFileHoldsNothingAndCanBeWritten) {
    PreferencesSuite prefs = suite();
    prefs.remove("a"); // no file yet: nothing to do
    EXPECT_FALSE(std::filesystem::exists(prefs.path()));
    // A file of zero bytes counts as one without items, unlike the damaged files above, and may be
    // written.
    writeFile(prefs.path(), "");
    EXPECT_FALSE(prefs.object("a"));
    prefs.setString("a", "x");
    EXPECT_EQ(prefs.string("a"), "x");
}

} // namespace
} // namespace tarvo
