#include "TarvoApp/MainView/SidebarView.hpp"

#include "TarvoApp/MainView/AppPicker.hpp"
#include "TarvoApp/MainView/ContextMenus.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <map>
#include <mutex>
#include <utility>

namespace tarvo {

namespace {

/// A release's channel on a capsule of the tint colour; on the selected row, whose fill is that
/// colour, the selected text's colour on a lighter capsule.
void styleChannelBadge(QLabel* badge, bool selected, const QPalette& palette) {
    const QColor tint =
        selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Highlight);
    badge->setStyleSheet(QString("QLabel { color: %1; background: rgba(%2, %3, %4, %5); border-radius: 7px;"
                                 " padding: 2px 6px; font-size: 9pt; font-weight: 500; }")
                             .arg(tint.name())
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(selected ? 0.25 : 0.15));
}

QLabel* channelBadge(const QString& channel, const QPalette& palette) {
    QLabel* badge = typedLabel(channel);
    badge->setObjectName("channelBadge");
    styleChannelBadge(badge, false, palette);
    return badge;
}

SidebarView* sidebarAround(const QWidget* widget);

/// A control shown in a sidebar row (the app picker, a section's "+" button), to a screen reader:
/// a child of its row, as the row names it among its own, and pressed by its action.
class RowControlInterface : public QAccessibleWidget {
public:
    RowControlInterface(QWidget* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}

    QAccessibleInterface* parent() const override {
        SidebarView* sidebar = sidebarAround(widget());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
        if (list)
            for (int i = 0; i < sidebar->count(); ++i)
                if (QWidget* shown = sidebar->itemWidget(sidebar->item(i));
                    shown && (shown == widget() || shown->isAncestorOf(widget())))
                    return list->child(i);
        return QAccessibleWidget::parent();
    }
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (role() == QAccessible::ButtonMenu)
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != pressAction() && action != showMenuAction())
            return QAccessibleWidget::doAction(action);
        if (auto* picker = qobject_cast<AppPicker*>(widget()))
            picker->openMenu();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget()))
            button->click();
    }
};

/// One row of the sidebar. The list view reads its rows to a screen reader but never the widgets
/// drawn in them, so a row hands on the controls its widget holds: the app picker, a section's
/// "+" button.
class RowInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowInterface(SidebarView* view, int row) : view_(view), row_(row), generation_(view->generation()) {}

    bool isValid() const override {
        return view_ && view_->generation() == generation_ && row_ < view_->count();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    int childCount() const override { return static_cast<int>(controls().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> shown = controls();
        return index >= 0 && index < static_cast<int>(shown.size())
                   ? QAccessible::queryAccessibleInterface(shown[static_cast<std::size_t>(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QWidget*> shown = controls();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (child && child->object() == shown[i])
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* control : controls())
            if (QRect(control->mapToGlobal(QPoint(0, 0)), control->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(control);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        const QVariant named = item()->data(Qt::AccessibleTextRole);
        return named.isValid() ? named.toString() : item()->text();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect shown = view_->visualItemRect(item());
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        const bool selectable = item()->flags() & Qt::ItemIsSelectable;
        state.selectable = selectable;
        state.focusable = selectable;
        state.selected = item()->isSelected();
        state.focused = selectable && view_->hasFocus() && view_->currentItem() == item();
        state.invisible = !view_->viewport()->rect().intersects(view_->visualItemRect(item()));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        return isValid() && (item()->flags() & Qt::ItemIsSelectable) ? QStringList{pressAction()}
                                                                     : QStringList{};
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid() && (item()->flags() & Qt::ItemIsSelectable))
            view_->setCurrentItem(item());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QListWidgetItem* item() const { return view_->item(row_); }
    /// The Tab stops of the row's widget, in their order.
    std::vector<QWidget*> controls() const {
        std::vector<QWidget*> found;
        QWidget* shown = isValid() ? view_->itemWidget(item()) : nullptr;
        if (!shown)
            return found;
        if (shown->focusPolicy() & Qt::TabFocus)
            found.push_back(shown);
        for (QWidget* inside : shown->findChildren<QWidget*>())
            if ((inside->focusPolicy() & Qt::TabFocus) && inside->window() == shown->window())
                found.push_back(inside);
        return found;
    }

    QPointer<SidebarView> view_;
    int row_;
    int generation_;
};

/// The sidebar to a screen reader: a list of its rows, as the view reports its focus and
/// selection by row.
class SidebarInterface : public QAccessibleWidget {
public:
    explicit SidebarInterface(SidebarView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~SidebarInterface() override { forget(); }

    int childCount() const override { return view()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= view()->count())
            return nullptr;
        if (generation_ != view()->generation()) {
            forget();
            generation_ = view()->generation();
        }
        auto found = rows_.find(index);
        if (found == rows_.end()) {
            QAccessibleInterface* row = new RowInterface(view(), index);
            found = rows_.emplace(index, QAccessible::registerAccessibleInterface(row)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : rows_)
            if (QAccessible::accessibleInterface(id) == child && generation_ == view()->generation())
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint inside = view()->viewport()->mapFromGlobal(QPoint(x, y));
        QListWidgetItem* hit = view()->itemAt(inside);
        return hit ? child(view()->row(hit)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (QWidget* focused = QApplication::focusWidget();
            focused && focused != view() && view()->isAncestorOf(focused))
            return QAccessible::queryAccessibleInterface(focused);
        return view()->hasFocus() && view()->currentRow() >= 0 ? child(view()->currentRow()) : nullptr;
    }

private:
    SidebarView* view() const { return static_cast<SidebarView*>(widget()); }
    void forget() const {
        for (const auto& [index, id] : rows_)
            QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    mutable std::map<int, QAccessible::Id> rows_;
    mutable int generation_ = 0;
};

/// The sidebar a widget is shown in, or null.
SidebarView* sidebarAround(const QWidget* widget) {
    for (QWidget* above = widget ? widget->parentWidget() : nullptr; above; above = above->parentWidget())
        if (auto* sidebar = dynamic_cast<SidebarView*>(above))
            return sidebar;
    return nullptr;
}

/// Widgets are asked for their interface as they are made (naming one does it), so a row's
/// controls are made inside the sidebar's viewport for this to know them.
QAccessibleInterface* sidebarInterfaces(const QString&, QObject* object) {
    if (auto* sidebar = dynamic_cast<SidebarView*>(object))
        return new SidebarInterface(sidebar);
    if (auto* picker = qobject_cast<AppPicker*>(object))
        return new RowControlInterface(picker, QAccessible::ButtonMenu);
    if (auto* button = qobject_cast<QAbstractButton*>(object); button && sidebarAround(button))
        return new RowControlInterface(button, QAccessible::Button);
    return nullptr;
}

} // namespace

SidebarView::SidebarView(MainViewModel& model, Clipboard& clipboard, UrlOpener& opener, QWidget* parent)
    : QListWidget(parent), model_(model), clipboard_(clipboard), opener_(opener) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(sidebarInterfaces); });
    setObjectName("sidebar");
    setAccessibleName("Sidebar");
    // The style marks a focused list by its selection alone, which looks the same unfocused.
    showFocusRing(this, 4);
    setMinimumWidth(230);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (rebuilding_)
            return;
        if (!isDestination(row)) {
            // The picker, a header or a placeholder took the current row (the picker does when it
            // is clicked or focused): the open destination stays marked.
            markDestination();
            return;
        }
        model_.navigate(*rows_[row].item);
    });
    connect(this, &QWidget::customContextMenuRequested, this, &SidebarView::showContextMenu);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        for (int i = 0; i < count(); ++i)
            if (QWidget* shown = itemWidget(item(i)))
                if (auto* badge = shown->findChild<QLabel*>("channelBadge"))
                    styleChannelBadge(badge, item(i)->isSelected(), palette());
    });
    rebuild();
}

