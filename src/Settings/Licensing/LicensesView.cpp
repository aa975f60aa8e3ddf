/*
 * Shows the licences as a filterable table beside an inspector, and passes what the user does to
 * the view model. Control runs in a loop: typing, menu choices, row selection and revoke requests
 * call the model, and its `changed` callback runs refresh(), which brings the widgets in line with
 * the model. While refresh() works on the table, `syncing_` keeps the resulting selection signals
 * from going back to the model as user choices. The table model holds a copy of the rows and takes
 * its texts from the shared presentation functions. Column widths are worked out again after each
 * refresh and whenever the table's viewport is resized.
 */
#include "Settings/Licensing/LicensesView.hpp"

#include "Settings/Licensing/LicenseDetailPane.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

QString fromStd(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Both the measuring in badgeWidth() and the painting in BadgeDelegate use this font; if they
// differed, a badge would be cut or too wide for its word.
QFont badgeFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    return font;
}

/// The width of a Status cell's badge for `text`.
int badgeWidth(const QString& text, const QFont& base) {
    // The fixed 24 is room around the word: a text 40 wide makes a badge 64 wide, and
    // layOutColumns() adds badgeMargin for a column of at least 72.
    return QFontMetrics(badgeFont(base)).horizontalAdvance(text) + 24;
}

/// Room beside a badge in its cell.
constexpr int badgeMargin = 8;

/// Draws the Status cells as badges.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        // The base class draws the background and the selection. The model gives Status cells no
        // display text, so no word shows beneath the badge.
        QStyledItemDelegate::paint(painter, plain, index);
        const QVariant look = index.data(LicensesTableModel::badgeRole);
        if (!look.isValid())
            return;
        // The list is the pair that LicensesTableModel::data() packs for badgeRole: the word, then
        // the colour's enumerator as a decimal number. Both ends must change together.
        const QStringList parts = look.toStringList();
        QRect area = option.rect;
        // The area starts at the cell's left edge and is only as wide as the badge, so badges line
        // up on the left although StatusBadge::paint() centres within its area.
        area.setWidth(std::min(badgeWidth(parts[0], option.font), option.rect.width()));
        // Never into the next column, however narrow this one is.
        painter->save();
        painter->setClipRect(option.rect);
        StatusBadge::paint(*painter, area, {parts[0], static_cast<BadgeColor>(parts[1].toInt())},
                           badgeFont(option.font));
        painter->restore();
    }
};

QToolButton* menuButton(const QString& objectName, const QString& symbol) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(Symbols::icon(symbol));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // setMenu() does not take ownership, so the button is made the menu's parent and deletes it.
    // The menu starts empty; the view fills it each time it is about to open.
    button->setMenu(new QMenu(button));
    button->setFocusPolicy(Qt::StrongFocus);
    showFocusRing(button, 4);
    return button;
}

} // namespace

void LicensesTableModel::setRows(std::vector<License> rows) {
    // A reset drops the selection and the scroll position, so equal rows leave the table
    // untouched. refresh() can therefore call this on every change of the model.
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Gives -1 when the licence is not among the rows, for instance when a filter hides it; refresh()
// then shows no selection.
int LicensesTableModel::rowOf(const Uuid& id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return int(i);
    return -1;
}

int LicensesTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table has children only under the invalid root index; a valid parent is a cell and
    // has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

int LicensesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns);
}

QVariant LicensesTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const License& license = rows_[std::size_t(index.row())];
    // The id is given for any column, so a selected or clicked cell leads back to its licence by
    // parsing this text, without relying on a row number that the next reset may change.
    if (role == idRole)
        return QString::fromStdString(license.id.toString());
    if (role == badgeRole && index.column() == status) {
        const StatusBadgeLook look = statusBadge(license.displayStatus());
        // A string list fits in a QVariant without registering a type of its own; BadgeDelegate
        // takes it apart again.
        return QStringList{look.text, QString::number(int(look.color))};
    }
    // The badge is painted rather than written as text, so a screen reader gets its word from
    // here.
    if (role == Qt::AccessibleTextRole && index.column() == status)
        return statusBadge(license.displayStatus()).text;
    // The columns that give way, product and customer, show their whole text on hover.
    if (role == Qt::ToolTipRole && index.column() == customer)
        return plainToolTip(customerText(license));
    if (role == Qt::ToolTipRole && index.column() == product)
        return plainToolTip(QString::fromStdString(license.product.name));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case customer:
        return customerText(license);
    case product:
        return QString::fromStdString(license.product.name);
    case devices:
        return devicesText(license);
    case expires:
        // The time is read on each call, so a repaint can turn a date into "Expired" without new
        // rows.
        return expiryText(license, std::chrono::system_clock::now());
    case created:
        return dateText(license.createdAt);
    // Status ends here: its word reaches the screen through badgeRole alone.
    default:
        return {};
    }
}

