/*
 * Does two jobs in one window. Tiles get a canvas from acquireCanvas, are kept aligned by
 * positionCanvas and give it back through releaseCanvas, all by way of m_canvases, which is keyed
 * by the raw tile pointer. System events arrive from the bus endpoint, repacked as a NativeMessage
 * and sorted in handleNativeMessage, or from Qt's screen signals, which showEvent hooks up through
 * watchScreen. Display and DPI changes from both routes meet in displayChanged and dpiChanged,
 * which do no more than log while there is no main window.
 */
#include "preview/videolayerwindow.h"

#include "widgets/mainwindowbase.h"
#include "model/notificationcenter.h"
#include "foundation/windowhelpers.h"
#include "platform/os/windowbus.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videocanvas.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QWindow>
#include <QtDebug>

namespace {

const QString kWindowName = QStringLiteral("HuxWindow");

// Message numbers of the system's messages the window turns into
// notifications.
constexpr uint kPowerBroadcast = 0x0218;
constexpr uint kSessionChange = 0x02B1;
// The two numbers above lie below this limit (0x0218 is 536 and 0x02B1 is 689, against 1024), so
// handleNativeMessage lets them through to their own branches.
constexpr uint kUserMessage = 0x0400;
constexpr quint64 kPowerSuspend = 4;
constexpr quint64 kPowerResumeAutomatic = 18;
constexpr quint64 kSessionLock = 7;
constexpr quint64 kSessionUnlock = 8;

} // namespace

VideoLayerWindow::VideoLayerWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_endpoint(std::make_unique<platform::os::WindowEndpoint>(kWindowName, kWindowName))
{
    setObjectName(kWindowName);
    setWindowTitle(kWindowName);
    // Showing the window must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(m_endpoint.get(), &platform::os::WindowEndpoint::signal_message, this, &VideoLayerWindow::onBusMessage);
    connect(m_endpoint.get(), &platform::os::WindowEndpoint::signal_copyData, this, &VideoLayerWindow::onBusCopyData);
    setProperty("windowBusHandle", quint64(m_endpoint->handle()));
    registerSessionNotification(this, 0);
}

// Defined here because destroying m_endpoint needs the complete WindowEndpoint type, which the
// header only declares.
VideoLayerWindow::~VideoLayerWindow()
{
    unregisterSessionNotification(this);
}

VideoCanvas *VideoLayerWindow::acquireCanvas(MainWindowPreviewFrame *frame)
{
    if (!frame) {
        return nullptr;
    }
    if (VideoCanvas *canvas = m_canvases.value(frame)) {
        return canvas;
    }
    // The canvas starts with the tile's full rectangle; the insets are applied once positionCanvas
    // runs.
    auto *canvas = new VideoCanvas(frame, this);
    const QPoint topLeft = mapFromGlobal(frame->mapToGlobal(QPoint(0, 0)));
    canvas->setGeometry(QRect(topLeft, frame->size()));
    canvas->show();
    m_canvases.insert(frame, canvas);
    return canvas;
}

// The tile pointer serves only as a map key and is not dereferenced, so this can be called while
// the tile is being torn down.
void VideoLayerWindow::releaseCanvas(MainWindowPreviewFrame *frame)
{
    const auto found = m_canvases.find(frame);
    if (found == m_canvases.end()) {
        return;
    }
    if (VideoCanvas *canvas = found.value()) {
        canvas->hide();
        // Without a parent the canvas is no longer drawn in or deleted by this window, and
        // deleteLater alone ends it once control is back in the event loop.
        canvas->setParent(nullptr);
        canvas->deleteLater();
    }
    m_canvases.erase(found);
}

void VideoLayerWindow::positionCanvas(MainWindowPreviewFrame *frame)
{
    VideoCanvas *canvas = frame ? m_canvases.value(frame).data() : nullptr;
    if (!canvas) {
        return;
    }
    const QPoint global = frame->mapToGlobal(QPoint(0, 0));
    qInfo().nospace() << "video canvas buddy frame: x=" << global.x() << " y=" << global.y()
                      << " width=" << frame->width() << " height=" << frame->height();
    // Tile and canvas live in different windows, so the position goes through global coordinates.
    const QPoint p = mapFromGlobal(global);
    const int ix = frame->canvasInsetX();
    const int iy = frame->canvasInsetY();
    // The horizontal inset is taken off on both sides, the vertical one only at the top. A 640 by
    // 360 tile with insets 4 and 10 gives a canvas of 632 by 350, shifted by (4, 10), whose lower
    // edge still meets the tile's.
    canvas->setGeometry(p.x() + ix, p.y() + iy, frame->width() - 2 * ix, frame->height() - iy);
    qInfo().nospace() << "resize video canvas: w=" << canvas->width() << " h=" << canvas->height() << " x=" << p.x()
                      << " y= " << p.y();
}