void SidebarView::rebuild() {
    rebuilding_ = true;
    ++generation_;
    const int scrolled = verticalScrollBar()->value();
    // The picker is made anew; a keyboard user who had it (or its menu) keeps it.
    bool pickerFocused = false;
    for (const AppPicker* old : findChildren<AppPicker*>())
        pickerFocused = pickerFocused || old->hasFocus() || old->menu()->isVisible();
    clear();
    rows_.clear();
    auto* pickerItem = new QListWidgetItem(this);
    pickerItem->setFlags(Qt::ItemIsEnabled);
    auto* picker = new AppPicker(
        model_.appState().apps(), model_.selectedApp(), [this](const App& app) { model_.selectApp(app); },
        [this] { model_.newApp(); }, viewport());
    pickerItem->setSizeHint(QSize(0, 50));
    // The list reads its rows, not the widgets shown in them, to a screen reader: each row is
    // named after what it shows.
    pickerItem->setData(Qt::AccessibleTextRole, picker->accessibleName());
    setItemWidget(pickerItem, picker);
    if (pickerFocused)
        picker->setFocus();
    rows_.push_back({});

    for (const SidebarSection& section : model_.sections()) {
        addHeader(section);
        for (const SidebarRow& row : section.rows)
            addRow(row);
    }
    markDestination();
    verticalScrollBar()->setValue(scrolled);
    rebuilding_ = false;
}

bool SidebarView::isDestination(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].item.has_value();
}

void SidebarView::markDestination() {
    const bool rebuilding = std::exchange(rebuilding_, true);
    const auto& destination = model_.appState().navigationItem();
    int marked = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (destination && rows_[i].item == destination)
            marked = static_cast<int>(i);
    if (marked < 0) {
        setCurrentRow(-1);
        clearSelection();
    } else {
        setCurrentRow(marked, QItemSelectionModel::ClearAndSelect);
    }
    rebuilding_ = rebuilding;
}

