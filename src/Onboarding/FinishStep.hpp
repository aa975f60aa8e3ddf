#pragma once

#include "Models/App.hpp"
#include "Onboarding/OnboardingViews.hpp"

#include <QWidget>

#include <functional>

namespace tarvo {

/// The last page: the app is set up; how the next release ships on the chosen path; "Done" hands
/// the app to the wizard's owner.
class FinishStep : public QWidget {
public:
    FinishStep(App app, bool isFullSetup, std::function<void(const App&)> onDone,
               const OnboardingViews& views, QWidget* parent = nullptr);

    /// "<name> setup complete!"
    static QString title(const App& app);
    /// The numbered next steps of a path, in order.
    static QStringList nextSteps(bool isFullSetup);
};

} // namespace tarvo
