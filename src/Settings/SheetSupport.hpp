#pragma once

// Pieces the settings sheets and pages share.

#include "Settings/APIKeys/APIKeysPageModel.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

class QThreadPool;
class QToolButton;

#include <exception>
#include <functional>

namespace tarvo {

class ErrorAlert;
class TaskRunner;

/// Closing `alert` runs `clear` while `hasError` says an error is still held: the alert's "OK"
/// empties the error it shows.
void clearOnClose(ErrorAlert* alert, std::function<bool()> hasError, std::function<void()> clear);
/// Presents `error` unless it is empty or the alert already shows one.
void presentIfNew(ErrorAlert* alert, const std::exception_ptr& error);

/// A blocking-call runner over a task runner: the work runs on its pool, the completion on the
/// UI thread while the runner lives.
BlockingRunner blockingRunner(TaskRunner& runner);

/// A blocking-call runner whose completions always arrive on the UI thread, also after the sheet
/// that started the call has closed: for calls whose outcome must not be lost (a created product
/// still opens its page). What `done` touches guards its own lifetime.
BlockingRunner detachedRunner();
/// As detachedRunner(), for a change that quit lets finish (a confirmed revoke).
BlockingRunner finishingRunner();

/// Makes `sheet` a window-modal sheet of fixed size on the opaque dark grey of the settings
/// sheets, with a header row (returned, to be filled) over a divider; its layout follows.
QHBoxLayout* makeSheet(QDialog& sheet, int width, int height);

/// The sheet header's close button (the "xmark" symbol, "close" for tests), which runs `close`.
QToolButton* sheetCloseButton(QWidget* sheet, std::function<void()> close);

/// A titled card without description whose content spans the card's width (rows of labels and
/// values), where a plain card would centre it.
QWidget* fullWidthBox(const QString& title, QWidget* content);

/// A sheet's title: larger, semibold.
QLabel* sheetTitle(const QString& text, QWidget* parent);

/// A vertical scroll view, its own background hidden, holding a centred column spaced 24 and
/// padded 24; returns the column.
QVBoxLayout* addScrollColumn(QVBoxLayout* parent, QWidget* owner);

} // namespace tarvo
