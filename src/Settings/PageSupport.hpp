#pragma once

// What the per-app settings pages share in drawing: the page frame (header over a scroll
// column), the header's help link, Markdown texts, tinted status symbols and the error alert
// that follows a model's error.

#include "Platform/Url.hpp"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tarvo {

class ErrorAlert;

/// Lays `page` out as a settings page: the header (with `trailing` at its end, may be null) over a
/// vertical scroll column spaced 24 and padded 24, which is returned.
QVBoxLayout* makeSettingsPage(QWidget* page, const QString& title, const QString& systemImage,
                              QWidget* trailing = nullptr);

/// The header's "Help" link: opens `url` in the browser.
QWidget* helpLink(const Url& url);

/// A wrapping, selectable label that renders `markdown`, in `color`; its links open in the browser.
QLabel* markdownLabel(const std::string& markdown, const QColor& color);

/// The symbol drawn in one colour, at `size` points.
QPixmap tintedSymbol(const QString& systemImage, const QColor& color, int size = 16);

/// The greens, reds and oranges of the status icons and warnings.
QColor statusGreen();
QColor statusRed();
QColor warningOrange();

/// The warning a page shows in place of stored settings that cannot be read (never as none),
/// hidden until unreadableSettings() gives it a text.
QLabel* unreadableSettingsLabel();
/// Shows `notice` on `label`, or hides it without one.
void showUnreadableSettings(QLabel* label, const std::optional<std::string>& notice);

/// Shows `error` on `alert` when there is one and the alert is not up yet.
void presentError(ErrorAlert& alert, const std::exception_ptr& error);
/// Runs `clear` (which empties the model's error) each time `alert` closes.
void clearErrorOnDismiss(ErrorAlert& alert, std::function<void()> clear);

} // namespace tarvo
