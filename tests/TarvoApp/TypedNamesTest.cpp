// Names the user typed show exactly as typed wherever a window puts them: in labels, menus,
// buttons, tooltips and tables, whatever markup or "&" they hold.

#include "MainViewFixtures.hpp"

#include "Onboarding/StepKit.hpp"
#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoCore/App/APIKeysController.hpp"
#include "TarvoCore/App/LicensesController.hpp"

#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

// Each name breaks differently when mishandled: the first holds a bare "&" and a complete tag, the
// second already looks escaped and would lose its "amp;" if read as markup, and the third has a
// tag that is never closed.
const QStringList names{"Pro & Co <b>x</b>", "Own &amp; Tools", "Pro & Plus <i>"};

/// What a title with mnemonics shows: "&&" as "&", a single "&" not at all.
QString withoutMnemonics(const QString& title) {
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        // Skips the marker and appends whatever follows it, so "Pro && Co" gives "Pro & Co", while
        // "Pro & Co" loses its "&" and keeps two spaces. A "&" at the very end has nothing after
        // it and is kept.
        if (title[i] == '&' && i + 1 < title.size())
            ++i;
        shown.append(title[i]);
    }
    return shown;
}

/// What a label or tooltip shows of `text` in `format`.
QString rendered(const QString& text, Qt::TextFormat format) {
    // Automatic format becomes markup only if Qt guesses so from the text. Anything treated as
    // markup goes through a document, which turns "Own &amp; Tools" into "Own & Tools" and so
    // exposes a name that was not escaped.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

/// Checks every text under `root` that holds one of the names (as typed, escaped for markup or
/// for mnemonics) shows it as typed; returns how many showed one, so the caller knows the names
/// were reached.
int expectShownAsTyped(QWidget& root) {
    // The raw text decides whether an entry concerns a name at all; the shown text is what gets
    // judged.
    struct Shown {
        QString where;
        QString raw;
        QString shown;
    };
    std::vector<Shown> texts;
    // Tooltips carry no format setting of their own, so they are rendered with automatic
    // detection.
    auto tip = [&](const QString& where, const QString& text) {
        texts.push_back({where + " tooltip", text, rendered(text, Qt::AutoText)});
    };
    // findChildren leaves out the widget it is called on, hence root is put in by hand.
    std::vector<QWidget*> widgets{&root};
    for (QWidget* widget : root.findChildren<QWidget*>())
        widgets.push_back(widget);
    for (QWidget* widget : widgets) {
        const QString where = QString(widget->metaObject()->className()) + " " + widget->objectName();
        tip(where, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.push_back({where, label->text(), rendered(label->text(), label->textFormat())});
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.push_back({where, button->text(), withoutMnemonics(button->text())});
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            Q_EMIT menu->aboutToShow(); // menus filled as they open
            for (QAction* action : menu->actions())
                texts.push_back({where + " item", action->text(), withoutMnemonics(action->text())});
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel& model = *view->model();
            for (int row = 0; row < model.rowCount(); ++row)
                for (int column = 0; column < model.columnCount(); ++column) {
                    const QModelIndex index = model.index(row, column);
                    const QString text = index.data(Qt::DisplayRole).toString();
                    // Cell text counts as shown literally, so a name escaped for markup in the
                    // model fails the check.
                    texts.push_back({where + " cell", text, text});
                    tip(where + " cell", index.data(Qt::ToolTipRole).toString());
                }
        }
    }
    int shown = 0;
    for (const Shown& text : texts)
        for (const QString& name : names) {
            // Looks for the three spellings a name may have in the source text, for example "Pro &
            // Co <b>x</b>" as typed, with "&amp;" and "&lt;b&gt;", or with "&&". Matching the
            // escaped forms too catches a name escaped where nothing undoes it, such as "&&" in a
            // table cell.
            if (!text.raw.contains(name) && !text.raw.contains(name.toHtmlEscaped()) &&
                !text.raw.contains(QString(name).replace('&', "&&")))
                continue;
            EXPECT_TRUE(text.shown.contains(name))
                << text.where.toStdString() << " shows \"" << text.shown.toStdString() << "\" for \""
                << name.toStdString() << "\"";
            // Counts failed matches as well, since the total only proves that the names were
            // reached.
            ++shown;
        }
    return shown;
}

TEST(TypedNames, ShowAsTypedInThePickerTheSidebarTheLicencesTheKeysAndTheBundleHeader) {
    application();
    std::vector<App> apps;
    for (const QString& name : names)
        apps.push_back(localApp(name.toStdString(), {release(2, name.toStdString(), "beta")}));
    AppState state;
    state.setApps(apps);
    // Selecting the first app puts its name on the picker; with one menu item for each of the
    // three apps, that makes the minimum of four.
    state.setSelectedAppID(apps[0].id());
    state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
    RecordingClipboard clipboard;
    MainView main(MainViewModel::Inputs{.appState = state}, clipboard, UrlOpener::system());
    main.show();
    // The picker's name and its menu's items.
    EXPECT_GE(expectShownAsTyped(main), 4);

    ServiceSession session;
    const Uuid appID = session.addApp();
    for (const QString& name : names) {
        // The identifier is built from the name's length, which differs for the three names: p17,
        // p15 and p14. A further name of an equal length would repeat an identifier.
        const ProductResponse product = session.client->createProduct(
            {.name = name.toStdString(), .identifier = "p" + std::to_string(name.size()), .deviceLimit = 1},
            appID);
        session.client->issueLicense({.customerEmail = "ann@example.com", .neverExpires = true}, appID,
                                     product.id);
    }
    TaskRunner calls;
    auto licences = std::make_shared<LicensesViewModel>(
        std::make_shared<LicensesController>(session.client, appID), blockingRunner(calls));
    LicensesView licencesView(licences);
    licencesView.show();
    licences->load();
    // The names can only be counted once loading has ended and all three licences have arrived.
    // Three filter entries and three Product cells then give the minimum of six.
    ASSERT_TRUE(processEventsUntil([&] { return !licences->busy() && licences->licenses().size() == 3; }));
    // The product filter's menu and the table's Product column.
    EXPECT_GE(expectShownAsTyped(licencesView), 6);

    APIKeysController keys(session.client);
    for (const QString& name : names)
        keys.create(name.toStdString(), APIKeyScope::release);
    APIKeysSettingsView keysView(keys);
    keysView.show();
    // Waits until the controller holds all three keys, as the view is expected to show each name
    // at least once.
    ASSERT_TRUE(processEventsUntil([&] { return keys.keys().size() == 3; }));
    EXPECT_GE(expectShownAsTyped(keysView), 3);

    for (const QString& name : names) {
        // The header is owned here and inspected without being shown. The path and identifier
        // contain none of the names, so the exact count of one can come only from the bundle's
        // name.
        std::unique_ptr<QWidget> header(onboarding::bundleHeader(BundleInfo{
            .url = Url::fromFilePath("/tmp/A.app", true), .name = name.toStdString(), .identifier = "a.b"}));
        EXPECT_EQ(expectShownAsTyped(*header), 1);
    }
    // Runs while the session, controllers and views above are still alive, before the end of the
    // test destroys them.
    drainBackgroundWork();
}

} // namespace
} // namespace tarvo
