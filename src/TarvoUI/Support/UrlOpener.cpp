/*
 * Hands web addresses to the desktop. open checks with canOpen before it calls the virtual
 * openWebAddress, so through open an implementation receives only valid http or https addresses
 * that name a host.
 */
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QDesktopServices>

namespace tarvo {

namespace {

class DesktopUrlOpener final : public UrlOpener {
protected:
    bool openWebAddress(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

bool UrlOpener::canOpen(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool UrlOpener::open(const QUrl& url) { return canOpen(url) && openWebAddress(url); }

UrlOpener& UrlOpener::system() {
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace tarvo
