#include "Settings/S3/S3SettingsModel.hpp"

#include "KeyChain/KeychainError.hpp"
#include "TarvoCore/Services/ReleaseUploader/S3Uploader.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace tarvo {

namespace {

std::string trimmed(const std::string& text, const char* characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace

QThreadPool* S3SettingsModel::checkPool() {
    // A bucket that does not answer holds its check until the request times out; such checks
    // wait here instead of taking the threads of the application's other work. Never destroyed:
    // a pool waits for its running checks when it goes.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return pool;
}

S3SettingsModel::Checker S3SettingsModel::uploaderCheck(TaskRunner& runner) {
    auto latest = std::make_shared<std::atomic<unsigned long long>>(0);
    return [&runner, latest](S3Configuration configuration, S3Credentials credentials,
                             std::function<void(std::exception_ptr)> done) {
        const unsigned long long mine = ++*latest;
        runner.run<bool>(
            [configuration = std::move(configuration), credentials = std::move(credentials), latest, mine] {
                // A check superseded while it waited for a thread is not sent at all.
                if (*latest == mine)
                    S3Uploader(configuration, credentials).verify();
                return true;
            },
            [done](bool) { done(nullptr); }, [done](std::exception_ptr error) { done(error); });
    };
}

struct S3SettingsModel::Writes {
    std::mutex order;
    std::mutex slot;
    std::optional<S3Credentials> newest;
    /// A write is asked for that has not taken the newest pair yet: it will take this one too, so
    /// a keychain that does not answer holds at most two threads, however much is typed.
    bool asked = false;
    /// What the last write that failed threw, until the form has seen it.
    std::exception_ptr failure;
};

S3SettingsModel::S3SettingsModel(std::string bundleIdentifier, KeyChainStore& keyChain,
                                 S3Configuration configuration, Checker check, KeychainRunner keychain)
    : bundleIdentifier_(std::move(bundleIdentifier)), keyChain_(keyChain),
      configuration_(std::move(configuration)), check_(std::move(check)), keychain_(std::move(keychain)),
      writes_(std::make_shared<Writes>()) {}

void S3SettingsModel::setConfiguration(const S3Configuration& configuration) {
    if (configuration == configuration_)
        return;
    configuration_ = configuration;
    startVerification();
}

void S3SettingsModel::appeared() {
    endpoint_ = configuration_.endpoint ? configuration_.endpoint->text() : "";
    publicBaseURL_ = configuration_.publicBaseURL.text();
    endpointInvalid_ = false;
    publicBaseURLInvalid_ = false;
    refused_.clear();
    // A value stored empty (by an older version, or emptied here) is told as soon as it shows.
    for (const S3Setting setting : {S3Setting::bucket, S3Setting::region, S3Setting::appcastPath})
        if (auto refusal = S3SettingCheck::refusal(setting, shownText(setting)))
            refused_[setting] = Refusal{shownText(setting), *refusal, false};
    // The texts read back into the configuration; a stored endpoint without a scheme gains one.
    applyEndpoint();
    applyPublicBaseURL();
    credentialsEdited_ = false;
    credentialsKnown_ = false;
    const unsigned long long read = ++reads_;
    auto stored = std::make_shared<std::optional<S3Credentials>>();
    auto failure = std::make_shared<std::optional<std::string>>();
    auto work = [&keyChain = keyChain_, bundleIdentifier = bundleIdentifier_, stored, failure] {
        try {
            // No item: the fields stay empty, as for a new app.
            *stored = ifStored([&] { return keyChain.getS3Credentials(bundleIdentifier); });
        } catch (const std::exception& error) {
            // An item that is there but cannot be read is said so, and kept.
            *failure = error.what();
        } catch (...) {
            *failure = "The keychain could not be read.";
        }
    };
    auto done = [this, read, stored, failure] {
        if (read == reads_)
            credentialsRead(*stored, *failure);
    };
    notify();
    runKeychain(keychain_, std::move(work), std::move(done));
}

void S3SettingsModel::credentialsRead(const std::optional<S3Credentials>& stored,
                                      const std::optional<std::string>& failure) {
    credentialsKnown_ = true;
    credentialsUnreadable_ = failure;
    stored_ = stored;
    // What the user typed while the keychain was asked stays.
    if (stored && !credentialsEdited_) {
        accessKeyID_ = stored->accessKeyID;
        secretAccessKey_ = stored->secretAccessKey.reveal();
    }
    saveCredentials();
    startVerification();
}

void S3SettingsModel::setAccessKeyID(const std::string& text) {
    if (text == accessKeyID_)
        return;
    accessKeyID_ = text;
    credentialsEdited_ = true;
    saveCredentials();
    startVerification();
}

void S3SettingsModel::setSecretAccessKey(const std::string& text) {
    if (text == secretAccessKey_)
        return;
    secretAccessKey_ = text;
    credentialsEdited_ = true;
    saveCredentials();
    startVerification();
}

void S3SettingsModel::setEndpoint(const std::string& text) {
    if (text == endpoint_)
        return;
    endpoint_ = text;
    applyEndpoint();
    startVerification();
}

void S3SettingsModel::setPublicBaseURL(const std::string& text) {
    if (text == publicBaseURL_)
        return;
    publicBaseURL_ = text;
    applyPublicBaseURL();
    startVerification();
}

void S3SettingsModel::setBucket(const std::string& text) {
    setText(S3Setting::bucket, text, trimmed(text, " \t"),
            [](S3Configuration& next, const std::string& value) { next.bucket = value; });
}

void S3SettingsModel::setRegion(const std::string& text) {
    setText(S3Setting::region, text, trimmed(text, " \t"),
            [](S3Configuration& next, const std::string& value) { next.region = value; });
}

void S3SettingsModel::setPathPrefix(const std::string& text) {
    setText(S3Setting::pathPrefix, text, text, [](S3Configuration& next, const std::string& value) {
        next.pathPrefix = value.empty() ? std::nullopt : std::optional(value);
    });
}

void S3SettingsModel::setAppcastPath(const std::string& text) {
    setText(S3Setting::appcastPath, text, text,
            [](S3Configuration& next, const std::string& value) { next.appcastPath = value; });
}

void S3SettingsModel::setText(S3Setting setting, const std::string& typed, const std::string& value,
                              void (*apply)(S3Configuration&, const std::string&)) {
    const bool wasRefused = refused_.erase(setting) > 0;
    if (std::optional<std::string> refusal = S3SettingCheck::refusal(setting, value)) {
        // An emptied field is stored as it is, so that the form and its host never disagree about
        // what the field holds; the release refuses it. A character no request can carry is not
        // stored at all: the field keeps the text and the stored value stays.
        refused_[setting] = Refusal{typed, *refusal, !value.empty()};
        if (refused_[setting].kept) {
            startVerification();
            return;
        }
    }
    S3Configuration next = configuration_;
    apply(next, value);
    const bool same = next == configuration_;
    change(std::move(next));
    if (same && (wasRefused || refused_.contains(setting)))
        startVerification();
}

std::string S3SettingsModel::shownText(S3Setting setting) const {
    if (auto found = refused_.find(setting); found != refused_.end() && found->second.kept)
        return found->second.typed;
    switch (setting) {
    case S3Setting::bucket:
        return configuration_.bucket;
    case S3Setting::region:
        return configuration_.region;
    case S3Setting::pathPrefix:
        return pathPrefix();
    case S3Setting::appcastPath:
        return configuration_.appcastPath;
    case S3Setting::endpoint:
        return endpoint_;
    case S3Setting::publicBaseURL:
        return publicBaseURL_;
    }
    return {};
}

std::optional<std::string> S3SettingsModel::bucketWarning() const {
    return S3SettingCheck::bucketWarning(configuration_.bucket);
}

void S3SettingsModel::change(S3Configuration configuration) {
    if (configuration == configuration_) {
        // A trimmed text equal to the stored one: the field still shows it trimmed.
        notify();
        return;
    }
    configuration_ = std::move(configuration);
    if (onConfigurationChange)
        onConfigurationChange(configuration_);
    startVerification();
}

void S3SettingsModel::applyEndpoint() {
    const std::string text = trimmed(endpoint_, " \t\r\n\v\f");
    S3Configuration next = configuration_;
    endpointInvalid_ = false;
    if (text.empty()) {
        next.endpoint.reset();
    } else {
        const bool hasScheme = text.starts_with("http://") || text.starts_with("https://");
        // Another scheme gets no "https://" in front: that would make its name the host.
        const bool otherScheme = !hasScheme && text.find("://") != std::string::npos;
        if (auto url = otherScheme ? std::nullopt : webAddress(hasScheme ? text : "https://" + text))
            next.endpoint = *url;
        else
            endpointInvalid_ = true;
    }
    if (next != configuration_) {
        configuration_ = std::move(next);
        if (onConfigurationChange)
            onConfigurationChange(configuration_);
    }
}

void S3SettingsModel::applyPublicBaseURL() {
    auto url = webAddress(publicBaseURL_);
    publicBaseURLInvalid_ = !url;
    if (url && *url != configuration_.publicBaseURL) {
        configuration_.publicBaseURL = *url;
        if (onConfigurationChange)
            onConfigurationChange(configuration_);
    }
}

void S3SettingsModel::saveCredentials() {
    if (!credentialsKnown_ || accessKeyID_.empty() || secretAccessKey_.empty())
        return;
    if (credentialsUnreadable_) {
        // Never written over unasked: the user hears why, and how to replace it.
        if (credentialsEdited_) {
            credentialsError_ = std::make_exception_ptr(Error(*credentialsUnreadable_));
            notify();
        }
        return;
    }
    S3Credentials credentials{accessKeyID_, SecretText(secretAccessKey_)};
    // The keychain is written only with a pair it does not hold already.
    if (credentials == stored_)
        return;
    stored_ = credentials;
    {
        std::lock_guard slot(writes_->slot);
        writes_->newest = std::move(credentials);
        if (std::exchange(writes_->asked, true))
            return;
    }
    auto work = [writes = writes_, &keyChain = keyChain_, bundleIdentifier = bundleIdentifier_] {
        std::lock_guard order(writes->order);
        std::optional<S3Credentials> newest;
        {
            std::lock_guard slot(writes->slot);
            newest.swap(writes->newest);
            writes->asked = false;
        }
        if (!newest)
            return;
        try {
            keyChain.setS3Credentials(*newest, bundleIdentifier);
        } catch (...) {
            std::lock_guard slot(writes->slot);
            writes->failure = std::current_exception();
        }
    };
    auto done = [this, writes = writes_] {
        std::exception_ptr failure;
        {
            std::lock_guard slot(writes->slot);
            failure = std::exchange(writes->failure, nullptr);
        }
        if (!failure)
            return;
        // The typed values stay in the fields, and the keychain is no longer taken to hold
        // them: the same pair typed again, or any edit, stores it again.
        stored_.reset();
        credentialsError_ = failure;
        notify();
    };
    runKeychain(keychain_, std::move(work), std::move(done), true);
}

void S3SettingsModel::startVerification() {
    const unsigned long long generation = ++generation_;
    if (credentialsUnreadable_) {
        verification_ = {VerificationState::Kind::failure, *credentialsUnreadable_};
        notify();
        return;
    }
    if (!refused_.empty()) {
        verification_ = {VerificationState::Kind::failure, refused_.begin()->second.reason};
        notify();
        return;
    }
    if (endpointInvalid_ || publicBaseURLInvalid_) {
        verification_ = {VerificationState::Kind::failure,
                         S3AddressError(endpointInvalid_ ? "Endpoint" : "Public Base URL").what()};
        notify();
        return;
    }
    verification_ = {VerificationState::Kind::loading, {}};
    notify();
    if (!check_)
        return;
    check_(configuration_, S3Credentials{accessKeyID_, SecretText(secretAccessKey_)},
           [this, generation](std::exception_ptr error) {
               if (generation != generation_)
                   return;
               if (!error) {
                   verification_ = {VerificationState::Kind::success, {}};
               } else {
                   try {
                       std::rethrow_exception(error);
                   } catch (const std::exception& failure) {
                       // A name that S3 refuses is the likely cause: say so with the failure.
                       const std::optional<std::string> doubt = bucketWarning();
                       verification_ = {VerificationState::Kind::failure,
                                        failure.what() + (doubt ? "\n\n" + *doubt : std::string())};
                   } catch (...) {
                       verification_ = {VerificationState::Kind::failure, "Unknown error"};
                   }
               }
               notify();
           });
}

} // namespace tarvo
