/*
 * Builds the S3 form and keeps its text fields in step with the model, which holds the values.
 * Typing reaches a model setter through textEdited; the model reports back through its changed
 * callback, which runs refresh() and then shows a held credentials error. refresh() copies the
 * model's values into the fields silently, so a refresh is never mistaken for typing. Coming on
 * screen calls the model's appeared(), separately from construction.
 */
#include "Settings/S3/S3SettingsView.hpp"

#include "Settings/PageSupport.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Support/KeychainRunner.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarvo {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

/// Shows `text` in `field` unless it already does, without reporting it as an edit.
void showText(QLineEdit* field, const std::string& text) {
    const QString value = qt(text);
    // QLineEdit::setText() moves the cursor to the end and drops the selection and undo history
    // even for equal text. Without this check, a refresh after a keystroke in the middle of a word
    // would throw the cursor to the end.
    if (field->text() == value)
        return;
    const QSignalBlocker blocker(field);
    field->setText(value);
}

// Stacks the widgets with a divider between neighbours: three widgets get two dividers, one gets
// none. The layout makes the returned column their parent, and the caller places the column.
QWidget* rows(std::initializer_list<QWidget*> widgets) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    bool first = true;
    for (QWidget* widget : widgets) {
        if (!first)
            layout->addWidget(new CrackDivider);
        layout->addWidget(widget);
        first = false;
    }
    return column;
}

} // namespace

// The model works on the store through a reference, so `keyChain` must not be null, and keyChain_
// has to stay declared before model_. The runners come before it too, because the default check
// and the keychain runner are built on them. An empty `check` selects the uploader check on
// checks_.
S3SettingsView::S3SettingsView(std::string bundleIdentifier, std::shared_ptr<KeyChainStore> keyChain,
                               S3Configuration configuration,
                               std::function<void(const S3Configuration&)> onConfigurationChange,
                               QWidget* parent, S3SettingsModel::Checker check)
    : QWidget(parent), checks_(S3SettingsModel::checkPool()), keyChain_(std::move(keyChain)),
      model_(std::move(bundleIdentifier), *keyChain_, std::move(configuration),
             check ? std::move(check) : S3SettingsModel::uploaderCheck(checks_),
             keychainRunner(keychainReads_, this, keyChain_)) {
    setObjectName("s3Settings");
    model_.onConfigurationChange = std::move(onConfigurationChange);

    auto* accessKey = new TextFieldRow(QString("Access Key ID"), {}, "abc", true);
    auto* secret = new TextFieldRow(QString("Secret Access Key"), {}, "abc", true);
    accessKeyID_ = accessKey->field();
    accessKeyID_->setObjectName("accessKeyID");
    secretAccessKey_ = secret->field();
    secretAccessKey_->setObjectName("secretAccessKey");

    auto* bucket = new TextFieldRow(QString("Bucket Name"), {}, "tarvo-releases", false);
    auto* region = new TextFieldRow(QString("Region"), {}, "us-east-1", false);
    auto* endpoint = new TextFieldRow(QString("Endpoint"), {}, {}, false);
    bucket_ = bucket->field();
    bucket_->setObjectName("bucket");
    region_ = region->field();
    region_->setObjectName("region");
    endpoint_ = endpoint->field();
    endpoint_->setObjectName("endpoint");

    status_ = new QLabel;
    status_->setObjectName("verificationState");
    status_->setFixedSize(16, 16);

    auto* prefix =
        new TextFieldBox("Path Prefix", QString("Optional folder path within the bucket."), {}, "releases");
    auto* publicBase = new TextFieldBox(
        "Public Base URL",
        QString(
            "The public URL where files are accessible (e.g., CloudFront distribution or S3 bucket URL)."),
        {}, "https://d1234abcd.cloudfront.net");
    auto* appcast = new TextFieldBox(
        "Appcast Path", QString("Path to the appcast.xml file within the bucket."), {}, "appcast.xml");
    pathPrefix_ = prefix->field();
    pathPrefix_->setObjectName("pathPrefix");
    publicBaseURL_ = publicBase->field();
    publicBaseURL_->setObjectName("publicBaseURL");
    appcastPath_ = appcast->field();
    appcastPath_->setObjectName("appcastPath");

    // An access key the keychain holds but cannot give is said so above the fields, which then
    // take nothing: what is typed would be written over it.
    unreadable_ = unreadableSettingsLabel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(unreadable_);
    layout->addWidget(
        new CustomBox("S3 Credentials",
                      QString("Stored securely in your keychain. Requires permission to read and write "
                              "objects."),
                      rows({accessKey, secret})));
    layout->addWidget(
        new CustomBox("S3 Configuration",
                      QString("Endpoint is optional. For S3-compatible services (MinIO, DigitalOcean "
                              "Spaces, Backblaze B2, Cloudflare R2, etc.)."),
                      rows({bucket, region, endpoint}), status_));
    layout->addWidget(prefix);
    layout->addWidget(publicBase);
    layout->addWidget(appcast);

    // Ties a field to one setter: typing "a" into an empty bucket field calls
    // model_.setBucket("a"). textEdited is used because Qt emits it for the user's edits but not
    // for setText().
    const auto edits = [this](QLineEdit* field, void (S3SettingsModel::*set)(const std::string&)) {
        connect(field, &QLineEdit::textEdited, this,
                [this, set](const QString& text) { (model_.*set)(text.toStdString()); });
    };
    edits(accessKeyID_, &S3SettingsModel::setAccessKeyID);
    edits(secretAccessKey_, &S3SettingsModel::setSecretAccessKey);
    edits(bucket_, &S3SettingsModel::setBucket);
    edits(region_, &S3SettingsModel::setRegion);
    edits(endpoint_, &S3SettingsModel::setEndpoint);
    edits(pathPrefix_, &S3SettingsModel::setPathPrefix);
    edits(publicBaseURL_, &S3SettingsModel::setPublicBaseURL);
    edits(appcastPath_, &S3SettingsModel::setAppcastPath);

    auto* alert = new ErrorAlert(this);
    model_.changed = [this, alert] {
        refresh();
        // `error` is a copy that keeps the exception alive after the model has let go of it.
        // Clearing first means the next change does not present the same error again.
        if (std::exception_ptr error = model_.credentialsError()) {
            model_.clearCredentialsError();
            presentIfNew(alert, error);
        }
    };
    // The callback reports later changes, so the starting configuration has to be drawn once by
    // hand.
    refresh();
}

