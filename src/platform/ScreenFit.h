// Windows sized and placed within the screen's available area, title bar included, on the
// small screens of the operators' desks (1280×800, 1366×768) and at high scale factors.
#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

// The frame the window manager puts round `window`: its own once it has one, else room for a
// usual title bar and border, so that a window placed before it is mapped still fits.
QMargins FrameMargins(const QWidget &window);
// The available area of the window's screen (the primary screen's when it has none yet).
QRect AvailableArea(const QWidget &window);
// Shrinks the window where its frame would be wider or taller than `area`, never below its
// minimum size.
void SizeWithin(QWidget &window, const QRect &area);
// Runs `place` once, as soon as the window manager has put its frame round `window`: a window
// placed before it was mapped was placed with a guessed frame, and some managers take the
// position asked for as the inside's, putting the title bar above it. Without a window manager
// (no frame ever comes) nothing runs.
void PlaceAgainWhenFramed(QWidget &window, std::function<void()> place);
// Moves the window the least distance that puts its frame wholly within `area`, title bar first.
void MoveWithin(QWidget &window, const QRect &area);
