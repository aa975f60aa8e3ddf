/*
 * Checks how an ItemProvider tells which types a dropped file conforms to and how its
 * callback-based loads become calls that return a value or throw. FileItemProvider is tested with
 * real files of several kinds. ThreadedProvider stands for a foreign provider whose URL, error and
 * item the test sets beforehand, so that late, repeated, failing and empty answers can be played
 * through.
 */
#include "TarvoCore/Extensions/ItemProvider.hpp"

#include "Platform/Error.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <stdexcept>
#include <thread>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

/// Answers from a thread of its own, the way a drop's provider does, possibly more than once.
class ThreadedProvider final : public ItemProvider {
public:
    std::optional<fs::path> url;
    bool inPlace = false;
    std::exception_ptr error;
    std::any item;
    int deliveries = 1;

    bool hasItemConformingToTypeIdentifier(const std::string& identifier) const override {
        return identifier == "public.file-url";
    }
    void loadInPlaceFileRepresentation(const std::string&, FileCompletion completion) override {
        // The fields are copied into the thread's closure. Joining it means every delivery has
        // been made by the time this function returns, so a test may change the fields before its
        // next load.
        std::thread([completion, url = url, inPlace = inPlace, error = error, times = deliveries] {
            for (int i = 0; i < times; ++i)
                completion(url, inPlace, error);
        }).join();
    }
    void loadItem(const std::string&, ItemCompletion completion) override {
        std::thread([completion, item = item, error = error] { completion(item, error); }).join();
    }
    using ItemProvider::loadInPlaceFileRepresentation;
    using ItemProvider::loadItem;
};

TEST(ItemProvider, DroppedFilesConformByTheirKind) {
    test::TempDir dir;
    fs::create_directories(dir / "Example.app");
    fs::create_directories(dir / "Example.xcarchive");
    const auto dmg = dir.write("Example.DMG", "image");
    const auto zip = dir.write("Example.zip", "archive");
    const auto text = dir.write("notes.txt", "text");
    const std::vector<const UniformType*> kinds{&UniformType::applicationBundle(), &UniformType::diskImage(),
                                                &UniformType::zip(), &UniformType::xcodeArchive()};
    struct Case {
        fs::path file;
        const UniformType* accepted; // the only one of `kinds` it conforms to, if any
    };
    // The table also covers an upper-case extension (Example.DMG), a plain text file that fits
    // none of the four kinds, and a bundle path ending in a slash, whose last path component is
    // empty.
    for (const auto& c :
         {Case{dir / "Example.app", &UniformType::applicationBundle()}, Case{dmg, &UniformType::diskImage()},
          Case{zip, &UniformType::zip()}, Case{dir / "Example.xcarchive", &UniformType::xcodeArchive()},
          Case{text, nullptr}, Case{dir / "Example.app/", &UniformType::applicationBundle()}}) {
        FileItemProvider provider(c.file);
        for (const auto* kind : kinds)
            EXPECT_EQ(provider.hasItemConforming(*kind), kind == c.accepted)
                << c.file << " " << kind->identifier;
        // Whatever its kind, a dropped file is also offered as a file URL.
        EXPECT_TRUE(provider.hasItemConforming(UniformType::fileURL()));
    }
    EXPECT_TRUE(FileItemProvider(dir / "Example.app").hasItemConforming(UniformType::package()));
    EXPECT_TRUE(FileItemProvider(text).hasItemConforming(UniformType::plainText()));
}

TEST(ItemProvider, FileItemDeliversItselfInPlaceAndRefusesOtherTypes) {
    test::TempDir dir;
    const auto dmg = dir.write("Example.dmg", "image");
    FileItemProvider provider(dmg);

    // The second value says that the file was delivered in place: the path is the original, not a
    // copy.
    EXPECT_EQ(provider.loadInPlaceFileRepresentation(UniformType::diskImage()), std::make_pair(dmg, true));
    EXPECT_EQ(provider.loadItem<fs::path>(UniformType::fileURL()), dmg);
    EXPECT_THROW(provider.loadInPlaceFileRepresentation(UniformType::applicationBundle()), Error);
}

TEST(ItemProvider, LoadsResumeOnceWithTheProvidersAnswer) {
    ThreadedProvider provider;
    provider.url = "/tmp/Copy.app";
    // The completion runs three times for one load; the load must take one answer and withstand
    // the repeats.
    provider.deliveries = 3;
    EXPECT_EQ(provider.loadInPlaceFileRepresentation(UniformType::applicationBundle()),
              std::make_pair(fs::path("/tmp/Copy.app"), false));

    provider.deliveries = 1;
    // The URL from the step above stays set, so this answer carries both a URL and an error.
    provider.error = std::make_exception_ptr(std::runtime_error("provider failed"));
    EXPECT_THROW(
        {
            try {
                provider.loadInPlaceFileRepresentation(UniformType::applicationBundle());
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "provider failed"); // an error wins over the URL that came with it
                // Rethrown so that the surrounding EXPECT_THROW sees the exception; the inner
                // catch is there only to check its text.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(provider.loadItem<std::string>(UniformType::fileURL()), std::runtime_error);

    // With neither a URL nor an error there is nothing to return or pass on, so the load throws an
    // Error of its own.
    provider.error = nullptr;
    provider.url.reset();
    EXPECT_THROW(provider.loadInPlaceFileRepresentation(UniformType::applicationBundle()), Error);
}

TEST(ItemProvider, ItemOfAnotherTypeOrNoneGivesNothing) {
    ThreadedProvider provider;
    provider.item = std::string("file:///tmp/Example.app");
    EXPECT_EQ(provider.loadItem<std::string>(UniformType::fileURL()), "file:///tmp/Example.app");
    // The item is held in a std::any, and a string is not converted to a path: asking for another
    // type than the stored one gives nothing rather than an exception.
    EXPECT_EQ(provider.loadItem<fs::path>(UniformType::fileURL()), std::nullopt);
    provider.item.reset();
    EXPECT_EQ(provider.loadItem<std::string>(UniformType::fileURL()), std::nullopt);
}

} // namespace
} // namespace tarvo
