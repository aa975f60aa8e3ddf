#pragma once

// The card look of the panes: a full-width dark card with a thin outline, titled sections above
// cards, the engraved divider between sections, and the header strip of settings panes.

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

class QHBoxLayout;

namespace tarvo {

/// Foreground levels of text on the dark cards.
QColor secondaryText();
QColor tertiaryText();

/// A two-point engraved line: a dark line over a lighter one.
class CrackDivider : public QWidget {
public:
    explicit CrackDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Any content on a card: full width, 10 points of padding, corner radius 8; content centred.
class BoxBackground : public QWidget {
public:
    explicit BoxBackground(QWidget* content, QWidget* parent = nullptr);
    /// The card's own column, for callers that stack several items on it.
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

/// The small upper-case title above a card, inset to line up with the card's content.
QLabel* sectionTitle(const QString& title, QWidget* parent = nullptr);

/// A titled card section: the title (and an optional accessory at the right end of the title
/// row) above a card that starts with the optional description (Markdown) and a divider.
class CustomBox : public QWidget {
public:
    CustomBox(const QString& title, const std::optional<QString>& description, QWidget* content,
              QWidget* trailing = nullptr, QWidget* parent = nullptr);
};

/// The band at the top of a page or window: a row inset like the cards below, over a divider.
/// The caller fills `row` with the title and the controls.
struct HeaderBand {
    QWidget* widget;
    QHBoxLayout* row;
};
HeaderBand headerBand();

/// The header strip of a settings-like pane: the title, optional controls, a faint symbol at the
/// right end, and a divider below.
class SettingsHeader : public QWidget {
public:
    SettingsHeader(const QString& title, const QString& systemImage, QWidget* trailing = nullptr,
                   QWidget* parent = nullptr);
};

/// Lays out `box` (a widget without a layout yet) as a titled section: the title row (with
/// `trailing` at its right end, when given) above a card that begins with the optional
/// description and a divider. Returns the card, for the caller's content.
BoxBackground* titledCard(QWidget* box, const QString& title, const std::optional<QString>& description,
                          QWidget* trailing = nullptr);

/// A description text inside a card: selectable, secondary, wrapping onto every line it needs.
QLabel* descriptionLabel(const QString& text, QWidget* parent = nullptr);
/// The same for a description written in Markdown, as the boxes' descriptions are: rendered, its
/// links clickable (the page that shows the box routes `linkActivated`).
QLabel* markdownDescription(const QString& markdown, QWidget* parent = nullptr);
/// The object name of a box's description label, for a page that rewrites it.
inline constexpr const char* boxDescriptionName = "boxDescription";

} // namespace tarvo
