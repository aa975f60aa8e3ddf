// The per-app settings pages of a self-hosted and a service-hosted app: S3 storage and Sparkle
// (with the signing key box with and without a key).

#include "Gallery.hpp"
#include "GalleryKeyChain.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Models/App.hpp"
#include "Settings/S3/LocalSettingsWrapper.hpp"
#include "Settings/S3/S3SettingsView.hpp"
#include "Settings/SigningKey/AppKeySettingsView.hpp"
#include "Settings/Sparkle/LLMInstructionsBox.hpp"
#include "Settings/Sparkle/SparkleSettingsView.hpp"

#include <map>
#include <memory>

namespace tarvo::gallery {

namespace {

LocalApp localApp() {
    LocalApp app = LocalApp::mock();
    app.name = "Quarry";
    app.bundleIdentifier = "com.example.quarry";
    app.storage.s3.bucket = "quarry-releases";
    app.storage.s3.region = "eu-central-1";
    app.storage.s3.endpoint = Url::parse("https://s3.eu-central-1.example.net");
    app.storage.s3.pathPrefix = "builds";
    app.storage.s3.publicBaseURL = Url::constant("https://downloads.quarry.example");
    return app;
}

ServerApp serverApp() {
    ServerApp app = ServerApp::mock();
    app.name = "Lumen";
    app.bundleIdentifier = "com.example.lumen";
    return app;
}

std::shared_ptr<GalleryKeyChain> keyChain(bool withKey) {
    auto store = std::make_shared<GalleryKeyChain>();
    // The RFC 8032 test seed: a fixed key, so the screens look the same on every run.
    const std::vector<std::uint8_t> seed{0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                                         0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                                         0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
    if (withKey) {
        store->keys["com.example.lumen"] = SecretBytes(seed);
        store->keys["com.example.quarry"] = SecretBytes(seed);
    }
    store->credentials["com.example.quarry"] = {"AKIAEXAMPLE", SecretText("wJalrXUtnFEMI/K7MDENG")};
    return store;
}

/// Answers every bucket check at once, without a network.
S3SettingsModel::Checker answered(std::exception_ptr outcome) {
    return [outcome](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)> done) {
        done(outcome);
    };
}

/// `screen` or the first widget inside it of that type (which findChild cannot tell apart
/// without its own meta-object).
template <class T> T* descendant(QWidget* screen) {
    if (auto* found = dynamic_cast<T*>(screen))
        return found;
    for (QWidget* child : screen->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    return nullptr;
}

/// The S3 page's credentials read and its bucket check answered as `kind`.
std::function<bool(QWidget*)> checked(S3SettingsModel::VerificationState::Kind kind) {
    return [kind](QWidget* screen) {
        auto* page = descendant<S3SettingsView>(screen);
        return page && !page->model().accessKeyID().empty() && page->model().verificationState().kind == kind;
    };
}

/// The signing key box's keychain read answered.
bool keyRead(QWidget* screen) {
    auto* box = descendant<AppKeySettingsView>(screen);
    return box && box->model().state().kind != AppKeySettingsModel::KeyState::Kind::loading;
}

/// The key read by the box and by the page: with a key, the page adds the instructions that
/// carry its public key.
bool keyAndInstructionsRead(QWidget* screen) {
    return keyRead(screen) && descendant<LLMInstructionsBox>(screen) != nullptr;
}

} // namespace

std::vector<Screen> settingsPageScreens() {
    using Kind = S3SettingsModel::VerificationState::Kind;
    const auto noSave = [](const Uuid&, std::function<void(LocalApp&)>,
                           std::function<void(std::exception_ptr)> done) { done(nullptr); };
    return {
        {"settings-page-s3-storage-local",
         [noSave] {
             return new LocalSettingsWrapper(keyChain(true), localApp(), noSave, nullptr, answered(nullptr));
         },
         620,
         900,
         {},
         checked(Kind::success)},
        {"settings-page-s3-storage-failing-check",
         [] {
             return new S3SettingsView(
                 "com.example.quarry", keyChain(false), localApp().storage.s3, [](const S3Configuration&) {},
                 nullptr,
                 answered(std::make_exception_ptr(
                     Error("S3 upload failed: The specified bucket does not exist"))));
         },
         560,
         0,
         {},
         checked(Kind::failure)},
        {"settings-page-s3-storage-unreadable-key",
         [] {
             auto keys = keyChain(false);
             keys->credentials.clear();
             keys->unreadableCredentials["com.example.quarry"] = "syntax error while parsing value at byte 1";
             return new S3SettingsView(
                 "com.example.quarry", keys, localApp().storage.s3, [](const S3Configuration&) {}, nullptr,
                 answered(nullptr));
         },
         560,
         900,
         {},
         [](QWidget* screen) {
             auto* page = descendant<S3SettingsView>(screen);
             return page && page->model().credentialsUnreadable().has_value();
         }},
        {"settings-page-sparkle-server-with-key",
         [] { return new SparkleSettingsView(App(serverApp()), keyChain(true)); },
         620,
         640,
         {},
         keyAndInstructionsRead},
        {"settings-page-sparkle-local-without-key",
         [] { return new SparkleSettingsView(App(localApp()), keyChain(false)); },
         620,
         520,
         {},
         keyRead},
    };
}

} // namespace tarvo::gallery
