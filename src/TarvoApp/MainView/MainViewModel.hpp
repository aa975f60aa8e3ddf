#pragma once

// The main window's logic: the selection it remembers, the licensing controller of the selected
// service-hosted app and its products, the page its detail card shows, the two sheets, the
// windows it opens, and the page actions that go to its owner through MainViewDelegate.
//
// Everything here runs on the UI thread. The owner is held weakly: once it is gone, saves hand
// back the value they were given, deletes do nothing (the release page's delete still moves to
// General) and refreshes are skipped.

#include "KeyChain/KeyChainStore.hpp"
#include "Models/AppState.hpp"
#include "Platform/Signal.hpp"
#include "TarvoApp/Controller/MainViewDelegate.hpp"
#include "TarvoApp/MainView/DetailPage.hpp"
#include "TarvoApp/MainView/SidebarModel.hpp"
#include "TarvoCore/App/AnalyticsControllerProtocol.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class MainViewModel : public QObject {
    Q_OBJECT
public:
    using AnalyticsControllerFactory =
        std::function<std::shared_ptr<AnalyticsControllerProtocol>(const Uuid&)>;
    using LicensingControllerFactory =
        std::function<std::shared_ptr<LicensingControllerProtocol>(const Uuid&)>;
    /// Opens a window by its identifier ("onboarding", "licenses"), with a value or without.
    using OpenWindow = std::function<void(const QString& identifier, const std::optional<Uuid>& value)>;

    struct Inputs {
        AppState& appState;
        AnalyticsControllerFactory analyticsControllerFactory;
        LicensingControllerFactory licensingControllerFactory;
        std::shared_ptr<StorageControllerProtocol> storageController;
        std::shared_ptr<KeyChainStore> keyChain;
        std::weak_ptr<MainViewDelegate> delegate;
        std::function<void()> onNewRelease;
        OpenWindow openWindow;
    };

    /// Runs the selection observer once: stores the selected app's id and, for a service-hosted
    /// app, makes its licensing controller and starts loading its products.
    explicit MainViewModel(Inputs inputs);
    ~MainViewModel() override;

    AppState& appState() const { return inputs_.appState; }
    const Inputs& inputs() const { return inputs_; }

    /// The window's content came on screen: asks the owner for a refresh; a failure is dropped.
    void appeared();

    // The sidebar.
    std::optional<App> selectedApp() const { return inputs_.appState.app(); }
    void selectApp(const std::optional<App>& app) { inputs_.appState.setApp(app); }
    void navigate(std::optional<NavigationItem> item) { inputs_.appState.setNavigationItem(std::move(item)); }
    /// The products of the current licensing controller as last loaded; empty without one.
    const std::vector<Product>& products() const { return products_; }
    std::vector<SidebarSection> sections() const { return sidebarSections(selectedApp(), products_); }
    /// "New App": the onboarding window without a build.
    void newApp();
    void newProduct() { setCreateProductSheetPresented(true); }
    void newRelease();

    // The detail card.
    DetailPage page() const;
    const std::shared_ptr<LicensingControllerProtocol>& licensingController() const { return licensing_; }
    /// A new analytics controller for the selected app (each analytics page gets its own); null
    /// without a selected app.
    std::shared_ptr<AnalyticsControllerProtocol> makeAnalyticsController() const;

    // Sheets and the moves made for pages and sheets.
    bool isCreateProductSheetPresented() const { return createProductSheet_; }
    bool isIssueLicenseSheetPresented() const { return issueLicenseSheet_; }
    void setCreateProductSheetPresented(bool presented);
    void setIssueLicenseSheetPresented(bool presented);
    /// The product the issue-license sheet is for: the product page's, while a licensing
    /// controller exists.
    std::optional<Product> issueLicenseProduct() const;
    /// The new-product sheet created `product`: its page opens.
    void productCreated(const Product& product);
    /// The product page deleted its product: the licensing page opens.
    void productDeleted();
    /// The licensing page's licenses action: the window "licenses" for that page's app.
    void openLicenses(const ServerApp& app);
    /// Reads the licensing controller's products again; for the completions of calls that
    /// changed them.
    void reloadProductsFromController();

    /// The release page's save and delete, bound to the app selected now, which is the page's own:
    /// a later change of the selection never sends its edits or its deletion to another app.
    struct ReleaseActions {
        /// The release as the page read it, and as the user edited it.
        std::function<void(const Release&, const Release&, MainViewDelegate::Reply<Release>,
                           MainViewDelegate::LockWait)>
            onSave;
        std::function<void(const Release&, MainViewDelegate::Done, MainViewDelegate::LockWait)> onDelete;
    };
    ReleaseActions releaseActions();
    /// The licensing page's licenses action, bound to the service-hosted app selected now.
    std::function<void()> openLicensesAction();

    // The page actions. Each reports to the page once, on the UI thread.
    void saveServerApp(const ServerApp& app, MainViewDelegate::Reply<ServerApp> reply);
    /// Changes the stored self-hosted app with `edit` (see MainViewDelegate::changeLocalApp).
    void changeLocalApp(const Uuid& id, std::function<void(LocalApp&)> edit,
                        MainViewDelegate::Reply<LocalApp> reply);
    void saveApp(const App& app, MainViewDelegate::Reply<App> reply);
    void deleteApp(const App& app, MainViewDelegate::Done done);
    /// `app` is the app that was selected when the release page was built.
    /// Sends only what the user changed from `read`. `lockWait` hears of a wait for another
    /// writer of the app's appcast.
    void saveRelease(const Release& read, const Release& edited, const App& app,
                     MainViewDelegate::Reply<Release> reply, MainViewDelegate::LockWait lockWait = {});
    void deleteRelease(const Release& release, const App& app, MainViewDelegate::Done done,
                       MainViewDelegate::LockWait lockWait = {});

Q_SIGNALS:
    /// Something the window shows may have changed: the app list, the selection, the
    /// destination, the products or a sheet.
    void changed();

private:
    void onAppStateChanged(AppState::Property property);
    void observeSelection();
    /// Sends the change with `send` and refreshes the list after it; without an owner the
    /// page gets `echo` back.
    template <class T>
    void updateThenRefresh(const std::optional<T>& echo,
                           const std::function<void(MainViewDelegate&, MainViewDelegate::Reply<T>)>& send,
                           MainViewDelegate::Reply<T> reply);

    Inputs inputs_;
    ScopedConnection appStateConnection_;
    std::optional<App> observedApp_;
    std::shared_ptr<LicensingControllerProtocol> licensing_;
    std::vector<Product> products_;
    TaskRunner productsTask_;
    bool createProductSheet_ = false;
    bool issueLicenseSheet_ = false;
};

/// Shows a just published release in the main window: selects the app that owns it first, and only
/// then opens the release's page, so the sidebar's move to General on an app change cannot undo
/// it and the page acts on the release's own app. The release list is the app's as `appState`
/// holds it (freshly reloaded), else the one `app` carries.
void showPublishedRelease(AppState& appState, const App& app, const Release& release);

} // namespace tarvo
