/*
 * Follows the app state and turns a change of the selected app into its consequences: a new
 * destination, a stored selection, a new licensing controller and a fetch of its products. The
 * fetch blocks away from the UI thread, and its completion copies the products here. The changed
 * signal then tells the view to read everything again. Page actions lock the weakly held delegate
 * and pass the work on, and their replies capture weak pointers, so a late answer can outlive this
 * object.
 */
#include "TarvoApp/MainView/MainViewModel.hpp"

#include "TarvoUI/Support/SettingsWrites.hpp"

#include <QPointer>

namespace tarvo {

MainViewModel::MainViewModel(Inputs inputs) : inputs_(std::move(inputs)) {
    appStateConnection_ = inputs_.appState.didChange.connect(
        [this](AppState::Property property) { onAppStateChanged(property); });
    // Set before observeSelection(), which stores the id found in it. No destination is chosen
    // here, so the one already in the app state stays at start.
    observedApp_ = selectedApp();
    observeSelection();
}

MainViewModel::~MainViewModel() = default;

void MainViewModel::onAppStateChanged(AppState::Property property) {
    if (property == AppState::Property::apps || property == AppState::Property::selectedAppID) {
        std::optional<App> app = selectedApp();
        // Only the ids count: a refreshed copy of the same app keeps the destination, the stored
        // selection and the licensing controller.
        std::optional<std::optional<NavigationItem>> move = destinationAfterAppChange(observedApp_, app);
        // Replaced before navigate(), whose own change can come back through this method and must
        // find the new app as the observed one.
        observedApp_ = std::move(app);
        if (move) {
            // The value may itself be empty: when the selection is lost, the destination is
            // cleared as well.
            navigate(std::move(*move));
            observeSelection();
        }
    }
    // Emitted for the other properties too, since a changed destination alone already alters the
    // page.
    Q_EMIT changed();
}

void MainViewModel::observeSelection() {
    // The write captures the controller and the id by value and so does not depend on this object.
    // Without a selected app an empty id is stored, which replaces the earlier one.
    if (inputs_.storageController) {
        // A failure keeps the selection in AppState; the next start restores what was stored last.
        SettingsWrites::submit([storage = inputs_.storageController,
                                id = observedApp_ ? std::optional<Uuid>(observedApp_->id()) : std::nullopt] {
            storage->setSelectedAppId(id);
        });
    }
    // The old fetch is cancelled and its products dropped before a new one can start, so the
    // sidebar does not list one app's products under another.
    productsTask_.cancel();
    products_.clear();
    licensing_.reset();
    const std::optional<App> app = selectedApp();
    // A self-hosted app, or a missing factory, leaves licensing_ null; page() and
    // issueLicenseProduct() take that into account.
    if (app && app->server() && inputs_.licensingControllerFactory)
        licensing_ = inputs_.licensingControllerFactory(app->id());
    if (!licensing_)
        return;
    // The controller blocks while it asks the service; its state is read back here, on the UI
    // thread, once the call has ended. A replaced controller's fetch runs on but is not delivered.
    std::shared_ptr<LicensingControllerProtocol> controller = licensing_;
    // Both functions hold the controller themselves, so it survives a change of selection while it
    // is being asked. The bool carries no news; it only gives the task a result.
    productsTask_.run<bool>(
        [controller] {
            controller->fetchProducts();
            return true;
        },
        [this, controller](bool) {
            if (controller == licensing_)
                reloadProductsFromController();
        });
}

void MainViewModel::reloadProductsFromController() {
    // During a fetch the controller is in use on another thread, so its products are not read. The
    // list then stays as it is and changed is not emitted.
    if (!licensing_ || productsTask_.busy())
        return;
    products_ = licensing_->products();
    Q_EMIT changed();
}

void MainViewModel::appeared() {
    if (auto delegate = inputs_.delegate.lock())
        delegate->refresh([](std::exception_ptr) {});
}

void MainViewModel::newApp() {
    if (inputs_.openWindow)
        inputs_.openWindow("onboarding", std::nullopt);
}

void MainViewModel::newRelease() {
    if (inputs_.onNewRelease)
        inputs_.onNewRelease();
}

DetailPage MainViewModel::page() const {
    // Worked out anew at every call, so a page that needs the licensing controller can change when
    // only the controller has come or gone.
    return chooseDetailPage(inputs_.appState.navigationItem(), selectedApp(), licensing_ != nullptr);
}

std::shared_ptr<AnalyticsControllerProtocol> MainViewModel::makeAnalyticsController() const {
    const std::optional<App> app = selectedApp();
    if (!app || !inputs_.analyticsControllerFactory)
        return nullptr;
    return inputs_.analyticsControllerFactory(app->id());
}

void MainViewModel::setCreateProductSheetPresented(bool presented) {
    // Silence on an equal value matters: the view clears this flag during its own update, and an
    // unconditional signal would schedule updates without end.
    if (createProductSheet_ == presented)
        return;
    createProductSheet_ = presented;
    Q_EMIT changed();
}

void MainViewModel::setIssueLicenseSheetPresented(bool presented) {
    if (issueLicenseSheet_ == presented)
        return;
    issueLicenseSheet_ = presented;
    Q_EMIT changed();
}

// The product comes from the destination, not from products_, so it is the copy the page was
// opened with and does not depend on a finished fetch.
std::optional<Product> MainViewModel::issueLicenseProduct() const {
    const auto& item = inputs_.appState.navigationItem();
    if (!licensing_ || !item)
        return std::nullopt;
    if (auto* page = std::get_if<NavigationItem::ProductPage>(&item->value))
        return page->product;
    return std::nullopt;
}

void MainViewModel::productCreated(const Product& product) {
    // The list is read before the move, so the sidebar can already have the new product's row when
    // its page opens.
    reloadProductsFromController();
    navigate(NavigationItem{NavigationItem::ProductPage{product}});
}

void MainViewModel::productDeleted() {
    reloadProductsFromController();
    navigate(NavigationItem{NavigationItem::Licenses{}});
}

void MainViewModel::openLicenses(const ServerApp& app) {
    if (inputs_.openWindow)
        inputs_.openWindow("licenses", app.id);
}

template <class T>
void MainViewModel::updateThenRefresh(
    const std::optional<T>& echo,
    const std::function<void(MainViewDelegate&, MainViewDelegate::Reply<T>)>& send,
    MainViewDelegate::Reply<T> reply) {
    // The lock keeps the owner alive during the call. The reply below captures only the weak
    // pointer, so a pending save does not prolong the owner's life.
    auto delegate = inputs_.delegate.lock();
    if (!delegate) {
        reply({echo, nullptr});
        return;
    }
    send(*delegate, [owner = inputs_.delegate, reply](Outcome<T> outcome) {
        // The page hears of its save as soon as it is stored; the list follows on its own time.
        const bool stored = !outcome.error;
        // The error had to be examined before this move; afterwards a failed save could look like
        // a stored one.
        reply(std::move(outcome));
        if (auto stillThere = owner.lock(); stillThere && stored)
            stillThere->refresh([](std::exception_ptr) {});
    });
}

void MainViewModel::saveServerApp(const ServerApp& app, MainViewDelegate::Reply<ServerApp> reply) {
    // The sender captures by reference, which is sound because updateThenRefresh calls it before
    // returning, if at all.
    updateThenRefresh<ServerApp>(
        app,
        [&](MainViewDelegate& delegate, auto answer) { delegate.updateServerApp(app, std::move(answer)); },
        std::move(reply));
}

void MainViewModel::changeLocalApp(const Uuid& id, std::function<void(LocalApp&)> edit,
                                   MainViewDelegate::Reply<LocalApp> reply) {
    // Without an owner the page gets its edit back on the app as the window knows it.
    std::optional<LocalApp> echo;
    // Takes the first self-hosted app with this id. If there is none, the echo stays empty and a
    // page without an owner gets neither a value nor an error.
    for (const App& app : inputs_.appState.apps())
        if (const LocalApp* local = app.local(); local && local->id == id && !echo) {
            echo = *local;
            // This runs even when there is an owner, which receives the same function afterwards.
            // An edit can therefore run twice, on different copies, and must not count on running
            // once.
            edit(*echo);
        }
    updateThenRefresh<LocalApp>(
        echo,
        [&](MainViewDelegate& delegate, auto answer) {
            // The edit may be moved away here because the loop above is done with it and the
            // sender runs at most once.
            delegate.changeLocalApp(id, std::move(edit), std::move(answer));
        },
        std::move(reply));
}

void MainViewModel::saveApp(const App& app, MainViewDelegate::Reply<App> reply) {
    // Serves both kinds of app: it wraps a stored ServerApp or LocalApp in an App and passes the
    // error on unchanged. A failure without a value stays without one.
    auto asApp = [reply](auto outcome) {
        Outcome<App> result{std::nullopt, outcome.error};
        if (outcome.value)
            result.value.emplace(*outcome.value);
        reply(std::move(result));
    };
    // An app without a server part is taken to have a local one, which is used below without a
    // test.
    if (const ServerApp* server = app.server())
        saveServerApp(*server, asApp);
    else
        // The page edits none of a self-hosted app's stored members: the save stores the app as
        // it is stored, never this copy, which may be older than another program's change.
        changeLocalApp(
            app.local()->id, [](LocalApp&) {}, asApp);
}

void MainViewModel::deleteApp(const App& app, MainViewDelegate::Done done) {
    auto delegate = inputs_.delegate.lock();
    if (!delegate) {
        done(nullptr);
        return;
    }
    delegate->deleteApp(app, std::move(done));
}

void MainViewModel::saveRelease(const Release& read, const Release& edited, const App& app,
                                MainViewDelegate::Reply<Release> reply, MainViewDelegate::LockWait lockWait) {
    auto delegate = inputs_.delegate.lock();
    if (!delegate) {
        reply({edited, nullptr});
        return;
    }
    // Goes to the owner directly, not through updateThenRefresh, so no refresh of the list is
    // requested here.
    delegate->updateRelease(read, ReleaseEdit::between(read, edited), app, std::move(reply),
                            std::move(lockWait));
}

void MainViewModel::deleteRelease(const Release& release, const App& app, MainViewDelegate::Done done,
                                  MainViewDelegate::LockWait lockWait) {
    auto delegate = inputs_.delegate.lock();
    if (!delegate) {
        navigate(NavigationItem{NavigationItem::GeneralSettings{}});
        done(nullptr);
        return;
    }
    delegate->deleteRelease(
        release, app,
        [self = QPointer<MainViewModel>(this), done](std::exception_ptr error) {
            // The move comes before the page hears of the result. After a failure the destination
            // stays, and done is called even if the view model is gone.
            if (!error && self)
                self->navigate(NavigationItem{NavigationItem::GeneralSettings{}});
            done(error);
        },
        std::move(lockWait));
}

MainViewModel::ReleaseActions MainViewModel::releaseActions() {
    const std::optional<App> app = selectedApp();
    QPointer<MainViewModel> self(this);
    ReleaseActions actions;
    actions.onSave = [self, app](const Release& read, const Release& edited,
                                 MainViewDelegate::Reply<Release> reply,
                                 MainViewDelegate::LockWait lockWait) {
        // The reply is given even when there is nothing to save with, so that the page is not left
        // waiting. It gets its edited release back without an error.
        if (!self || !app) {
            reply({edited, nullptr});
            return;
        }
        self->saveRelease(read, edited, *app, std::move(reply), std::move(lockWait));
    };
    actions.onDelete = [self, app](const Release& release, MainViewDelegate::Done done,
                                   MainViewDelegate::LockWait lockWait) {
        if (!self || !app) {
            done(nullptr);
            return;
        }
        self->deleteRelease(release, *app, std::move(done), std::move(lockWait));
    };
    return actions;
}

std::function<void()> MainViewModel::openLicensesAction() {
    const std::optional<App> app = selectedApp();
    // Returns a function that does nothing instead of an empty one, because calling an empty
    // std::function throws.
    if (!app || !app->server())
        return [] {};
    return [self = QPointer<MainViewModel>(this), server = *app->server()] {
        if (self)
            self->openLicenses(server);
    };
}

void showPublishedRelease(AppState& appState, const App& app, const Release& release) {
    std::vector<Release> releases = app.releases();
    for (const App& known : appState.apps())
        if (known.id() == app.id())
            releases = known.releases();
    appState.setSelectedAppID(app.id());
    // If the app was selected already, its id has not changed, so there is no move to General and
    // this call alone changes the page.
    appState.setNavigationItem(NavigationItem{NavigationItem::ReleasePage{release, std::move(releases)}});
}

} // namespace tarvo
