/*
 * Builds the list of pictures of the shared interface kit. A screen pairs a name with a recipe,
 * and the recipes run only when the gallery calls them, so no widget exists yet while the list is
 * put together. Boxes with a copy button are given a clipboard that drops its input and a clock
 * that never fires, so a state set right after construction is still there when the picture is
 * taken. Apart from the settings header, the screens keep the default width of 480 and no height,
 * which leaves their layout to `arrange`.
 */
#include "Gallery.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tarvo::gallery {

namespace {

/// Time stands still in the gallery, so a "Copied" state stays to be drawn.
class FrozenClock : public Clock {
public:
    // Drops the action instead of queueing it. What a widget meant to do after a delay never
    // happens, so the picture does not depend on how long layout and drawing take.
    void after(std::chrono::milliseconds, QObject*, std::function<void()>) override {}
};

/// The gallery never touches the user's clipboard.
class NoClipboard : public Clipboard {
public:
    // Accepts the text and forgets it, so a recipe can trigger a copy and get the state that
    // follows while the system clipboard keeps its content.
    void setText(const QString&) override {}
    void setUrl(const QUrl&) override {}
};

// Both live until the program ends, longer than the widgets that are handed them, which the
// gallery destroys screen by screen. Neither holds data, so sharing one instance carries nothing
// from one picture to the next.
FrozenClock frozen;
NoClipboard noClipboard;

// Constants rather than keys made at run time, so the same characters are drawn in each run.
const QString publicKey = "aK3t9Vv0Gm1nXh3cJ8Yb0p1uQ2w3e4r5t6y7u8i9o0s=";
const QString privateKey = "nWPbaj/6RsK2hTi5vpzfpVAQwQd1YceYdGnqXjlxr8S=";

// Puts the box into the state that follows a copy and returns the same pointer, so the call can
// wrap a `new` in a return statement. The box has to be built with `noClipboard` and `frozen`; the
// "x" is then dropped, and no timer ends the state before the picture.
QWidget* copied(TextCopyBox* box) {
    box->row()->feedback()->copy("x");
    return box;
}

// Makes one button per entry of `states`, in the order given, all with the same title and the same
// `enabled` value. The list {idle, loading, done} gives three buttons side by side, so their looks
// can be compared in one picture.
QWidget* buttons(std::initializer_list<HeaderButton::State> states, bool enabled = true) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    for (auto state : states) {
        auto* button = new HeaderButton("Publish Release");
        button->setState(state);
        button->setEnabled(enabled);
        layout->addWidget(button);
    }
    // The stretch takes the spare width, so the buttons stay together on the left instead of
    // spreading over the row.
    layout->addStretch();
    return row;
}

} // namespace

