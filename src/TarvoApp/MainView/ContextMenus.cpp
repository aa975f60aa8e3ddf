/*
 * Describes each row's menu as plain values, then carries out a picked one through the clipboard
 * or opener passed in. Whether an address may be opened is decided while the menu is built, and
 * perform relies on that flag alone.
 */
#include "TarvoApp/MainView/ContextMenus.hpp"

#include "TarvoCore/Extensions/ServiceURL.hpp"

namespace tarvo {

namespace {

// Strict parsing turns a malformed address into an invalid QUrl instead of letting Qt correct it.
QUrl toQUrl(const Url& url) { return QUrl(QString::fromStdString(url.text()), QUrl::StrictMode); }

} // namespace

std::vector<ContextMenuItem> productContextMenu(const Product& product) {
    const QUrl link = toQUrl(ServiceURL::productCheckoutURL(product.id));
    return {
        {"Copy Checkout Link", "document.on.document", ContextMenuItem::Action::copyText, link, true},
        {"Open Checkout In Browser", "safari", ContextMenuItem::Action::open, link, UrlOpener::canOpen(link)},
    };
}

std::vector<ContextMenuItem> releaseContextMenu(const Release& release) {
    if (!release.downloadURL)
        return {};
    const QUrl link = toQUrl(*release.downloadURL);
    return {
        {"Download", "square.and.arrow.down", ContextMenuItem::Action::open, link, UrlOpener::canOpen(link)},
        {"Copy Download Link", "document.on.document", ContextMenuItem::Action::copyUrl, link, true},
    };
}

void perform(const ContextMenuItem& item, Clipboard& clipboard, UrlOpener& opener) {
    if (!item.enabled)
        return;
    switch (item.action) {
    case ContextMenuItem::Action::copyText:
        // The fully encoded form keeps a space as %20, so the pasted address stays one unbroken
        // word.
        clipboard.setText(item.url.toString(QUrl::FullyEncoded));
        break;
    case ContextMenuItem::Action::copyUrl:
        clipboard.setUrl(item.url);
        break;
    case ContextMenuItem::Action::open:
        opener.open(item.url);
        break;
    }
}

} // namespace tarvo
