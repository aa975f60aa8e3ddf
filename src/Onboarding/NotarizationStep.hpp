#pragma once

#include "Onboarding/NotarizationStepModel.hpp"
#include "Onboarding/OnboardingViews.hpp"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QLineEdit;

namespace tarvo {

/// The notarization page over its model: the mode picker, the mode's fields and button, the inline
/// error and "Set up later in Settings".
class NotarizationStep : public QWidget {
public:
    NotarizationStep(OnboardingController& controller, App app, const OnboardingViews& views,
                     QWidget* parent = nullptr);
    NotarizationStepModel& model() { return model_; }

    static QString manualLinkText();

private:
    void rebuildMode();
    void refresh();
    QLineEdit* bind(QLineEdit* field, const QString& value,
                    void (NotarizationStepModel::*set)(const QString&));

    NotarizationStepModel model_;
    UrlOpener* urlOpener_;
    QVBoxLayout* modeLayout_;
    QPointer<QWidget> modeContent_;
    QVBoxLayout* actionLayout_ = nullptr;
    QPointer<QWidget> action_;
    QPointer<QWidget> inlineError_;
    QVBoxLayout* errorLayout_;
    NotarizationStepModel::Mode shownMode_ = NotarizationStepModel::Mode::create;
};

} // namespace tarvo
