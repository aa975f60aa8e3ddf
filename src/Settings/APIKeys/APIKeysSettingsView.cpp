/*
 * Draws the API keys page and opens its dialogs from the model's state. User actions call the
 * model, which notifies; refresh() then chooses the stacked page, fills the table, shows an error
 * and lets presentSheets() open the sheet or confirmation that the state asks for. Dialogs report
 * back to the model when they finish, which leads to another refresh. The pointers to open dialogs
 * act as guards, since refresh() can run many times while one is showing. The page's own calls and
 * key creation use separate runners, so hiding the page cancels only the former.
 */
#include "Settings/APIKeys/APIKeysSettingsView.hpp"

#include "Settings/APIKeys/APIKeyTokenSheet.hpp"
#include "Settings/APIKeys/CreateAPIKeySheet.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

namespace tarvo {

namespace {

// The values are indexes into area_, so they must follow the order of the addWidget calls in the
// constructor.
enum Page { signedOutPage, tablePage, loadingPage, emptyPage };

// Returns a parentless block that the caller must place in a parent; `extra` is reparented into
// it.
QWidget* placeholder(const QString& message, QWidget* extra = nullptr) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setSpacing(12);
    column->setContentsMargins(0, 16, 0, 16);
    auto* label = new QLabel(message);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(secondary);
    column->addWidget(label, 0, Qt::AlignHCenter);
    if (extra)
        column->addWidget(extra, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return block;
}

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

} // namespace

APIKeysSettingsView::APIKeysSettingsView(APIKeysControllerProtocol& controller, QWidget* parent)
    : QWidget(parent), model_(controller,
                              [this](std::function<void()> work, std::function<void()> done) {
                                  // The wrapper calls refresh() after `done`, which is why the
                                  // model can pass empty `done` callbacks and still have results
                                  // shown. calls_ is used only when a call is started, not while
                                  // model_ is being constructed.
                                  blockingRunner(calls_)(std::move(work), [this, done = std::move(done)] {
                                      done();
                                      refresh();
                                  });
                              }),
      alert_(new ErrorAlert(this)) {
    setObjectName("apiKeysPage");

    area_ = new QStackedWidget;
    auto* tryAgain = new HeaderHoverTextButton("Try Again");
    tryAgain->setObjectName("tryAgain");
    connect(tryAgain, &QPushButton::clicked, this, [this] { model_.fetch(); });
    area_->addWidget(placeholder("Sign in to Tarvo to manage API keys.", tryAgain));

    table_ = new QTableWidget(0, 4);
    table_->setObjectName("keyTable");
    table_->setAccessibleName("API Keys");
    // The style marks a focused table by its selection alone, which looks the same unfocused.
    showFocusRing(table_, 4);
    table_->setHorizontalHeaderLabels({"Name", "Scope", "Last used", ""});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(false);
    table_->setShowGrid(false);
    // Tab leaves the table (through its trash buttons) rather than walking its cells.
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
    table_->setColumnWidth(3, 24);
    table_->setMinimumHeight(140);
    table_->setMaximumHeight(200);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &APIKeysSettingsView::openMenu);
    area_->addWidget(table_);

    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 20, 0, 20);
    auto* progress = new QProgressBar;
    // An equal minimum and maximum of 0 make the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    loadingColumn->addWidget(progress);
    area_->addWidget(loading);
    area_->addWidget(placeholder("No API keys yet."));

    newKey_ = new HeaderHoverButton("plus", "New Key");
    newKey_->setObjectName("newKey");
    newKey_->setToolTip("New API Key");
    connect(newKey_, &QPushButton::clicked, this, [this] { model_.newKey(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CustomBox(
        "API Keys", QString("Create keys so CI and scripts can authenticate with Tarvo."), area_, newKey_));
    // The key area is as tall as what it shows now: a short message does not keep the table's
    // height, which would make the window scroll with nothing to see.
    auto fitShown = [this](int shown) {
        // A stacked layout sizes itself for its largest page; Ignored keeps the size hint of a
        // hidden page out of that.
        for (int i = 0; i < area_->count(); ++i)
            area_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                            i == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        area_->updateGeometry();
    };
    connect(area_, &QStackedWidget::currentChanged, this, fitShown);
    // The first addWidget made page 0 current before the connection existed, so the policies are
    // set once by hand.
    fitShown(area_->currentIndex());

    model_.changed = [this] { refresh(); };
    // Dismissing the alert clears the controller's error; left in place, the next refresh() would
    // present it again.
    connect(alert_, &ErrorAlert::changed, this, [this] {
        if (!alert_->isPresented() && model_.controller().error())
            model_.controller().setError(nullptr);
    });
    refresh();
}

APIKeysSettingsView::~APIKeysSettingsView() {
    // The callback captures this view, so it is cut before the members and child widgets go.
    model_.changed = nullptr;
    // What still runs is not waited for (a keychain or service that does not answer would hold
    // the window); the controller it works on outlives every window.
    calls_.cancel();
    creations_.cancel();
}

void APIKeysSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show event reloads the list, so keys changed elsewhere can appear when the page comes
    // back.
    model_.fetch();
}

void APIKeysSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only calls_ is cancelled: a key creation under way in creations_ can still deliver its
    // one-time token.
    calls_.cancel();
}

void APIKeysSettingsView::refresh() {
    switch (model_.keyArea()) {
    case APIKeysPageModel::KeyArea::signedOut:
        area_->setCurrentIndex(signedOutPage);
        break;
    case APIKeysPageModel::KeyArea::table:
        fillTable();
        area_->setCurrentIndex(tablePage);
        break;
    case APIKeysPageModel::KeyArea::loading:
        area_->setCurrentIndex(loadingPage);
        break;
    case APIKeysPageModel::KeyArea::empty:
        area_->setCurrentIndex(emptyPage);
        break;
    }
    newKey_->setEnabled(model_.newKeyEnabled());
    // An alert already open is left alone; its closing clears the error through the handler set in
    // the constructor.
    if (const std::exception_ptr& error = model_.controller().error(); error && !alert_->isPresented())
        alert_->present(error);
    presentSheets();
}

void APIKeysSettingsView::fillTable() {
    const auto& keys = model_.controller().keys();
    // Rebuilt only when the list changed, so a reload keeps the selection and the cells.
    if (keys == shownKeys_)
        return;
    shownKeys_ = keys;
    const auto now = std::chrono::system_clock::now();
    // Surplus rows go with their items and buttons; setItem and setCellWidget below replace what
    // the remaining rows held.
    table_->setRowCount(static_cast<int>(keys.size()));
    QWidget* previous = table_;
    for (int row = 0; row < static_cast<int>(keys.size()); ++row) {
        const APIKey& key = keys[static_cast<std::size_t>(row)];
        auto* name = new QTableWidgetItem(QString::fromStdString(key.name));
        // openMenu() reads the id back from here, so a row is tied to its key by identity and not
        // by its position in a list that may have been reloaded.
        name->setData(Qt::UserRole, QString::fromStdString(key.id.toString()));
        table_->setItem(row, 0, name);
        table_->setItem(row, 1, new QTableWidgetItem(text(displayName(key.scope()))));
        auto* used = new QTableWidgetItem(QString::fromStdString(APIKeysPageModel::lastUsedText(key, now)));
        used->setForeground(secondaryText());
        table_->setItem(row, 2, used);
        QToolButton* trash = symbolButton("trash", "Delete key");
        trash->setObjectName("deleteKey");
        trash->setAccessibleName("Delete " + QString::fromStdString(key.name));
        // Captures a copy of the key, because the controller's list can change while the button
        // exists.
        connect(trash, &QToolButton::clicked, this, [this, key] { model_.requestDelete(key); });
        table_->setCellWidget(row, 3, trash);
        // The buttons follow the table in the Tab order, row by row, before what comes after it.
        QWidget::setTabOrder(previous, trash);
        previous = trash;
    }
}

