#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace tarvo::gallery {

/// The pixels of `focused` that differ visibly from `unfocused` (a channel apart by a quarter of
/// its range or more); faint changes, such as a ring in nearly the colour under it, do not count.
int visiblyChangedPixels(const QImage& focused, const QImage& unfocused);

/// The fewest visibly changed pixels that make a focus change seen: a short line along one edge
/// of a small control at least.
constexpr int visibleFocusChange = 80;

/// The Tab stops inside `root` (shown, enabled, taking the focus by Tab) whose focus a user
/// cannot see: giving each one the focus changes fewer than visibleFocusChange pixels in and
/// just around it. Each is given as "<object path>: <changed pixels>". `root` is made the
/// active window first, as a window with the keyboard is.
QStringList unseenFocus(QWidget* root);

} // namespace tarvo::gallery