QModelIndex SidebarView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The arrows go from row to row: the picker, the headers and the placeholders are passed over.
    const bool backwards =
        action == MoveUp || action == MovePrevious || action == MovePageUp || action == MoveEnd;
    const int landed = QListWidget::moveCursor(action, modifiers).row();
    auto walk = [this](int row, int step) {
        while (row >= 0 && row < count() && !isDestination(row))
            row += step;
        return isDestination(row) ? row : -1;
    };
    int row = walk(landed, backwards ? -1 : 1);
    // A single step that finds nothing further stays; a jump takes the nearest row the other way.
    if (row < 0 && action != MoveUp && action != MoveDown && action != MovePrevious && action != MoveNext)
        row = walk(landed, backwards ? 1 : -1);
    return row < 0 ? currentIndex() : model()->index(row, 0, rootIndex());
}

void SidebarView::addHeader(const SidebarSection& section) {
    auto* item = new QListWidgetItem(this);
    item->setFlags(Qt::ItemIsEnabled);
    auto* header = new QWidget(viewport());
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(6, 10, 6, 0);
    QLabel* title = sectionTitle(QString::fromStdString(section.title));
    layout->addWidget(title);
    layout->addStretch();
    if (section.action != SidebarSection::Action::none) {
        QToolButton* button = symbolButton("plus", QString::fromStdString(section.actionTitle), header);
        const bool product = section.action == SidebarSection::Action::newProduct;
        button->setObjectName(product ? "newProduct" : "newRelease");
        connect(button, &QToolButton::clicked, this, [this, product] {
            if (product)
                model_.newProduct();
            else
                model_.newRelease();
        });
        layout->addWidget(button);
    }
    item->setSizeHint(QSize(0, 34));
    item->setData(Qt::AccessibleTextRole, QString::fromStdString(section.title));
    setItemWidget(item, header);
    rows_.push_back({});
}

void SidebarView::addRow(const SidebarRow& row) {
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(QSize(0, 26));
    rows_.push_back({row.item, row.product, row.release});
    // A row without a symbol keeps the symbol's room, so that every row's text starts at the
    // same place.
    const QIcon icon =
        row.systemImage.empty() ? blankIcon() : Symbols::icon(QString::fromStdString(row.systemImage));
    if (row.isPlaceholder()) {
        item->setText(QString::fromStdString(row.title));
        item->setIcon(icon);
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(secondaryText());
        return;
    }
    if (!row.badge) {
        item->setIcon(icon);
        item->setText(QString::fromStdString(row.title));
        return;
    }
    // The text stays on the item too, for lookups and accessibility; the widget draws it.
    item->setData(Qt::AccessibleTextRole, QString::fromStdString(row.title));
    item->setData(Qt::UserRole, QString::fromStdString(row.title));
    auto* label = new QWidget;
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(textIndent(), 0, 6, 0);
    layout->addWidget(typedLabel(QString::fromStdString(row.title)));
    layout->addWidget(channelBadge(QString::fromStdString(*row.badge), palette()));
    layout->addStretch();
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setItemWidget(item, label);
}

QSize SidebarView::symbolSize() const {
    if (iconSize().isValid())
        return iconSize();
    const int side = style()->pixelMetric(QStyle::PM_ListViewIconSize, nullptr, this);
    return {side, side};
}

QIcon SidebarView::blankIcon() const {
    QPixmap blank(symbolSize());
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

int SidebarView::textIndent() const {
    // Where the item views put a row's text: the symbol inside a text margin on each side,
    // after a margin at the leading edge.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return margin + symbolSize().width() + 2 * margin;
}

QListWidgetItem* SidebarView::rowTitled(const QString& title) const {
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* candidate = item(i);
        if (candidate->text() == title || candidate->data(Qt::UserRole).toString() == title)
            return candidate;
    }
    return nullptr;
}

std::vector<ContextMenuItem> SidebarView::contextMenuOf(QListWidgetItem* item) const {
    const int index = item ? row(item) : -1;
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return {};
    if (rows_[index].product)
        return productContextMenu(*rows_[index].product);
    if (rows_[index].release)
        return releaseContextMenu(*rows_[index].release);
    return {};
}

void SidebarView::focusInEvent(QFocusEvent* event) {
    // Taking the focus makes a row current when none is: that is no choice of the user's, and
    // the destination stays as it is.
    const bool rebuilding = std::exchange(rebuilding_, true);
    QListWidget::focusInEvent(event);
    rebuilding_ = rebuilding;
    markDestination();
}

bool SidebarView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::MouseButtons involved = mouse->buttons() | mouse->button();
        if (involved != Qt::NoButton && !(involved & Qt::LeftButton))
            return true; // taken here, so the list neither selects nor drags; the menu still opens
        break;
    }
    default:
        break;
    }
    return QListWidget::viewportEvent(event);
}

void SidebarView::showContextMenu(const QPoint& position) {
    std::vector<ContextMenuItem> entries = contextMenuOf(itemAt(position));
    if (entries.empty())
        return;
    QMenu menu(this);
    for (const ContextMenuItem& entry : entries) {
        QAction* action = menu.addAction(Symbols::icon(entry.systemImage), actionTitle(entry.title));
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [this, entry] { perform(entry, clipboard_, opener_); });
    }
    menu.exec(viewport()->mapToGlobal(position));
}

} // namespace tarvo