// Qt also sends a show event when a minimised window is restored, so appeared() can run many times
// in the life of one form.
void S3SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appeared();
}

void S3SettingsView::refresh() {
    showText(accessKeyID_, model_.accessKeyID());
    showText(secretAccessKey_, model_.secretAccessKey());
    showText(bucket_, model_.shownText(S3Setting::bucket));
    showText(region_, model_.shownText(S3Setting::region));
    showText(endpoint_, model_.endpoint());
    showText(pathPrefix_, model_.shownText(S3Setting::pathPrefix));
    showText(publicBaseURL_, model_.publicBaseURL());
    showText(appcastPath_, model_.shownText(S3Setting::appcastPath));
    const std::optional<std::string>& unreadable = model_.credentialsUnreadable();
    showUnreadableSettings(unreadable_, unreadable);
    // The presence of the optional decides, not its text: an empty message still locks both
    // fields. They unlock on the first refresh that finds no value. Read-only fields, unlike
    // disabled ones, still let their text be selected.
    accessKeyID_->setReadOnly(unreadable.has_value());
    secretAccessKey_->setReadOnly(unreadable.has_value());

    using Kind = S3SettingsModel::VerificationState::Kind;
    const auto& state = model_.verificationState();
    switch (state.kind) {
    case Kind::loading:
        status_->setPixmap(tintedSymbol("hourglass", secondaryText()));
        // Cleared here and on success, or the message of an earlier failure would stay on the new
        // icon.
        status_->setToolTip({});
        break;
    case Kind::success:
        status_->setPixmap(tintedSymbol("checkmark.seal", statusGreen()));
        status_->setToolTip({});
        break;
    // Escaping makes angle brackets in the message appear as characters instead of being taken for
    // tags, and pre-wrap keeps its line breaks while long lines still wrap.
    case Kind::failure:
        status_->setPixmap(tintedSymbol("exclamationmark.triangle.fill", statusRed()));
        // Shown while the pointer rests on the icon; plain text, as the error gives it.
        status_->setToolTip("<p style='white-space:pre-wrap'>" + qt(state.message).toHtmlEscaped() + "</p>");
        break;
    }
}

} // namespace tarvo
