#pragma once

// The pop-up at the top of the sidebar: its face shows the selected app (icon, name, bundle
// identifier shortened at its start), its menu lists the apps in the given order and "New App".
// It opens by a click or, once it has the focus, by Space or Return; the menu is as wide as the
// face and opens with the selected app highlighted and in bold.

#include "Models/App.hpp"

#include <QFrame>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tarvo {

class AppPicker : public QFrame {
    Q_OBJECT
public:
    AppPicker(const std::vector<App>& apps, const std::optional<App>& selectedApp,
              std::function<void(const App&)> onSelect, std::function<void()> onNewApp,
              QWidget* parent = nullptr);
    QMenu* menu() const { return menu_; }
    /// Opens the menu under the face.
    void openMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* menu_;
    QAction* selected_ = nullptr;
};

} // namespace tarvo
