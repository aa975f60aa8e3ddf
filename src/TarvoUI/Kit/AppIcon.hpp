#pragma once

// An app's icon at a size: loaded from its address without blocking the window, with the plain
// app symbol while it loads, without an address, or when it cannot be loaded.

#include "Platform/Url.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QLabel>

#include <optional>

namespace tarvo {

class AppIcon : public QLabel {
public:
    AppIcon(const std::optional<Url>& url, int size, QWidget* parent = nullptr);
    /// Whether the loaded picture is shown (false for the fallback symbol).
    bool showsPicture() const { return showsPicture_; }

private:
    void show(const QImage& image);

    int size_;
    bool showsPicture_ = false;
    TaskRunner loader_;
};

} // namespace tarvo