void APIKeysSettingsView::openMenu(const QPoint& position) {
    std::vector<Uuid> rows;
    // `position` is in viewport coordinates, as indexAt() expects; the menu's exec() below needs
    // it mapped to the screen.
    const QModelIndex clicked = table_->indexAt(position);
    auto idAt = [this](int row) -> std::optional<Uuid> {
        QTableWidgetItem* item = table_->item(row, 0);
        return item ? Uuid::parse(item->data(Qt::UserRole).toString().toStdString()) : std::nullopt;
    };
    if (clicked.isValid()) {
        // A click on an unselected row concerns that row alone: with rows 0 and 2 selected, a
        // click on row 1 yields only the id of row 1.
        const bool selected = table_->selectionModel()->isRowSelected(clicked.row(), {});
        if (selected) {
            for (const QModelIndex& index : table_->selectionModel()->selectedRows())
                if (auto id = idAt(index.row()))
                    rows.push_back(*id);
        } else if (auto id = idAt(clicked.row())) {
            rows.push_back(*id);
        }
    }
    // A click below the last row leaves `rows` empty, so there is no key and no menu opens.
    std::optional<APIKey> key = model_.menuKey(rows);
    if (!key)
        return;
    QMenu menu(this);
    connect(menu.addAction("Delete"), &QAction::triggered, this, [this, key] { model_.requestDelete(*key); });
    menu.exec(table_->viewport()->mapToGlobal(position));
}

// Opens what the model's state asks for and is not open yet, so repeated calls open nothing twice.
// open() returns at once; the rest of each sheet's flow runs in its finished handler.
void APIKeysSettingsView::presentSheets() {
    if (model_.isCreating() && !createSheet_) {
        sheetModel_ = std::make_shared<CreateAPIKeyModel>(
            model_.controller(),
            [this](std::function<void()> work, std::function<void()> done) {
                blockingRunner(creations_)(std::move(work), std::move(done));
            },
            [this](CreatedAPIKey created) { model_.keyCreated(std::move(created)); },
            [this] {
                // The user may have closed the sheet before the creation finished, which leaves
                // nothing to close.
                if (createSheet_)
                    createSheet_->close();
            });
        createSheet_ = new CreateAPIKeySheet(sheetModel_, this);
        createSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(createSheet_, &QDialog::finished, this, [this] {
            // Gone for the page now, although Qt deletes it a moment later.
            createSheet_ = nullptr;
            sheetModel_.reset();
            // Has to follow the clearing of createSheet_: it notifies, and the nested
            // presentSheets() opens the token sheet only when no creation sheet is recorded.
            model_.creationSheetClosed();
        });
        createSheet_->open();
    }
    if (model_.revealedKey() && !tokenSheet_ && !createSheet_) {
        // The key comes from an optional in the model, which tokenSheetClosed() empties only after
        // the sheet has finished.
        tokenSheet_ = new APIKeyTokenSheet(*model_.revealedKey(), this);
        tokenSheet_->setAttribute(Qt::WA_DeleteOnClose);
        connect(tokenSheet_, &QDialog::finished, this, [this] {
            tokenSheet_ = nullptr;
            model_.tokenSheetClosed();
        });
        tokenSheet_->open();
    }
    if (auto confirmation = model_.confirmation(); confirmation && !confirmation_) {
        confirmation_ = openConfirmation({.title = QString::fromStdString(confirmation->title),
                                          .message = QString::fromStdString(confirmation->message),
                                          .action = QString::fromStdString(confirmation->deleteButton)},
                                         "deleteConfirmation", this, [this](bool confirmed) {
                                             // While this pointer is set, no later deletion could
                                             // ask for confirmation. Either answer empties
                                             // keyToDelete_, so the refresh that follows does not
                                             // reopen the question.
                                             confirmation_ = nullptr;
                                             if (confirmed)
                                                 model_.confirmDelete();
                                             else
                                                 model_.cancelDelete();
                                         });
    }
}

} // namespace tarvo
