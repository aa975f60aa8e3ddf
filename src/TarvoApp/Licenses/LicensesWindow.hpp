#pragma once

// The window of the licences of one service-hosted app: it owns that app's licences controller
// for as long as it is open, titles itself after the app, and loads the licences when it is first
// shown and whenever it becomes active or stops being active (but not for a box of its own, such
// as a revoke's confirmation, coming and going). A revoke the user confirmed is sent even when the
// window closes before its turn, and goes before the loads still waiting.

#include "Models/App.hpp"
#include "Platform/Signal.hpp"

#include <QWidget>

#include <memory>
#include <vector>

namespace tarvo {

class AppController;
class LicensesController;
class LicensesViewModel;
class LicensesView;

class LicensesWindow : public QWidget {
public:
    LicensesWindow(std::shared_ptr<AppController> appController, Uuid serverAppId, QWidget* parent = nullptr);
    ~LicensesWindow() override;

    /// "<name> Licenses" for the listed app with that id, else "Licenses".
    static QString title(const std::vector<App>& apps, const Uuid& serverAppId);

    LicensesViewModel& model() const { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::shared_ptr<AppController> appController_;
    Uuid appID_;
    std::shared_ptr<LicensesController> controller_;
    std::shared_ptr<LicensesViewModel> model_;
    LicensesView* view_;
    ScopedConnection appsChanged_;
    bool shown_ = false;
    /// Whether the window counts as active for its loads: a box of its own in front of it
    /// leaves it so.
    bool active_ = false;
    /// A box of the window's own is open over it.
    bool blocked_ = false;
    /// The box has closed and the window is not active again yet: the activation changes on their
    /// way are the box's, not the user's.
    bool boxClosed_ = false;
};

} // namespace tarvo