void VideoLayerWindow::repositionVideoCanvases()
{
    const QList<MainWindowPreviewFrame *> frames = m_canvases.keys();
    // The keys are dereferenced here, so a tile has to be released through releaseCanvas before it
    // is deleted. Hidden tiles are passed over and their canvases keep the old place until a later
    // call.
    for (MainWindowPreviewFrame *frame : frames) {
        if (frame->isVisible()) {
            positionCanvas(frame);
        }
    }
}

void VideoLayerWindow::keyPressEvent(QKeyEvent *event)
{
    qInfo() << "VideoLayerWindow::keyPressEvent" << event->key();
}

void VideoLayerWindow::closeEvent(QCloseEvent *event)
{
    qInfo() << "VideoLayerWindow::closeEvent";
    // The main window decides what closing means and gets the event to accept or ignore. Without
    // one the event stays accepted, and the window closes.
    if (MainWindowBase *mainWindow = MainWindowBase::instance()) {
        mainWindow->forceClose(event, this);
    }
}

void VideoLayerWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        qInfo() << "VideoLayerWindow state:" << windowState();
    }
}

void VideoLayerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWindow *window = windowHandle()) {
        // The native window exists by now, and the unique connection keeps repeated shows from
        // adding further ones. The signal reports later changes only, hence the direct call for
        // the current screen.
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
        // Connections to lambdas cannot be made unique, so everything from the old screen to this
        // window is cut; otherwise a screen left behind would go on reporting its changes.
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
    handleNativeMessage(platform::os::NativeMessage::posted(message, wParam, lParam));
}

void VideoLayerWindow::onBusCopyData(quint64 sender, quint64 dwData, const QByteArray &data)
{
    handleNativeMessage(platform::os::NativeMessage::copyData(sender, dwData, data));
}

// The first branch takes copy data and numbers above 1024; 1024 itself matches no branch on that
// account. Power and session messages with other wParam values raise no signal.
void VideoLayerWindow::handleNativeMessage(const platform::os::NativeMessage &msg)
{
    NotificationCenter *hub = NotificationCenter::instance();
    if (msg.message == platform::os::wm::CopyData || msg.message > kUserMessage) {
        qInfo().nospace() << "VideoLayerWindow::nativeEvent:" << msg.message;
        emit hub->signal_nativeMessage(msg);
    } else if (msg.message == kPowerBroadcast) {
        qInfo().nospace() << "VideoLayerWindow::nativeEvent: event=power_broadcast, wparam=" << msg.wParam;
        if (msg.wParam == kPowerSuspend) {
            emit hub->signal_systemSuspend();
        } else if (msg.wParam == kPowerResumeAutomatic) {
            emit hub->signal_systemResumed();
        }
    } else if (msg.message == platform::os::wm::DisplayChange) {
        // The new size travels in the low and high words of lParam.
        displayChanged(int(msg.lParam & 0xFFFF), int((msg.lParam >> 16) & 0xFFFF));
    } else if (msg.message == platform::os::wm::DpiChanged) {
        // The low word of wParam carries the DPI: 0x00900090 gives 0x90, which is 144.
        dpiChanged(int(msg.wParam & 0xFFFF));
    } else if (msg.message == kSessionChange) {
        if (msg.wParam == kSessionLock) {
            qInfo() << "VideoLayerWindow::nativeEvent: event=lock screen";
            emit hub->signal_lockDesktop();
        } else if (msg.wParam == kSessionUnlock) {
            qInfo() << "VideoLayerWindow::nativeEvent: event=unlock screen";
            emit hub->signal_unlockDesktop();
        }
    }
}

// The arguments count only when no monitor size is found. From a message they are unpacked words:
// an lParam of 0x04380780 means 1920 by 1080.
void VideoLayerWindow::displayChanged(int width, int height)
{
    // The monitor that holds the window knows its size better than the message.
    const QSize monitor = monitorSizeOfWindow(this);
    if (monitor.width() > 0) {
        width = monitor.width();
        height = monitor.height();
    }
    qInfo().nospace() << "VideoLayerWindow::nativeEvent: event=monitor display change:w=" << width << ", h=" << height;
    if (MainWindowBase *mainWindow = MainWindowBase::instance()) {
        mainWindow->onMonitorDisplayChange(width, height);
    }
}

void VideoLayerWindow::dpiChanged(int dpi)
{
    qInfo().nospace() << "VideoLayerWindow::nativeEvent: event=monitor dpi change: dpi=" << dpi;
    if (MainWindowBase *mainWindow = MainWindowBase::instance()) {
        mainWindow->onMonitorDPIChange(dpi);
    }
}
