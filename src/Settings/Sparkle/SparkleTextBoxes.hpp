#pragma once

// The two values an app that uses Sparkle carries in its Info.plist, each in a card that says
// under which key it goes and copies it: the appcast URL (SUFeedURL) and the Ed25519 public key
// (SUPublicEDKey). Used by the Sparkle settings page and by the release window's feed URL row.

#include "Platform/Url.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"

#include <string>

namespace tarvo {

/// "Appcast URL": the absolute text of `appcastURL`, not private.
class FeedURLTextBox : public TextCopyBox {
public:
    explicit FeedURLTextBox(const Url& appcastURL, QWidget* parent = nullptr,
                            Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());
};

/// "Public Key": `publicKey` unchanged, not private.
class PublicKeyTextBox : public TextCopyBox {
public:
    explicit PublicKeyTextBox(const std::string& publicKey, QWidget* parent = nullptr,
                              Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());
};

} // namespace tarvo
