/*
 * Names and sizes the bare main window.
 */
#include "TarvoApp/MainWindow.hpp"

#include "Platform/Log.hpp"

#include <QShowEvent>

namespace tarvo {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("main");
    setWindowTitle("Tarvo");
    resize(900, 600);
}

// Hiding the window and showing it again logs the line again.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    Log("app").info("main window shown");
}

} // namespace tarvo