QVariant LicensesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles are picked by column number, so they must stay in the order of the column
    // constants.
    static const char* titles[] = {"Customer", "Status", "Product", "Devices", "Expires", "Created"};
    return section >= 0 && section < columns ? QString(titles[section]) : QVariant();
}

LicensesView::LicensesView(std::shared_ptr<LicensesViewModel> model, Clipboard& clipboard, Clock& clock,
                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)), clipboard_(clipboard), clock_(clock),
      alert_(new ErrorAlert(this)) {
    setObjectName("licensesView");
    setMinimumSize(720, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    search_ = new QLineEdit(QString::fromStdString(model_->searchText()));
    search_->setObjectName("search");
    search_->setPlaceholderText("Search by email");
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(260);
    // textEdited fires for the user's edits but not for setText(), so the text refresh() writes
    // does not come back to the model as a new search.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setSearchText(text.toStdString()); });
    statusMenu_ = menuButton("statusMenu", "line.3.horizontal.decrease.circle");
    // Built anew at each opening. clear() deletes the actions of the previous opening, and their
    // connections go with them, so choices do not pile up.
    connect(statusMenu_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = statusMenu_->menu();
        menu->clear();
        connect(menu->addAction("All statuses"), &QAction::triggered, this,
                [this] { model_->setStatusFilter(std::nullopt); });
        menu->addSeparator();
        for (LicenseStatusFilter filter : licenseStatusFilter::allCases)
            connect(menu->addAction(fromStd(title(filter))), &QAction::triggered, this,
                    [this, filter] { model_->setStatusFilter(filter); });
    });
    productMenu_ = menuButton("productMenu", "shippingbox");
    productMenu_->setText("Product");
    connect(productMenu_->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu* menu = productMenu_->menu();
        menu->clear();
        connect(menu->addAction("All products"), &QAction::triggered, this,
                [this] { model_->setProductFilter(std::nullopt); });
        menu->addSeparator();
        // The options are asked for at opening time, so the menu follows the licences the model
        // holds then. The id is copied into the handler because `option` is gone once the loop
        // ends, long before the user picks an entry.
        for (const ProductOption& option : model_->productOptions())
            connect(menu->addAction(actionTitle(QString::fromStdString(option.name))), &QAction::triggered,
                    this, [this, id = option.id] { model_->setProductFilter(id); });
    });
    toolbar->addWidget(search_);
    toolbar->addStretch(1);
    toolbar->addWidget(statusMenu_);
    toolbar->addWidget(productMenu_);
    layout->addLayout(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    auto* tableArea = new QWidget;
    auto* tableColumn = new QVBoxLayout(tableArea);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    spinner_ = new QProgressBar;
    spinner_->setObjectName("loading");
    // An empty range makes the bar a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setMaximumSize(160, 6);
    table_ = new QTableView;
    table_->setObjectName("licenseTable");
    table_->setAccessibleName("Licenses");
    // The style marks a focused table by its selection alone, which looks the same unfocused.
    showFocusRing(table_, 4);
    // The model has to be set before the selection handler is connected below, since setModel()
    // gives the view a new selection model. The view does not own `rows_`.
    table_->setModel(&rows_);
    // The view does not take ownership of a delegate, so the table is passed as its parent.
    table_->setItemDelegateForColumn(LicensesTableModel::status, new BadgeDelegate(table_));
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows move through the rows; Tab goes on to the inspector and the toolbar.
    table_->setTabKeyNavigation(false);
    table_->setShowGrid(false);
    table_->setSortingEnabled(false);
    // The widths follow the table's width and texts (layOutColumns): the customer's e-mail is
    // the column a reader scans, so the others give way first.
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    // Fixed stops the user from dragging the sections, while resizeSection() in layOutColumns()
    // still works.
    header->setSectionResizeMode(QHeaderView::Fixed);
    table_->viewport()->installEventFilter(this);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setFrameShape(QFrame::NoFrame);
    // The compact type of a table beside an inspector: at the window's default width every
    // title, badge, date and an ordinary address show whole with the inspector open.
    QFont compact = table_->font();
    compact.setPointSizeF(compact.pointSizeF() * 0.92);
    table_->setFont(compact);
    connect(table_, &QWidget::customContextMenuRequested, this, &LicensesView::openMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // This signal also comes from refresh() selecting or clearing a row. Without the check, a
        // licence hidden by a filter would be deselected in the model as well.
        if (syncing_)
            return;
        const QModelIndexList selected = table_->selectionModel()->selectedRows();
        if (selected.isEmpty())
            model_->select(std::nullopt);
        else
            model_->select(
                Uuid::parse(selected.front().data(LicensesTableModel::idRole).toString().toStdString()));
    });
    tableColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    tableColumn->addWidget(table_, 1);
    splitter->addWidget(tableArea);

    inspector_ = new QWidget;
    inspector_->setObjectName("inspector");
    inspector_->setMinimumWidth(280);
    inspector_->setMaximumWidth(420);
    auto* inspectorLayout = new QVBoxLayout(inspector_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->setSpacing(0);
    QToolButton* close = symbolButton("xmark", "Close");
    close->setObjectName("closeInspector");
    connect(close, &QToolButton::clicked, this, [this] { model_->closeInspector(); });
    inspectorLayout->addWidget(close, 0, Qt::AlignRight);
    inspectorColumn_ = new QVBoxLayout;
    inspectorLayout->addLayout(inspectorColumn_, 1);
    splitter->addWidget(inspector_);
    // Only the table has a stretch factor, so it takes the width gained when the window grows.
    splitter->setStretchFactor(0, 1);
    // The inspector opens at its narrowest, leaving the table the room of its columns.
    splitter->setSizes({540, 280});
    layout->addWidget(splitter, 1);

    clearOnClose(
        alert_, [this] { return model_->error() != nullptr; }, [this] { model_->clearError(); });
    model_->changed = [this] { refresh(); };
    // The first fill does not wait for a change in the model. It comes last because refresh()
    // touches widgets made throughout this constructor.
    refresh();
}

