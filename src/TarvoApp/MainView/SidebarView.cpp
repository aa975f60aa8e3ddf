#include "TarvoApp/MainView/SidebarView.hpp"

#include "TarvoApp/MainView/AppPicker.hpp"
#include "TarvoApp/MainView/ContextMenus.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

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

} // namespace

SidebarView::SidebarView(MainViewModel& model, Clipboard& clipboard, UrlOpener& opener, QWidget* parent)
    : QListWidget(parent), model_(model), clipboard_(clipboard), opener_(opener) {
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
        [this] { model_.newApp(); });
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
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(6, 10, 6, 0);
    QLabel* title = sectionTitle(QString::fromStdString(section.title));
    layout->addWidget(title);
    layout->addStretch();
    if (section.action != SidebarSection::Action::none) {
        QToolButton* button = symbolButton("plus", QString::fromStdString(section.actionTitle));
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
