#pragma once

// The context menus of the sidebar's product and release rows: a product's checkout link and a
// release's download link, copied or opened in the browser.

#include "Models/Product.hpp"
#include "Models/Release.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QString>
#include <QUrl>

#include <vector>

namespace tarvo {

struct ContextMenuItem {
    enum class Action {
        /// Replaces the clipboard's contents with the address as plain text.
        copyText,
        /// Replaces the clipboard's contents with the address, typed as an address.
        copyUrl,
        /// Hands the address to the browser.
        open,
    };

    QString title;
    QString systemImage;
    Action action;
    QUrl url;
    /// Addresses that are not web addresses (they come from the service or an appcast) are
    /// never opened: their opening item is disabled, and they can still be copied.
    bool enabled = true;
};

/// "Copy Checkout Link", then "Open Checkout In Browser", both for the product's checkout page on
/// the service (the service's address, "/v1/checkout/" and the upper-case id), read anew each
/// time the menu is built.
std::vector<ContextMenuItem> productContextMenu(const Product& product);

/// No items without a download address; else "Download", then "Copy Download Link".
std::vector<ContextMenuItem> releaseContextMenu(const Release& release);

/// Carries out one item; a disabled item does nothing.
void perform(const ContextMenuItem& item, Clipboard& clipboard, UrlOpener& opener);

} // namespace tarvo
