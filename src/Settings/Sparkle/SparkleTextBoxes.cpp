/*
 * Fills the shared copy card with a title, a description and the value to copy; the two classes
 * add only an object name to it.
 */
#include "Settings/Sparkle/SparkleTextBoxes.hpp"

#include "Settings/PageSupport.hpp"

namespace tarvo {

namespace {

// Sparkle looks these Info.plist keys up by exact spelling, so the names in both descriptions must
// stay as they are.
const char* const feedURLDescription = "The URL your app uses to retrieve available updates and their "
                                       "release notes. Add it to your `Info.plist` "
                                       "file with the key `SUFeedURL`.";
const char* const publicKeyDescription =
    "The public key is used by Sparkle to verify each update. Add it to your "
    "`Info.plist` file with the key `SUPublicEDKey`.";

} // namespace

FeedURLTextBox::FeedURLTextBox(const Url& appcastURL, QWidget* parent, Clipboard& clipboard, Clock& clock)
    : TextCopyBox("Appcast URL", QString(feedURLDescription), QString::fromStdString(appcastURL.text()),
                  false, clipboard, clock, parent) {
    setObjectName("feedURLBox");
}

// The text is passed on without a check, so the caller must supply the Base64 form that
// SUPublicEDKey takes.
PublicKeyTextBox::PublicKeyTextBox(const std::string& publicKey, QWidget* parent, Clipboard& clipboard,
                                   Clock& clock)
    : TextCopyBox("Public Key", QString(publicKeyDescription), QString::fromStdString(publicKey), false,
                  clipboard, clock, parent) {
    setObjectName("publicKeyBox");
}

} // namespace tarvo
