#pragma once

// The pieces that the release window and the release page are made of: the three checking rows
// with their popovers, the release notes editor, the four option cards and the size with its
// comparison badge.

#include "Models/App.hpp"
#include "Models/NotarizationAssessment.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace tarvo {

/// A system symbol at `size`, tinted when a colour is given.
QPixmap symbolPixmap(const QString& systemName, int size, const std::optional<QColor>& tint = std::nullopt);
/// A card whose content spans its full width.
class BoxBackground;
BoxBackground* fullWidthCard(QWidget* content);
/// A column of rows on a full-width card, with a divider between each two.
BoxBackground* rowsCard(const std::vector<QWidget*>& rows);
/// The colours the rows name: "green", "orange", "red", "yellow".
QColor namedColour(const std::string& name);

/// A borderless symbol button (tinted when a colour is given; the filled check mark has its own
/// colours); a click toggles a popover of 320 × 200 hanging from it. `accessibleName` says what the
/// symbol means; a ring shows while it has the focus.
class PopoverButton : public QToolButton {
public:
    PopoverButton(const QString& systemName, const std::optional<QColor>& tint, const QString& accessibleName,
                  std::function<QWidget*()> content, QWidget* parent = nullptr);
    bool isPopoverPresented() const { return popover_ && popover_->isVisible(); }
    QWidget* popover() const { return popover_; }

private:
    void toggle();

    std::function<QWidget*()> content_;
    QPointer<QFrame> popover_;
};

/// "Update Feed URL": spinner without an app; the build's URL with a check mark or a red cross.
TextRow* feedURLTextRow(const std::optional<Url>& sparkleFeedURL, const std::optional<App>& app);
/// "Public Key": the build's key with a check mark or a red cross whose popover offers the key.
TextRow* publicKeyTextRow(const std::optional<std::string>& sparklePublicEDKey, const std::string& publicKey);
/// "Notarization": spinner while assessing, then the state with its explanation.
TextRow* notarizationTextRow(const std::optional<NotarizationAssessment>& assessment);

/// The "Release Notes" card: plain Markdown source, every edit handed on at once.
class ReleaseNotesEditor : public QWidget {
public:
    ReleaseNotesEditor(const std::string& notes, std::function<void(const std::string&)> onChange,
                       QWidget* parent = nullptr);
    /// The host's text replaces the editor's, unless they are the same.
    void setNotes(const std::string& notes);
    QPlainTextEdit* editor() const { return editor_; }

private:
    QPlainTextEdit* editor_;
    std::function<void(const std::string&)> onChange_;
};

enum class ReleaseOption { beta, critical, phasedRollout, published };

/// One option's card: its title, description and switch. Object name "option.<name>".
class ReleaseOptionCard : public QWidget {
public:
    ReleaseOptionCard(ReleaseOption option, bool isOn, std::function<void(bool)> onToggle,
                      QWidget* parent = nullptr);
    /// Follows the host's value without calling back.
    void setOn(bool on);
    bool isOn() const;
    QAbstractButton* toggle() const;

private:
    ToggleBox* box_;
};

/// The size, and against the previous size the "Smaller"/"Larger" badge whose hover tells by how
/// much.
class FileSizeComparisonView : public QWidget {
public:
    FileSizeComparisonView(std::int64_t fileSize, std::optional<std::int64_t> previousFileSize,
                           QWidget* parent = nullptr);
};

} // namespace tarvo
