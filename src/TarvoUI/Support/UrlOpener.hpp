#pragma once

// Addresses from the service, an appcast or a user's settings are outside input: only web
// addresses may be opened; anything else (file:, custom schemes) can only be copied.

#include <QUrl>

namespace tarvo {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    /// True for an absolute http or https address with a host.
    static bool canOpen(const QUrl& url);

    /// Opens `url` in the user's browser when `canOpen` allows it; returns whether it was handed
    /// to the desktop.
    bool open(const QUrl& url);

    /// The desktop's opener.
    static UrlOpener& system();

protected:
    virtual bool openWebAddress(const QUrl& url) = 0;
};

} // namespace tarvo
