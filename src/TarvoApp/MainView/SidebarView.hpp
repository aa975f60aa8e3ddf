#pragma once

// The sidebar column: the app picker, then the selected app's sections as the model lists them.
// Choosing a row sets the main window's destination; the product and release rows carry their
// context menus.

#include "TarvoApp/MainView/ContextMenus.hpp"
#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QListWidget>

#include <vector>

namespace tarvo {

class SidebarView : public QListWidget {
public:
    SidebarView(MainViewModel& model, Clipboard& clipboard, UrlOpener& opener, QWidget* parent = nullptr);
    /// Lists everything anew from the model.
    void rebuild();
    /// The row whose title is `title` (the first one), or null.
    QListWidgetItem* rowTitled(const QString& title) const;
    /// The context menu a row would show, empty for rows without one.
    std::vector<ContextMenuItem> contextMenuOf(QListWidgetItem* item) const;
    /// Counts the rebuilds: what a screen reader was told about a row holds until the next one.
    int generation() const { return generation_; }

protected:
    /// Only the primary button chooses a row: a right click (for the context menu) or a middle
    /// click leaves the destination, and with it the open page and its unsaved edits, alone.
    bool viewportEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct RowData {
        std::optional<NavigationItem> item;
        std::optional<Product> product;
        std::optional<Release> release;
    };
    /// Whether `row` leads somewhere (neither the picker, a header nor a placeholder).
    bool isDestination(int row) const;
    /// Marks the row of the open destination, or none.
    void markDestination();
    /// The size the rows' symbols are drawn at.
    QSize symbolSize() const;
    /// The room of a symbol, for rows that have none.
    QIcon blankIcon() const;
    /// Where the text of a row with a symbol starts.
    int textIndent() const;
    void addHeader(const SidebarSection& section);
    void addRow(const SidebarRow& row);
    void showContextMenu(const QPoint& position);

    MainViewModel& model_;
    Clipboard& clipboard_;
    UrlOpener& opener_;
    std::vector<RowData> rows_;
    bool rebuilding_ = false;
    int generation_ = 0;
};

} // namespace tarvo
