#pragma once

#include "Onboarding/OnboardingController.hpp"

#include <QWidget>

#include <vector>

class QAbstractButton;

namespace tarvo {

/// The choice between the quick setup (finish now) and the full setup (code signing and
/// notarization next), made on two cards and confirmed with "Continue".
class ForkStep : public QWidget {
public:
    enum class Setup { full, quick };

    ForkStep(OnboardingController& controller, App app, QWidget* parent = nullptr);
    Setup selection() const { return selection_; }

private:
    struct Feature {
        const char* icon;
        const char* text;
        QColor tint;
    };
    QAbstractButton* setupCard(const QString& title, const std::optional<QString>& badge,
                               const QString& subtitle, const std::vector<Feature>& features, Setup setup);
    void select(Setup setup);

    Setup selection_ = Setup::full;
    std::vector<std::pair<Setup, QAbstractButton*>> cards_;
};

} // namespace tarvo