// The model is shared and may outlive the view, while its callback captures `this`; it is removed
// so that a later change does not call into a destroyed view.
LicensesView::~LicensesView() { model_->changed = nullptr; }

void LicensesView::refresh() {
    // setText() moves the cursor to the end and clears the undo history, so it is called only when
    // the model's text differs from what the field shows. While the user types the two normally
    // agree and the cursor stays put.
    if (search_->text().toStdString() != model_->searchText())
        search_->setText(QString::fromStdString(model_->searchText()));
    statusMenu_->setText(model_->statusMenuTitle());
    syncing_ = true;
    rows_.setRows(model_->rows());
    // Comes after setRows(), because the widths are measured from the new rows.
    layOutColumns();
    // The model's selection is the one that counts: a reset has dropped the table's own, so it is
    // restored from the id. If the licence has no row, only the table's highlight goes and the
    // model keeps its choice.
    const int row = model_->selectedLicenseID() ? rows_.rowOf(*model_->selectedLicenseID()) : -1;
    if (row >= 0)
        table_->selectRow(row);
    else
        table_->clearSelection();
    syncing_ = false;
    spinner_->setVisible(model_->showsSpinner());
    showInspector();
    presentIfNew(alert_, model_->error());
    presentConfirmations();
}

bool LicensesView::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is watched rather than this widget, because moving the splitter or showing a
    // vertical scroll bar changes the room for columns while the view keeps its size. The event is
    // passed on, so the table still handles it.
    if (event->type() == QEvent::Resize && watched == table_->viewport())
        layOutColumns();
    return QWidget::eventFilter(watched, event);
}

