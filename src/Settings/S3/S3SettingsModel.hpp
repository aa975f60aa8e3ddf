#pragma once

// What the S3 storage form does, apart from drawing: the texts as typed, the S3 configuration
// they turn into (owned by the host, which receives every change), the access key kept in the
// keychain, and the live check of the bucket after every change, of which only the newest counts.

#include "KeyChain/KeyChainStore.hpp"
#include "Models/S3Configuration.hpp"
#include "Models/S3Credentials.hpp"
#include "Models/S3SettingCheck.hpp"
#include "Platform/Error.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoUI/Support/KeychainRunner.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QThreadPool;

namespace tarvo {

class TaskRunner;

/// An endpoint or public base URL that is not an absolute http or https address with a host.
class S3AddressError : public Error {
public:
    explicit S3AddressError(const std::string& field)
        : Error(field + " must be an absolute http or https URL with a host.") {}
};

class S3SettingsModel : public ViewModel {
public:
    struct VerificationState {
        enum class Kind { failure, loading, success };
        Kind kind = Kind::loading;
        /// The failure's text.
        std::string message;
        bool operator==(const VerificationState&) const = default;
    };

    /// Checks the bucket (a blocking call somewhere off the UI thread) and calls `done` on the
    /// UI thread with nothing or the failure. A newer check may supersede an older one.
    using Checker =
        std::function<void(S3Configuration, S3Credentials, std::function<void(std::exception_ptr)> done)>;
    /// The standard check: S3Uploader::verify() on `runner`'s pool, only the latest delivered;
    /// one superseded before it starts sends no request.
    static Checker uploaderCheck(TaskRunner& runner);
    /// The pool the form's checks run on, apart from the application's other work.
    static QThreadPool* checkPool();

    /// `keyChain` must outlive every call that `keychain` still runs.
    S3SettingsModel(std::string bundleIdentifier, KeyChainStore& keyChain, S3Configuration configuration,
                    Checker check, KeychainRunner keychain = {});

    /// The host's side of the binding: called with the configuration after each change.
    std::function<void(const S3Configuration&)> onConfigurationChange;

    const S3Configuration& configuration() const { return configuration_; }
    /// The host changed the configuration itself.
    void setConfiguration(const S3Configuration& configuration);

    /// The form came on screen: fills the texts from the configuration and, once the keychain has
    /// answered, the credentials from it, then starts a check.
    void appeared();

    const std::string& accessKeyID() const { return accessKeyID_; }
    const std::string& secretAccessKey() const { return secretAccessKey_; }
    const std::string& endpoint() const { return endpoint_; }
    const std::string& publicBaseURL() const { return publicBaseURL_; }
    /// The path prefix as the field shows it: empty for none.
    std::string pathPrefix() const { return configuration_.pathPrefix.value_or(""); }

    void setAccessKeyID(const std::string& text);
    void setSecretAccessKey(const std::string& text);
    void setEndpoint(const std::string& text);
    void setPublicBaseURL(const std::string& text);
    /// Stored with spaces and tabs trimmed from both ends. Each of these four is checked by
    /// S3SettingCheck as it is typed: a refused text fails the check with the rule's text, and
    /// one with a control character or a dot segment is not stored (the field keeps it).
    void setBucket(const std::string& text);
    void setRegion(const std::string& text);
    /// Stored as typed; empty text stores no prefix.
    void setPathPrefix(const std::string& text);
    void setAppcastPath(const std::string& text);
    /// What the field of `setting` shows: the text typed when it was not stored, else the value.
    std::string shownText(S3Setting setting) const;
    /// Why Amazon S3 would refuse the bucket's name, or nothing; added to a failed check.
    std::optional<std::string> bucketWarning() const;

    const VerificationState& verificationState() const { return verification_; }
    /// Why the access key the keychain holds cannot be read (a damaged item, a keychain that does
    /// not answer), as the keychain store tells it; nothing when it was read or none is stored.
    /// Meanwhile nothing typed is written over the item: a typed pair is refused with this text.
    const std::optional<std::string>& credentialsUnreadable() const { return credentialsUnreadable_; }
    /// Why the keychain did not store the credentials last typed, until cleared.
    const std::exception_ptr& credentialsError() const { return credentialsError_; }
    void clearCredentialsError() { credentialsError_ = nullptr; }

private:
    void change(S3Configuration configuration);
    void saveCredentials();
    void startVerification();
    void credentialsRead(const std::optional<S3Credentials>& stored,
                         const std::optional<std::string>& failure);
    void setText(S3Setting setting, const std::string& typed, const std::string& value,
                 void (*apply)(S3Configuration&, const std::string&));
    void applyEndpoint();
    void applyPublicBaseURL();

    std::string bundleIdentifier_;
    KeyChainStore& keyChain_;
    S3Configuration configuration_;
    Checker check_;
    KeychainRunner keychain_;
    /// The credentials the keychain holds as far as this form knows: read or written last.
    std::optional<S3Credentials> stored_;
    /// Writes run one at a time and each writes the newest pair asked for, so an older pair never
    /// lands after a newer one.
    struct Writes;
    std::shared_ptr<Writes> writes_;
    /// Reads asked for and not yet answered; a read superseded by a newer appearance is ignored.
    unsigned long long reads_ = 0;
    bool credentialsEdited_ = false;
    /// The keychain has answered this appearance's read: until then nothing typed is written,
    /// for the item may hold what cannot be read.
    bool credentialsKnown_ = false;
    std::optional<std::string> credentialsUnreadable_;
    std::string accessKeyID_;
    std::string secretAccessKey_;
    std::string endpoint_;
    std::string publicBaseURL_;
    // A text that cannot become its address keeps the stored one and holds the check back.
    bool publicBaseURLInvalid_ = false;
    bool endpointInvalid_ = false;
    /// The texts the rule refused, by field, until the field is typed into again.
    struct Refusal {
        std::string typed;
        std::string reason;
        /// The stored value stayed (a character no request carries); false for an emptied field.
        bool kept = false;
    };
    std::map<S3Setting, Refusal> refused_;
    VerificationState verification_;
    std::exception_ptr credentialsError_;
    unsigned long long generation_ = 0;
};

} // namespace tarvo
