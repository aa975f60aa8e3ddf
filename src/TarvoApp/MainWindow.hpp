/*
 * A plain top-level window, extended just to notice when it is shown.
 */
#pragma once

#include <QMainWindow>

namespace tarvo {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace tarvo
