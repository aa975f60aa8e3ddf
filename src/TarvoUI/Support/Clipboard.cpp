/*
 * Puts text or an address on Qt's application clipboard through one shared object, created at the
 * first call of `system()`.
 */
#include "TarvoUI/Support/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarvo {

namespace {

class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }
    void setUrl(const QUrl& url) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        auto* data = new QMimeData;
        data->setUrls({url});
        data->setText(url.toString(QUrl::FullyEncoded));
        // The clipboard takes ownership of `data`, so it is not deleted here.
        clipboard->setMimeData(data);
    }
};

} // namespace

Clipboard& Clipboard::system() {
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace tarvo
