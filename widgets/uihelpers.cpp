/*
 * Positions widgets on a screen or over a parent, checks proposed window positions, builds small
 * styled controls and opens web addresses. The functions can be called in any order and keep
 * nothing between calls. Both centring functions round through halfDown, and tool tips come from
 * the string table of UiResourceManager.
 */
#include "widgets/uihelpers.h"

#include "widgets/mainwindowbase.h"
#include "widgets/uiresourcemanager.h"

#include <QDesktopServices>
#include <QUrl>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QRegion>
#include <QScreen>
#include <QToolButton>

namespace {

// Halves that round down also for negative differences (a widget larger than
// its screen).
int halfDown(int value)
{
    // For -5 this gives -((5 + 1) / 2) = -3, where plain integer division would cut towards zero
    // and give -2. For 5 it gives 2.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

void centerOnScreen(QWidget *widget)
{
    if (!widget) {
        return;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect geometry = screen->geometry();
    widget->move(halfDown(geometry.width() - widget->width()), halfDown(geometry.height() - widget->height()));
}

void centerOnParent(QWidget *widget, QWidget *parent)
{
    if (!widget) {
        return;
    }
    if (!parent) {
        centerOnScreen(widget);
        return;
    }
    const QPoint offset(halfDown(parent->width() - widget->width()), halfDown(parent->height() - widget->height()));
    // Qt::Dialog and Qt::Popup include the Qt::Window bit, so dialogs and popups take the global
    // branch too.
    if (widget->windowFlags() & Qt::Window) {
        widget->move(parent->mapToGlobal(QPoint(0, 0)) + offset);
    } else {
        widget->move(offset);
    }
}

bool keepOnScreen(int &x, int &y, const QRect &current)
{
    const QRect candidate(QPoint(x, y), current.size());
    QRegion screens;
    QRect fallback;
    bool haveFallback = false;
    for (const QScreen *screen : QGuiApplication::screens()) {
        QRect area = screen->geometry();
        // Moves only the top edge and keeps the bottom: a screen with rows 0 to 1079 counts as
        // rows 1 to 1079.
        area.setTop(area.top() + 1);
        if (area.contains(candidate)) {
            return true;
        }
        if (area.contains(current)) {
            fallback = area;
            haveFallback = true;
        }
        screens += area;
    }
    // Lets a window lie across neighbouring screens: each corner may be on a different one, and
    // only the corners are tested.
    if (screens.contains(candidate.topLeft()) && screens.contains(candidate.topRight()) &&
        screens.contains(candidate.bottomLeft()) && screens.contains(candidate.bottomRight())) {
        return true;
    }
    if (!haveFallback) {
        return false;
    }
    // The fallback screen wholly holds the window at its present size, so the window fits and can
    // pass at most one of two opposite edges.
    if (candidate.left() < fallback.left()) {
        x = fallback.left();
    }
    if (candidate.right() > fallback.right()) {
        // right() is the last column, not the width: on a screen with columns 0 to 1919, a window
        // 400 wide is put at 1519.
        x = fallback.right() - candidate.width();
    }
    if (candidate.top() < fallback.top()) {
        y = fallback.top();
    }
    if (candidate.bottom() > fallback.bottom()) {
        y = fallback.bottom() - candidate.height();
    }
    return true;
}

QString imageButtonStyle(const QString &normalImage, const QString &hoverImage)
{
    return QStringLiteral("QPushButton {image: url('%1'); border: none; background-color:transparent;} "
                          "QPushButton:hover{image: url('%2')} QToolTip{background-color:white;color:black;}")
        .arg(normalImage, hoverImage);
}

void setElidedText(QLabel *label, const QString &text, int extra)
{
    if (!label) {
        return;
    }
    // Uses the label's width at this moment, so the label needs its final size first. The label
    // keeps only the cut text, so after a resize the caller must pass the full text again.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width() + extra));
}

QToolButton *createToolButton(QWidget *parent, const QString &objectName, const QString &tooltipKey, int width,
                              int height)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(width, height);
    button->setToolTip(UiResourceManager::instance()->getString(tooltipKey));
    button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
    return button;
}

void restoreMainWindowIfMinimized()
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (mainWindow && mainWindow->isMinimized()) {
        mainWindow->restore();
    }
}

bool openWebAddress(const QString &address)
{
    // Tolerant parsing adds no scheme, so an address typed without http or https in front is
    // refused below.
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
