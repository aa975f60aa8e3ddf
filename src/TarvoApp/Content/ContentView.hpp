#pragma once

// The main window's content: the sign-in form while nobody is signed in, the main view while a
// user is; the application-wide error alert either way. The logic lives in ContentViewModel.

#include "TarvoApp/Account/ChangePasswordAlert.hpp"
#include "TarvoApp/Content/ContentViewModel.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tarvo {

class AuthView;
class ErrorAlert;
class MainView;

class ContentView : public QWidget {
public:
    ContentView(std::shared_ptr<AppController> appController, ContentViewModel::Windows windows,
                QWidget* parent = nullptr);
    ~ContentView() override;

    ContentViewModel& model() { return *model_; }
    /// The form while signed out, else null.
    AuthView* authView() const;
    /// The main view while signed in, else null.
    MainView* mainView() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showContent();
    void showError();
    void showChangePassword();
    void showReleaseDialog();

    std::unique_ptr<ContentViewModel> model_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    ErrorAlert* errorAlert_;
    ScopedConnection errorConnection_;
    std::unique_ptr<ChangePasswordModel> changePassword_;
    QPointer<QDialog> changePasswordDialog_;
    QWidget* dropOverlay_ = nullptr;
};

} // namespace tarvo
