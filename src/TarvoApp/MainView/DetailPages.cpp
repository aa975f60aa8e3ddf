#include "TarvoApp/MainView/DetailPages.hpp"

#include "Settings/Codesigning/CodesigningSettingsView.hpp"
#include "Settings/CommandLine/CommandLineToolView.hpp"
#include "Settings/DMG/DMGSettingsView.hpp"
#include "Settings/General/GeneralSettingsView.hpp"
#include "Settings/Licensing/LicensingSettingsView.hpp"
#include "Settings/Licensing/ProductSettingsView.hpp"
#include "Settings/S3/LocalSettingsWrapper.hpp"
#include "Settings/Sparkle/SparkleSettingsView.hpp"
#include "Settings/Xcode/XcodeSettingsView.hpp"
#include "TarvoApp/Analytics/AnalyticsView.hpp"
#include "TarvoApp/Controller/MainViewDelegate.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// These strings end up in the widgets' object names, so code that finds a page by its name depends
// on their exact spelling.
QString kindName(DetailPage::Kind kind) {
    using Kind = DetailPage::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (kind) {
    case Kind::blank:
        return "blank";
    case Kind::emptyState:
        return "emptyState";
    case Kind::noDestination:
        return "noDestination";
    case Kind::product:
        return "product";
    case Kind::analytics:
        return "analytics";
    case Kind::commandLine:
        return "commandLine";
    case Kind::licensing:
        return "licensing";
    case Kind::localSettings:
        return "localSettings";
    case Kind::release:
        return "release";
    case Kind::generalSettings:
        return "generalSettings";
    case Kind::dmg:
        return "dmg";
    case Kind::codesigning:
        return "codesigning";
    case Kind::sparkle:
        return "sparkle";
    case Kind::xcode:
        return "xcode";
    }
    // Reached only by a value outside the enumerators; it keeps every path returning a string.
    return "blank";
}

