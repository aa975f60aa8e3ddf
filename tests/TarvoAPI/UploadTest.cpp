/*
 * Checks that uploads through APIClient carry a file's bytes, length and content type to the
 * service, and that a file which cannot be read fails before a request is made. The tests write a
 * file into a temporary directory, upload it for a release or an app, and then compare it with
 * what the fake service stored or recorded.
 */
#include "APITestSupport.hpp"
#include "support/FakeService.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <random>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::Optional;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Zeros and line
// breaks turn up among them, which text handling would damage.
std::string randomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The order of the members matters: the app needs the account, and the client needs the service's
// address and the account's token.
struct Fixture {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    FakeService::Json app = service.addApp(account.id, "Demo", "com.example.Demo");
    APIClient client = makeClient(service.baseUrl(), account.token);
    TempDir dir;

    Uuid appId() const { return uuid(app["id"]); }
    // The fileSize of 3 is not tied to what is uploaded later: the tests send 7 bytes or more than
    // 3 MiB for such a release.
    ReleaseResponse newRelease() {
        return client.createRelease({.title = "1.0",
                                     .bundleVersion = 1,
                                     .bundleVersionString = "1.0",
                                     .minimumSystemVersion = "13.0",
                                     .fileSize = 3,
                                     .signature = "c2ln",
                                     .appID = appId()});
    }
};

} // namespace

TEST(APIClientUpload, PackageArrivesByteForByteWithItsLength) {
    Fixture f;
    ReleaseResponse release = f.newRelease();
    // 3145745 bytes: large enough to go out in many pieces, and the odd 17 leave a last piece that
    // fills no round buffer.
    const std::string bytes = randomBytes(3 * 1024 * 1024 + 17);
    auto file = f.dir.write("Demo 1.0.dmg", bytes);

    ReleaseResponse uploaded = f.client.uploadBinary(file, release.id);

    EXPECT_EQ(uploaded.id, release.id);
    EXPECT_TRUE(uploaded.downloadURL.has_value());
    auto stored = f.service.binary(release.id.toString());
    ASSERT_TRUE(stored.has_value());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary on failure.
    EXPECT_TRUE(stored->bytes == bytes) << "the uploaded body differs from the file";
    EXPECT_THAT(stored->contentLength, Optional(std::to_string(bytes.size())));
    EXPECT_EQ(stored->contentType, "application/x-apple-diskimage");
}

TEST(APIClientUpload, ContentTypeFollowsTheExtension) {
    Fixture f;
    struct Case {
        const char* name;
        const char* type;
    };
    // Names starting with "Demo" go up as packages, the others as icons. "Demo.ZIP" shows that
    // case does not matter; an unknown extension and a missing one both end as
    // application/octet-stream.
    for (const Case& c :
         {Case{"Demo.dmg", "application/x-apple-diskimage"}, Case{"Demo.zip", "application/zip"},
          Case{"Demo.ZIP", "application/zip"}, Case{"icon.icns", "image/x-icns"},
          Case{"icon.png", "image/png"}, Case{"notes.xyz", "application/octet-stream"},
          Case{"README", "application/octet-stream"}}) {
        SCOPED_TRACE(c.name);
        // The length is given because a plain literal would end at the zero after 4 bytes instead
        // of 7. All names get the same PNG-like bytes, so the type can only come from the name.
        auto file = f.dir.write(c.name, std::string("\x89PNG\0\r\n", 7));
        if (std::string(c.name).starts_with("Demo")) {
            f.client.uploadBinary(file, f.newRelease().id);
            // The upload is the last request recorded, since the release passed as its argument
            // was created before it.
            EXPECT_EQ(f.service.requests().back().header("content-type").value_or(""), c.type);
        } else {
            AppResponse app = f.client.uploadAppIcon(file, f.appId());
            EXPECT_TRUE(app.iconURL.has_value());
            auto icon = f.service.icon(f.appId().toString());
            ASSERT_TRUE(icon.has_value());
            EXPECT_EQ(icon->contentType, c.type);
            EXPECT_EQ(icon->bytes, std::string("\x89PNG\0\r\n", 7));
        }
    }
}

TEST(APIClientUpload, UnreadableFileFailsBeforeAnythingIsSent) {
    Fixture f;
    std::vector<std::string> events;
    auto observer = std::make_shared<EventDelegate>(events);
    f.client.setDelegate(observer);
    // Compared as a difference, so requests made before this point do not matter.
    const auto before = f.service.requests().size();
    const Uuid id = uuid("8A0C9C1E-2B8B-4F7B-9C8E-1D2E3F4A5B6C");

    // One path does not exist and the other is a directory; both must give the same error. The id
    // names nothing on the service, which goes unnoticed because no request is sent.
    for (const auto& file : {f.dir / "missing.dmg", f.dir.path()}) {
        expectAPIError([&] { f.client.uploadBinary(file, id); }, APIError::Kind::badRequest,
                       "Failed to read file data");
        expectAPIError([&] { f.client.uploadAppIcon(file, id); }, APIError::Kind::badRequest,
                       "Failed to read file data");
    }
    EXPECT_EQ(f.service.requests().size(), before);
    EXPECT_TRUE(events.empty());
}
