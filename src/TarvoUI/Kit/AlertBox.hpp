#pragma once

// The look every alert of the application shares: its title in bold inside the box (a window
// manager does not always draw a dialog's title, and a sheet has none), the message below it,
// and a width at which the message reads as a paragraph rather than a column of words.

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace tarvo {

/// An alert without buttons yet: `title` (plain text) as the window title and in bold over
/// `message` (plain text), in which every address and path is kept whole (keptWholeAddresses):
/// the box widens for its longest address up to what the screen allows, and an address wider
/// still breaks only after a "/" of its path. Assistive technology reads the message as typed.
QMessageBox* alertBox(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent);

/// Adds a button titled `label` as typed: an "&" in it stays an "&" rather than marking a mnemonic.
QPushButton* addAlertButton(QMessageBox* box, const QString& label, QMessageBox::ButtonRole role);

/// `text` (a path, an address) marked so that line wrapping keeps it whole: a word joiner
/// (U+2060, invisible) after each character that would otherwise allow a break.
QString keptWhole(const QString& text);

/// `message` with every web address (scheme://…) and every path (a word starting with "/" or
/// "~/") in it kept whole.
QString keptWholeAddresses(const QString& message);

/// The width the message of an alert wraps at (an address may widen it).
constexpr int alertMessageWidth = 300;

} // namespace tarvo