QLabel* secondary(const QString& text) {
    QLabel* label = typedLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel* picture(const QIcon& icon, int size) {
    auto* label = new QLabel;
    // An icon may give a pixmap smaller than the size asked for, so the label centres whatever it
    // gets.
    label->setPixmap(icon.pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Equal stretches above and below hold the widgets in the vertical middle. Adding them to the
// layout makes the page their parent, so they are deleted with it.
QWidget* centred(std::initializer_list<QWidget*> widgets, int spacing = 8) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->addStretch();
    for (QWidget* widget : widgets)
        column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

/// A page whose view comes later: its header and what it is for, on the card.
QWidget* standIn(const QString& title, const QString& systemImage, const QString& subject) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(new SettingsHeader(title, systemImage));
    column->addStretch();
    // The subject may be empty, for example when no app is selected; the label is added all the
    // same.
    column->addWidget(secondary(subject));
    column->addWidget(secondary("This page is not available in this version yet."));
    column->addStretch();
    return page;
}

// An app named Demo with the identifier com.example.demo gives "Demo (com.example.demo)"; no app
// gives an empty string.
QString appLine(const std::optional<App>& app) {
    if (!app)
        return {};
    return QString::fromStdString(app->name() + " (" + app->bundleIdentifier() + ")");
}

} // namespace

// Kind::dmg gives "page.dmg", for example.
QString pageObjectName(DetailPage::Kind kind) { return "page." + kindName(kind); }

// The caller receives a bare pointer and has to give the widget a parent or delete it.
QWidget* makeDetailPage(const DetailPage& page, MainViewModel& model) {
    using Kind = DetailPage::Kind;
    // A copy kept for the whole call, so all the cases work with the same app.
    const std::optional<App> app = model.selectedApp();
    const auto& item = model.appState().navigationItem();
    // Each case has to set this, since it is dereferenced after the switch.
    QWidget* widget = nullptr;
    switch (page.kind) {
    case Kind::blank:
        widget = new QWidget;
        break;
    case Kind::emptyState: {
        QLabel* text = secondary("Select an app to get started");
        // An aligned widget gets no more than the width of its size hint, and a wrapping label's
        // hint can be narrow enough to break this sentence; without wrapping it stays on one line.
        text->setWordWrap(false);
        widget = centred({picture(Symbols::icon("app.dashed"), 40), text});
        break;
    }
    case Kind::noDestination: {
        QLabel* heart = picture(Resources::heart(), 32);
        widget = centred({heart});
        break;
    }
    case Kind::product: {
        const NavigationItem::ProductPage* product =
            item ? std::get_if<NavigationItem::ProductPage>(&item->value) : nullptr;
        if (product && model.licensingController()) {
            // A QPointer reads null once the model has been destroyed, so an action that fires
            // later does nothing instead of calling into a dead object.
            QPointer<MainViewModel> self(&model);
            // The closures are matched to the members of Actions by position, so their order here
            // must follow the order there.
            ProductSettingsModel::Actions actions{[self] {
                                                      if (self)
                                                          self->setIssueLicenseSheetPresented(true);
                                                  },
                                                  [self] {
                                                      if (self)
                                                          self->productDeleted();
                                                  },
                                                  [self] {
                                                      if (self)
                                                          self->reloadProductsFromController();
                                                  }};
            widget = new ProductSettingsView(product->product, model.licensingController(),
                                             std::move(actions), {});
        } else {
            widget = standIn("Product", "shippingbox", {});
        }
        break;
    }
    case Kind::analytics:
        if (std::shared_ptr<AnalyticsControllerProtocol> controller = model.makeAnalyticsController())
            widget = new AnalyticsView(std::move(controller));
        else
            widget = standIn("Analytics", "chart.bar", appLine(app));
        break;
    case Kind::commandLine:
        widget = new CommandLineToolView;
        break;
    case Kind::licensing:
        if (app && app->server()) {
            QPointer<MainViewModel> self(&model);
            LicensingSettingsView::Actions actions{
                [self](const ServerApp& edited, LicensingSettingsModel::SaveReply reply) {
                    if (!self)
                        return;
                    // The page's reply takes the value and the error as two arguments, so the
                    // outcome is taken apart here; on failure the value is empty and the error is
                    // set.
                    self->saveServerApp(edited, [reply](Outcome<ServerApp> outcome) {
                        reply(std::move(outcome.value), outcome.error);
                    });
                },
                [self] {
                    if (self)
                        self->newProduct();
                },
                model.openLicensesAction()};
            widget = new LicensingSettingsView(*app->server(), std::move(actions), {});
        } else {
            widget = standIn("Licensing", "checkmark.seal", appLine(app));
        }
        break;
    case Kind::localSettings:
        if (const LocalApp* local = app ? app->local() : nullptr; local && model.inputs().keyChain) {
            // The closure holds the model and the delegate weakly, so an open page keeps neither
            // alive. Both are captured now because the model can no longer be asked for its
            // delegate once it has gone.
            widget = new LocalSettingsWrapper(
                model.inputs().keyChain, *local,
                [owner = QPointer<MainViewModel>(&model),
                 delegate = model.inputs().delegate](const Uuid& id, std::function<void(LocalApp&)> edit,
                                                     std::function<void(std::exception_ptr)> done) {
                    // This page wants only the error, so the stored app in the outcome is dropped.
                    // done is copied, not moved, because the last line still needs it when neither
                    // the model nor the delegate is left.
                    auto reply = [done](Outcome<LocalApp> outcome) { done(outcome.error); };
                    if (owner)
                        return owner->changeLocalApp(id, std::move(edit), std::move(reply));
                    // A copy that waited behind a save while the main view went is still stored,
                    // by the application's controller.
                    if (std::shared_ptr<MainViewDelegate> living = delegate.lock())
                        return living->changeLocalApp(id, std::move(edit), std::move(reply));
                    // With nobody left to store the change, done still gets an answer, so the page
                    // learns of the failure instead of waiting.
                    done(std::make_exception_ptr(Error("The change was not saved: Tarvo is closing.")));
                });
        } else {
            widget = standIn("S3 Storage", "server.rack", appLine(app));
        }
        break;
    case Kind::release: {
        const NavigationItem::ReleasePage* release =
            item ? std::get_if<NavigationItem::ReleasePage>(&item->value) : nullptr;
        // The app is needed as well as the release, because the view model takes the appcast
        // address from it.
        if (release && app) {
            MainViewModel::ReleaseActions actions = model.releaseActions();
            // The view takes ownership of its view model, and the two callbacks are moved into
            // that model.
            widget = new ReleaseView(
                std::make_unique<ReleaseViewModel>(release->release, release->releases, app->appcastURL(),
                                                   std::move(actions.onSave), std::move(actions.onDelete)));
        } else {
            widget = new QWidget;
        }
        break;
    }
    case Kind::generalSettings:
        if (app)
            widget = new GeneralSettingsView(
                *app,
                [&model](const App& edited, GeneralSettingsModel::SaveReply reply) {
                    model.saveApp(edited,
                                  [reply](Outcome<App> outcome) { reply(outcome.value, outcome.error); });
                },
                [&model](const App& doomed, std::function<void(std::exception_ptr)> done) {
                    model.deleteApp(doomed, std::move(done));
                });
        else
            widget = standIn("General", "gearshape", appLine(app));
        break;
    case Kind::dmg:
        // The page is given the bundle identifier, not the app, so it keeps working with the
        // identifier it was built with. The codesigning and Xcode pages below follow the same
        // pattern.
        if (app && model.inputs().storageController)
            widget = new DMGSettingsView(app->bundleIdentifier(), model.inputs().storageController);
        else
            widget = standIn("DMG Creation", "externaldrive.fill", appLine(app));
        break;
    case Kind::codesigning:
        if (app && model.inputs().storageController)
            widget = new CodesigningSettingsView(app->bundleIdentifier(), model.inputs().storageController);
        else
            widget = standIn("Codesigning", "key.2.on.ring", appLine(app));
        break;
    case Kind::sparkle:
        // Unlike its neighbours, this page takes the whole app, and it depends on the key chain
        // instead of the storage controller.
        if (app && model.inputs().keyChain)
            widget = new SparkleSettingsView(*app, model.inputs().keyChain);
        else
            widget = standIn("Sparkle", "arrow.trianglehead.2.clockwise", appLine(app));
        break;
    case Kind::xcode:
        if (app && model.inputs().storageController)
            widget = new XcodeSettingsView(app->bundleIdentifier(), model.inputs().storageController);
        else
            widget = standIn("Xcode", "hammer", appLine(app));
        break;
    }
    widget->setObjectName(pageObjectName(page.kind));
    return widget;
}

} // namespace tarvo
