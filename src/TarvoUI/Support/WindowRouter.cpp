/*
 * Remembers windows by kind and value through QPointer, which turns null when its window is
 * destroyed. find then reports null, and open makes a new window and overwrites the old entry.
 */
#include "TarvoUI/Support/WindowRouter.hpp"

namespace tarvo {

QWidget* WindowRouter::find(const QString& kind, const QString& value) const {
    auto found = windows_.find({kind, value});
    return found == windows_.end() ? nullptr : found->second.data();
}

QWidget* WindowRouter::open(const QString& kind, const QString& value,
                            const std::function<QWidget*()>& make) {
    QWidget* window = find(kind, value);
    if (!window) {
        window = make();
        if (!window)
            return nullptr;
        windows_[{kind, value}] = window;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace tarvo
