/*
 * Runs the steps that set up an app in a window of their own. Two short constructors, with and
 * without a bundle, feed a third that builds the step controller from the app controller's
 * services, then the screen that works on it. The selectors and forms reach the screen as
 * factories. When the screen reports the finished app, the window selects it in the shared state,
 * closes and asks for a refresh.
 */
#include "TarvoApp/OnboardingWindow/AppOnboardingWindow.hpp"

#include "Settings/Codesigning/CodesignIdentityPicker.hpp"
#include "Settings/Hosting/AppTypeSelector.hpp"
#include "Settings/S3/S3SettingsView.hpp"
#include "Settings/Sparkle/LLMInstructionsBox.hpp"
#include "TarvoApp/Controller/Dispatcher.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"

#include <QVBoxLayout>

namespace tarvo {

AppOnboardingWindow::AppOnboardingWindow(std::shared_ptr<AppController> appController, BundleInfo bundle,
                                         QWidget* parent)
    : AppOnboardingWindow(std::move(appController), std::optional<BundleInfo>(std::move(bundle)),
                          std::make_shared<QtDispatcher>(), standardViews(), parent) {}

AppOnboardingWindow::AppOnboardingWindow(std::shared_ptr<AppController> appController, QWidget* parent)
    : AppOnboardingWindow(std::move(appController), std::nullopt, std::make_shared<QtDispatcher>(),
                          standardViews(), parent) {}

AppOnboardingWindow::AppOnboardingWindow(std::shared_ptr<AppController> appController,
                                         std::optional<BundleInfo> bundle,
                                         std::shared_ptr<Dispatcher> dispatcher, OnboardingViews views,
                                         QWidget* parent)
    : QWidget(parent, Qt::Window), appController_(std::move(appController)) {
    setObjectName("onboarding");
    // Closing deletes the window, so it must be created with new and have no other owner that
    // would delete it again.
    setAttribute(Qt::WA_DeleteOnClose);
    const AppServices& services = appController_->services();
    controller_ = std::make_unique<OnboardingController>(services.apiClient, services.keyChain,
                                                         services.storageController, std::move(bundle),
                                                         std::move(dispatcher));
    // The title bar cannot be hidden here: it names the current step, as the wizard's header
    // does (an empty title would show the application's name instead).
    setWindowTitle(controller_->currentStep().title());
    titleFollowing_ = controller_->changed().connect([this](std::string_view property) {
        if (property == OnboardingController::currentStepProperty)
            setWindowTitle(controller_->currentStep().title());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Holds the window to its layout's size hint: it grows and shrinks with its content, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    screen_ = new OnboardingScreen(
        *controller_, [this](const App& app) { finish(app); }, std::move(views), this);
    layout->addWidget(screen_);
    auto* settingsWait = new SettingsLockWaitNotice;
    settingsWait->setContentsMargins(16, 0, 16, 8);
    layout->addWidget(settingsWait);
}

// Members are destroyed before QWidget deletes its children, so a screen left to the parent would
// outlive controller_, which it holds by reference. Deleting it here also takes it off the child
// list, so it is not deleted twice.
AppOnboardingWindow::~AppOnboardingWindow() {
    // The pages follow the controller: they go first.
    delete screen_;
}

// The factories run after this call returns, so they keep copies of discover, run and checkBucket.
// Each widget is made without a parent.
OnboardingViews AppOnboardingWindow::standardViews(CodesignIdentityPickerModel::Discover discover,
                                                   BlockingRunner run, S3SettingsModel::Checker checkBucket) {
    OnboardingViews views;
    views.hostingSelector = [](std::function<void(AppType)> onSelect) {
        return new AppTypeSelector(std::move(onSelect));
    };
    // The picker starts from the value the binding gives now; later choices go back through set,
    // copied because the binding ends with this call.
    views.codesignPicker = [discover,
                            run](OnboardingViews::Binding<std::optional<CodesignIdentity>> selection) {
        return new CodesignIdentityPicker(
            selection.get(), [set = selection.set](const CodesignIdentity& identity) { set(identity); },
            discover, run);
    };
    views.s3Form = [checkBucket](const std::string& bundleIdentifier, std::shared_ptr<KeyChainStore> keyChain,
                                 OnboardingViews::Binding<S3Configuration> configuration) {
        return new S3SettingsView(
            bundleIdentifier, std::move(keyChain), configuration.get(),
            [set = configuration.set](const S3Configuration& changed) { set(changed); }, nullptr,
            checkBucket);
    };
    views.instructionsBox = [](const Url& appcastURL, const std::string& publicKey) {
        return new LLMInstructionsBox(appcastURL, publicKey);
    };
    return views;
}

void AppOnboardingWindow::finish(const App& app) {
    AppState& state = appController_->appState();
    state.setSelectedAppID(app.id());
    state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
    // A reference of its own lets the refresh go ahead without touching this window once close()
    // has set its deletion going.
    std::shared_ptr<AppController> appController = appController_;
    close();
    // Queued behind any refresh already asked for; a failure keeps the list as it was.
    appController->refresh();
}

} // namespace tarvo
