#pragma once

// The main window's content once a user is signed in: the sidebar beside one card that shows the
// chosen page. The sidebar cannot be collapsed. The logic lives in MainViewModel.

#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;
class QSplitter;
class QVBoxLayout;

namespace tarvo {

class SidebarView;

class MainView : public QWidget {
public:
    MainView(MainViewModel::Inputs inputs, Clipboard& clipboard = Clipboard::system(),
             UrlOpener& opener = UrlOpener::system(), QWidget* parent = nullptr);
    ~MainView() override;

    MainViewModel& model() { return *model_; }
    SidebarView* sidebar() const { return sidebar_; }
    /// The page on the card now.
    QWidget* page() const { return page_; }
    /// Shows the model's state at once instead of on the next turn of the event loop.
    void update();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleUpdate();
    void showPage();
    void showSheets();

    std::unique_ptr<MainViewModel> model_;
    Clipboard& clipboard_;
    QSplitter* splitter_;
    SidebarView* sidebar_;
    QVBoxLayout* cardColumn_;
    /// What the column holds: the card around the page, with its margins.
    QPointer<QWidget> card_;
    QPointer<QWidget> page_;
    DetailPage shownPage_;
    bool pageShown_ = false;
    bool updateScheduled_ = false;
    bool appeared_ = false;
    QPointer<QDialog> createProductSheet_;
    QPointer<QDialog> issueLicenseSheet_;
};

} // namespace tarvo
