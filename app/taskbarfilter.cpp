#include "app/taskbarfilter.h"

#include "platform/os/taskbar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

TaskbarFilter::TaskbarFilter(QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_mainWindow(mainWindow)
{}

bool TaskbarFilter::eventFilter(QObject *watched, QEvent *event)
{
    // A top-level widget hears its show before its window is mapped.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    auto *widget = static_cast<QWidget *>(watched);
    const Qt::WindowType type = widget->windowType();
    // Pop-ups and tool tips bypass the window manager: no panel sees them.
    if (widget->isWindow() && widget != m_mainWindow && type != Qt::Popup && type != Qt::ToolTip &&
        type != Qt::Desktop && !widget->testAttribute(Qt::WA_DontShowOnScreen) &&
        !(widget->windowFlags() & Qt::X11BypassWindowManagerHint) &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        platform::os::keepOffTaskbar(widget->winId());
    }
    return QObject::eventFilter(watched, event);
}
