#include "preview/videolayerwindow.h"

#include "app/mainwindow.h"
#include "foundation/windowhelpers.h"
#include "platform/os/windowbus.h"

#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QWindow>
#include <QtDebug>

namespace {

const QString kWindowName = QStringLiteral("HuxWindow");

} // namespace

VideoLayerWindow::VideoLayerWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_endpoint(std::make_unique<platform::os::WindowEndpoint>(kWindowName, kWindowName))
{
    setObjectName(kWindowName);
    setWindowTitle(kWindowName);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(m_endpoint.get(), &platform::os::WindowEndpoint::signal_message, this, &VideoLayerWindow::onBusMessage);
}

VideoLayerWindow::~VideoLayerWindow() = default;

void VideoLayerWindow::repositionVideoCanvases()
{
    // The canvases are placed on the layer by the video previews as they
    // are made; until a preview has placed one there is nothing to move.
}

void VideoLayerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWindow *window = windowHandle()) {
        connect(window, &QWindow::screenChanged, this, &VideoLayerWindow::watchScreen, Qt::UniqueConnection);
        watchScreen(window->screen());
    }
}

void VideoLayerWindow::paintEvent(QPaintEvent *)
{
    // Draws the style sheet's background (the main window sets one by id).
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void VideoLayerWindow::watchScreen(QScreen *screen)
{
    if (screen == m_watchedScreen) {
        return;
    }
    if (m_watchedScreen) {
        disconnect(m_watchedScreen, nullptr, this, nullptr);
    }
    m_watchedScreen = screen;
    if (!screen) {
        return;
    }
    connect(screen, &QScreen::geometryChanged, this,
            [this](const QRect &geometry) { displayChanged(geometry.width(), geometry.height()); });
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this](qreal dpi) { dpiChanged(qRound(dpi)); });
}

void VideoLayerWindow::onBusMessage(uint message, quint64 wParam, qint64 lParam)
{
    if (message == platform::os::wm::DisplayChange) {
        // The new size travels in the low and high words of lParam.
        displayChanged(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
    } else if (message == platform::os::wm::DpiChanged) {
        dpiChanged(int(wParam & 0xFFFF));
    }
}

void VideoLayerWindow::displayChanged(int width, int height)
{
    MainWindow *mainWindow = MainWindow::instance();
    if (!mainWindow) {
        return;
    }
    // The monitor that holds the window knows its size better than the message.
    const QSize monitor = monitorSizeOfWindow(this);
    if (monitor.width() > 0 && monitor.height() > 0) {
        width = monitor.width();
        height = monitor.height();
    }
    qInfo().nospace() << "VideoLayerWindow::nativeEvent: event=monitor display change:w=" << width << ", h=" << height;
    mainWindow->onMonitorDisplayChange(width, height);
}

void VideoLayerWindow::dpiChanged(int dpi)
{
    MainWindow *mainWindow = MainWindow::instance();
    if (!mainWindow) {
        return;
    }
    qInfo().nospace() << "VideoLayerWindow::nativeEvent: event=monitor dpi change: dpi=" << dpi;
    mainWindow->onMonitorDPIChange(dpi);
}
