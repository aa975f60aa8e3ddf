#pragma once

// The common look of the wizard's pages: 24 points of padding and spacing, title-3 headings,
// secondary explanations, Markdown texts whose links open in the browser, the orange or grey
// header buttons and tinted symbols.

#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

class QScrollArea;

namespace tarvo::onboarding {

QColor orange();
QColor gray();
QColor green();
QColor red();

/// The page's column: 24 points around and between its items.
QVBoxLayout* pageColumn(QWidget* page);
/// A scrolling page: the column lives inside the scroll area, which fills `page`.
QVBoxLayout* scrollingColumn(QWidget* page);
/// A heading in the title-3 font at semibold weight.
QLabel* heading(const QString& text, Qt::Alignment alignment = Qt::AlignCenter);
/// The inline Markdown the pages use (code spans and links) as HTML; everything else is text.
QString inlineMarkdown(const QString& markdown);
/// A wrapping text in the secondary style; Markdown when `markdown`, its links opened by `opener`.
QLabel* secondaryText(const QString& text, bool markdown = false, UrlOpener* opener = nullptr,
                      Qt::Alignment alignment = Qt::AlignLeft);
/// A header-style button with its tint, found by `objectName`.
HeaderButton* actionButton(const QString& title, const QColor& tint, const char* objectName);
/// A system symbol drawn at `size` points in `tint`; as drawn without a valid tint.
QLabel* symbol(const QString& systemName, int size, const QColor& tint);
/// A label and a symbol in front of it; the symbol in `tint`, and the text too when `tintText`.
QWidget* symbolLabel(const QString& systemName, const QString& text, const QColor& tint,
                     bool tintText = true);
/// Centres `widget` in a row of unlimited width.
QWidget* centred(QWidget* widget);

} // namespace tarvo::onboarding

#include "Models/BundleInfo.hpp"

namespace tarvo {
class OnboardingController;
struct OnboardingViews;
} // namespace tarvo

namespace tarvo::onboarding {

/// The bundle's icon at 48 points beside its name and bundle identifier.
QWidget* bundleHeader(const BundleInfo& bundle);
/// The open dialog of the pages that pick a bundle: the chosen bundle becomes the wizard's, a
/// failure goes to the wizard's error, a cancelled dialog does nothing.
void pickBundle(OnboardingController& controller, const OnboardingViews& views, QWidget* parent);

} // namespace tarvo::onboarding

#include <QPointer>

namespace tarvo::onboarding {

/// Puts `next` in place of `current` in `layout`; the old content goes once its events are done.
void replaceContent(QVBoxLayout* layout, QPointer<QWidget>& current, QWidget* next);

} // namespace tarvo::onboarding

#include <QStringList>

#include <functional>

namespace tarvo::onboarding {

/// A segmented picker of `titles`; `selected` is shown chosen and `onSelect` gets the index
/// clicked. Each segment is found as "<objectName>.<index>".
QWidget* segments(const QStringList& titles, int selected, const char* objectName,
                  const std::function<void(int)>& onSelect);

} // namespace tarvo::onboarding

namespace tarvo {
class BoxBackground;
}

namespace tarvo::onboarding {

/// The standard card with `content` across its whole width.
BoxBackground* fullCard(QWidget* content);

} // namespace tarvo::onboarding
