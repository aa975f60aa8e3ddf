#pragma once

// The content of the release window: the build's icon and name with the action button, and below
// a 400-point area that shows the editing form, the running step, the published result or the
// upload failure panel, as the release controller's state says.

#include "TarvoApp/Release/ReleaseScreenModel.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

namespace tarvo {

class ErrorAlert;
class HeaderButton;
class ReleaseNotesEditor;
class ReleaseOptionCard;
class UrlOpener;

class ReleaseScreen : public QWidget {
public:
    /// The fixed height of the content area.
    static constexpr int height = 400;

    explicit ReleaseScreen(std::unique_ptr<ReleaseScreenModel> model, QWidget* parent = nullptr);
    ~ReleaseScreen() override;

    ReleaseScreenModel& model() const { return *model_; }
    /// The window is closing: the publishing run is cancelled (a retry goes on).
    void disappear() { model_->disappear(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeForm();
    QWidget* makeInformationBox();
    QWidget* makeFace(ReleaseScreenModel::Display display);
    /// What the face shown says that can change while it stays: the step, or a wait.
    QString faceText() const;
    void refresh();
    void presentWarning();

    std::unique_ptr<ReleaseScreenModel> model_;
    HeaderButton* action_;
    QStackedWidget* content_;
    QWidget* face_ = nullptr;
    std::optional<ReleaseScreenModel::Display> faceDisplay_;
    QString faceStep_;
    QVBoxLayout* infoHolder_ = nullptr;
    QWidget* info_ = nullptr;
    std::optional<NotarizationAssessment> shownAssessment_;
    ReleaseNotesEditor* notes_ = nullptr;
    std::vector<std::pair<ReleaseOptionCard*, std::function<bool()>>> options_;
    ErrorAlert* alert_;
    ErrorAlert* controllerAlert_;
    std::exception_ptr shownError_;
    std::exception_ptr shownControllerError_;
    QPointer<QMessageBox> warning_;
};

} // namespace tarvo
