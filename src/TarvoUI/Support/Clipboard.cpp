#include "TarvoUI/Support/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace tarvo {

namespace {

class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }
};

} // namespace

Clipboard& Clipboard::system() {
    static SystemClipboard clipboard;
    return clipboard;
}

} // namespace tarvo