void LicensesView::layOutColumns() {
    // licenseColumnWidths() treats the first entry as the customer's, so that column must stay
    // number 0.
    std::vector<int> ideals(LicensesTableModel::columns);
    ideals[LicensesTableModel::customer] = customerColumnIdeal;
    QHeaderView* header = table_->horizontalHeader();
    ideals[LicensesTableModel::status] = header->sectionSizeHint(LicensesTableModel::status);
    // Status is measured by its badge, since a cell without display text would give a size hint
    // that leaves the badge out. Its header's hint is the starting value, so the title fits even
    // with no rows.
    for (int row = 0; row < rows_.rowCount(); ++row) {
        const QStringList look =
            rows_.index(row, LicensesTableModel::status).data(LicensesTableModel::badgeRole).toStringList();
        if (!look.isEmpty())
            ideals[LicensesTableModel::status] = std::max(ideals[LicensesTableModel::status],
                                                          badgeWidth(look[0], table_->font()) + badgeMargin);
    }
    // Covers the columns from product to the last one, which relies on customer and status coming
    // before product. Every row is measured, including those out of view, so the widths do not
    // jump while scrolling; the time taken grows with the number of rows.
    for (int column = LicensesTableModel::product; column < LicensesTableModel::columns; ++column) {
        ideals[column] = header->sectionSizeHint(column);
        for (int row = 0; row < rows_.rowCount(); ++row)
            ideals[column] =
                std::max(ideals[column], table_->sizeHintForIndex(rows_.index(row, column)).width());
    }
    const std::vector<int> widths =
        licenseColumnWidths(table_->viewport()->width(), ideals, LicensesTableModel::product);
    for (int column = 0; column < LicensesTableModel::columns; ++column)
        header->resizeSection(column, widths[column]);
}

void LicensesView::showInspector() {
    const std::optional<License> selected = model_->selectedLicense();
    inspector_->setVisible(selected.has_value());
    // The whole licence is compared, not just its id, so a changed activation rebuilds the pane
    // while an unrelated refresh keeps it and the keyboard focus inside. `inspectorShown_` tells
    // "nothing built yet" from "built for no licence"; without it the first call with no selection
    // would be skipped.
    if (inspectorShown_ && selected == shownInspector_)
        return;
    inspectorShown_ = true;
    shownInspector_ = selected;
    while (QLayoutItem* item = inspectorColumn_->takeAt(0)) {
        // A click inside the pane can lead through the model back to this function, so the old
        // pane is deleted later, not in the middle of its own signal. Deleting the layout item
        // does not delete its widget, so both are needed.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    LicenseDetailPane::Actions actions{
        [this](const License& license, const LicenseActivation& activation) {
            model_->requestRevokeActivation(license, activation);
        },
        [this](const License& license) { model_->requestRevokeLicense(license); }};
    inspectorColumn_->addWidget(new LicenseDetailPane(selected, std::move(actions), clipboard_, clock_));
}

void LicensesView::openMenu(const QPoint& position) {
    std::vector<Uuid> rows;
    // The position is in viewport coordinates, as indexAt() expects; this is also why the menu is
    // placed through the viewport and not the table, whose header would shift it.
    const QModelIndex clicked = table_->indexAt(position);
    if (clicked.isValid())
        if (auto id = Uuid::parse(clicked.data(LicensesTableModel::idRole).toString().toStdString()))
            rows.push_back(*id);
    // A click beside the rows passes an empty list. The model decides which licence the menu is
    // for, and without one no menu opens.
    std::optional<License> license = model_->menuLicense(rows);
    if (!license)
        return;
    QMenu menu(this);
    QAction* revoke = menu.addAction("Revoke License");
    revoke->setObjectName("revokeLicenseAction");
    // exec() runs its own event loop, in which the rows may be replaced. The handler holds a copy
    // of the licence, so it acts on the one the menu was opened for.
    connect(revoke, &QAction::triggered, this, [this, license] { model_->requestRevokeLicense(*license); });
    menu.exec(table_->viewport()->mapToGlobal(position));
}

QMessageBox* LicensesView::confirmation(const RevokeConfirmation& texts, const QString& objectName,
                                        std::function<void()> confirm, std::function<void()> dismiss) {
    return openConfirmation({.title = texts.title, .message = texts.message, .action = texts.button},
                            objectName, this,
                            [confirm, dismiss](bool confirmed) { confirmed ? confirm() : dismiss(); });
}

// Runs on every refresh, and a target stays set while its question is open; the check of the
// dialog pointer keeps further refreshes from opening the same question again.
void LicensesView::presentConfirmations() {
    if (model_->revokeLicenseTarget() && !licenseConfirmation_)
        licenseConfirmation_ = confirmation(
            LicensesViewModel::licenseConfirmation(), "revokeLicenseConfirmation",
            [this] { model_->confirmRevokeLicense(); }, [this] { model_->dismissRevokeLicense(); });
    // Tested apart from the licence question, with its own target and dialog, so neither holds the
    // other back.
    if (model_->revokeActivationTarget() && !activationConfirmation_)
        activationConfirmation_ = confirmation(
            LicensesViewModel::activationConfirmation(), "revokeDeviceConfirmation",
            [this] { model_->confirmRevokeActivation(); }, [this] { model_->dismissRevokeActivation(); });
}

} // namespace tarvo
