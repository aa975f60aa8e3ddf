#pragma once

// The pop-up at the top of the sidebar: its face shows the selected app (icon, name, bundle
// identifier shortened at its start), its menu lists the apps in the given order and "New App".

#include "Models/App.hpp"

#include <QFrame>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tarvo {

class AppPicker : public QFrame {
public:
    AppPicker(const std::vector<App>& apps, const std::optional<App>& selectedApp,
              std::function<void(const App&)> onSelect, std::function<void()> onNewApp,
              QWidget* parent = nullptr);
    QMenu* menu() const { return menu_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* menu_;
};

} // namespace tarvo
