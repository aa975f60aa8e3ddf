#include "Settings/Sparkle/SparkleTextBoxes.hpp"

#include "Settings/InlineMarkdown.hpp"

namespace tarvo {

FeedURLTextBox::FeedURLTextBox(const Url& appcastURL, QWidget* parent, Clipboard& clipboard, Clock& clock)
    : TextCopyBox(
          "Appcast URL",
          inlineMarkdownHtml("The URL your app uses to retrieve available updates and their release notes. "
                             "Add it to your `Info.plist` file with the key `SUFeedURL`."),
          QString::fromStdString(appcastURL.text()), false, clipboard, clock, parent) {
    setObjectName("feedURLBox");
}

PublicKeyTextBox::PublicKeyTextBox(const std::string& publicKey, QWidget* parent, Clipboard& clipboard,
                                   Clock& clock)
    : TextCopyBox(
          "Public Key",
          inlineMarkdownHtml("The public key is used by Sparkle to verify each update. Add it to your "
                             "`Info.plist` file with the key `SUPublicEDKey`."),
          QString::fromStdString(publicKey), false, clipboard, clock, parent) {
    setObjectName("publicKeyBox");
}

} // namespace tarvo