std::vector<Screen> kitScreens() {
    // An entry gives a name and a recipe, and the remaining fields fall back to the defaults of
    // `Screen`. With no height, a widget that is not a dialog goes on a frame and is drawn as tall
    // as its content.
    return {
        {"kit-box-background",
         [] { return new BoxBackground(new QLabel("A short text sits centred on the card")); }},
        {"kit-custom-box",
         [] { return new CustomBox("Signing key", std::nullopt, new QLabel("Content of the card")); }},
        {"kit-custom-box-description",
         [] {
             // A pixmap needs a running QGuiApplication, so it is made inside the recipe and not
             // at namespace scope, where it would be built before `main`.
             auto* accessory = new QLabel;
             accessory->setPixmap(Symbols::icon("checkmark.circle.fill").pixmap(16, 16));
             auto* field = new QLineEdit("updates.example.com");
             // No label is tied to the field here, so the accessible name tells assistive
             // technology what the domain in it is for.
             field->setAccessibleName("Custom domain");
             return new CustomBox("Custom domain",
                                  QString("Serve the appcast and downloads from a domain of your own. Add a "
                                          "CNAME record that points to the service."),
                                  field, accessory);
         }},
        {"kit-code-copy-box",
         [] {
             return new CodeCopyBox("Info.plist", std::nullopt,
                                    "<key>SUPublicEDKey</key>\n<string>" + publicKey + "</string>",
                                    noClipboard, frozen);
         }},
        {"kit-code-copy-box-copied",
         [] {
             auto* box = new CodeCopyBox(
                 "Info.plist",
                 QString("Add these keys to your app's Info.plist so that installed copies "
                         "find the feed and trust its signatures. The description is never "
                         "cut off, however long it is."),
                 "<key>SUFeedURL</key>\n<string>https://cdn.example.com/appcast.xml</string>\n"
                 "<key>SUPublicEDKey</key>\n<string>" +
                     publicKey + "</string>",
                 noClipboard, frozen);
             // The code box hands out its feedback directly, while a text box is reached through
             // its row, so `copied` does not fit here. The copy comes after construction, and the
             // frozen clock holds the result.
             box->feedback()->copy("x");
             return box;
         }},
        {"kit-text-copy-box",
         [] { return new TextCopyBox("Public key", std::nullopt, publicKey, false, noClipboard, frozen); }},
        {"kit-text-copy-box-private",
         [] {
             return new TextCopyBox("Private key", QString("Keep a copy of this key somewhere safe."),
                                    privateKey, true, noClipboard, frozen);
         }},
        {"kit-text-copy-box-revealed",
         [] {
             auto* box = new TextCopyBox("Private key", std::nullopt, privateKey, true, noClipboard, frozen);
             // This flips the visibility, so it is called exactly once on a new box. The arguments
             // are otherwise those of a private box, which makes the toggle the step that tells
             // this picture from the hidden one.
             box->row()->toggleVisible();
             return box;
         }},
        {"kit-text-copy-box-copied",
         [] {
             return copied(new TextCopyBox("Appcast URL", std::nullopt,
                                           "https://cdn.example.com/releases/appcast.xml", false, noClipboard,
                                           frozen));
         }},
        {"kit-text-copy-row-label",
         [] {
             // The card starts with no content of its own and gets its rows through `column()`,
             // which lets one card carry several rows. The two rows differ in the private flag, so
             // both looks appear together.
             auto* card = new BoxBackground(nullptr);
             card->column()->addWidget(
                 new TextCopyRow(QString("Public key"), publicKey, false, noClipboard, frozen));
             card->column()->addWidget(
                 new TextCopyRow(QString("Private key"), privateKey, true, noClipboard, frozen));
             return card;
         }},
        {"kit-text-field-rows",
         [] {
             // The three rows cover different cases: a plain value, a secret value, and an empty
             // value with a mark at the end of the row.
             auto* card = new BoxBackground(nullptr);
             card->column()->addWidget(new TextFieldRow(QString("Bucket"), "releases", "my-bucket", false));
             card->column()->addWidget(
                 new TextFieldRow(QString("Secret access key"), "hunter2hunter2", "Secret", true));
             auto* valid = new QLabel;
             valid->setPixmap(Symbols::icon("checkmark.circle.fill").pixmap(14, 14));
             card->column()->addWidget(
                 new TextFieldRow(QString("Identifier"), "", "com.example.pro", false, valid));
             return card;
         }},
        {"kit-text-field-box",
         [] {
             return new TextFieldBox(
                 "Notarization profile",
                 QString("The notarytool keychain profile that submits your disk images."), "",
                 "AC_PASSWORD");
         }},
        {"kit-text-rows",
         [] {
             // The second argument of a row can be a string or a widget, and this card shows one
             // of each.
             auto* card = new BoxBackground(nullptr);
             card->column()->addWidget(new TextRow("Feed URL", "https://cdn.example.com/appcast.xml"));
             auto* badge = new QLabel;
             badge->setPixmap(Symbols::icon("checkmark.circle.fill").pixmap(14, 14));
             card->column()->addWidget(new TextRow("Notarization", badge));
             return card;
         }},
        {"kit-toggle-boxes",
         [] {
             // One switch is on and the other off, and only the second has a description, so a
             // single card shows both positions and both heights.
             auto* card = new BoxBackground(nullptr);
             card->column()->addWidget(new ToggleBox("Create DMG", std::nullopt, true));
             card->column()->addWidget(new CrackDivider);
             card->column()->addWidget(new ToggleBox(
                 "Watermark",
                 QString("Marks the disk image's background as made with Tarvo. A long description keeps "
                         "the switch at the top."),
                 false));
             return card;
         }},
        {"kit-header-buttons",
         [] {
             return buttons(
                 {HeaderButton::State::idle, HeaderButton::State::loading, HeaderButton::State::done});
         }},
        {"kit-header-buttons-disabled", [] { return buttons({HeaderButton::State::idle}, false); }},
        {"kit-header-hover-button",
         [] {
             auto* row = new QWidget;
             auto* layout = new QHBoxLayout(row);
             layout->addWidget(sectionTitle("Signing key"));
             // The stretch sits between title and button, so it pushes the button to the far edge
             // at whatever width the row gets.
             layout->addStretch();
             layout->addWidget(new HeaderHoverButton("questionmark.circle", "Help"));
             return row;
         }},
        {"kit-settings-header", [] { return new SettingsHeader("Analytics", "questionmark.circle"); }, 560},
        {"kit-crack-divider", [] { return new CrackDivider; }},
        {"kit-images",
         [] {
             auto* row = new QWidget;
             auto* layout = new QHBoxLayout(row);
             // The temporary icons in the braced list live until the loop ends, so holding them by
             // const reference is valid.
             for (const QIcon& image :
                  {Resources::heart(), Resources::markdown(), Resources::customCheckmarkSealRectangleStack(),
                   Resources::customCheckmarkSealBadgePlus()}) {
                 auto* label = new QLabel;
                 label->setPixmap(image.pixmap(32, 32));
                 layout->addWidget(label);
             }
             layout->addStretch();
             return row;
         }},
        {"kit-high-background",
         [] {
             auto* content = new QLabel("Raised card");
             // The minimum is larger than the short text needs, which leaves room around it and
             // makes the centring visible.
             content->setMinimumSize(100, 40);
             content->setAlignment(Qt::AlignCenter);
             return highBackground(content);
         }},
        {"kit-error-alert",
         [] { return ErrorAlert::makeBox("S3 upload failed: SignatureDoesNotMatch", nullptr); }},
        // A path too long for one line wraps after its slashes, never cut at the box's edge.
        {"kit-error-alert-long-path",
         [] {
             // The box gets no parent, because `visit` takes ownership of what a recipe returns
             // and deletes it after the picture.
             return ErrorAlert::makeBox("The archive /Users/dana/Library/Developer/Xcode/Archives/2026-12-28/"
                                        "a-rather-long-folder-name-for-this-archive/"
                                        "Lumen-1.2-release-candidate.xcarchive could not be read.",
                                        nullptr);
         }},
    };
}

} // namespace tarvo::gallery
