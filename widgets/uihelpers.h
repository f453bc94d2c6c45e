#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

// Free helpers every screen uses to place windows, build buttons and fit
// label texts. GUI thread only; no state of their own.

// Moves the widget to the centre of the primary screen's geometry (the
// screen's origin is not added); halves round down. Null does nothing.
void centerOnScreen(QWidget *widget);

// Centres the widget over the parent: in global coordinates when the widget is
// a window, else in the parent's coordinates. Without a parent it centres on
// the screen. Null does nothing.
void centerOnParent(QWidget *widget, QWidget *parent);

// Checks a proposed top-left point (x, y) for a window whose present geometry
// is current. True when the window may move there, with x and y clamped into
// the screen that now wholly holds it when the point would leave every screen;
// false, leaving x and y unchanged, when the window is on no screen wholly now
// and must not be moved. A screen's top row is kept free, so a window never
// hides under a bar along the top edge.
bool keepOnScreen(int &x, int &y, const QRect &current);

// Hands an http or https address to the desktop's browser; anything else (a
// local file, another scheme's handler) is refused. Whether it was handed over.
bool openWebAddress(const QString &address);

// The style sheet of a borderless push button showing the normal image and the
// hover image under the mouse.
QString imageButtonStyle(const QString &normalImage, const QString &hoverImage);

// Shows the text in the label, cut at the right with an ellipsis to fit the
// label's width plus extra pixels. Null does nothing.
void setElidedText(QLabel *label, const QString &text, int extra = 0);

// A fixed-size tool button owned by the parent, with the UI text of the
// tooltip key as its tool tip.
QToolButton *createToolButton(QWidget *parent, const QString &objectName, const QString &tooltipKey, int width,
                              int height);

// Restores the main window when it is minimized; otherwise nothing.
void restoreMainWindowIfMinimized();
