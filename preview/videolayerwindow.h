#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>

class MainWindowPreviewFrame;
class QScreen;
#include "preview/videocanvas.h"

namespace platform::os {
class WindowEndpoint;
struct NativeMessage;
} // namespace platform::os

// The frameless window the stream services draw the video canvases into,
// layered under the translucent main window (its parent is the background
// window). It keeps one canvas per main-window tile, exactly under the tile.
//
// Its object name and title are "HuxWindow": a second start of the program
// and the outside programs find the running client by it on the window bus.
// It is the window that receives the system's messages: copy data and
// messages above 1024 leave once as the hub's signal_nativeMessage; power,
// session-lock, display and DPI changes (posted on the bus, from the login
// manager through the session notification, or from Qt's screen signals)
// become hub signals and main-window calls.
class VideoLayerWindow : public QWidget
{
    Q_OBJECT

public:
    explicit VideoLayerWindow(QWidget *parent = nullptr);
    ~VideoLayerWindow() override;

    // The tile's canvas, made on the first request (null for a null tile).
    VideoCanvas *acquireCanvas(MainWindowPreviewFrame *frame);
    // Deletes the tile's canvas later; the next request makes a new one.
    void releaseCanvas(MainWindowPreviewFrame *frame);
    // Places the tile's canvas under the tile, less the tile's insets.
    void positionCanvas(MainWindowPreviewFrame *frame);
    VideoCanvas *canvasOf(MainWindowPreviewFrame *frame) const { return m_canvases.value(frame); }

    // The one handler of the system's messages.
    void handleNativeMessage(const platform::os::NativeMessage &message);

public slots:
    // Moves the canvas of every visible tile back under its tile.
    void repositionVideoCanvases();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onBusMessage(uint message, quint64 wParam, qint64 lParam);
    void onBusCopyData(quint64 sender, quint64 dwData, const QByteArray &data);
    void watchScreen(QScreen *screen);
    void displayChanged(int width, int height);
    void dpiChanged(int dpi);

    std::unique_ptr<platform::os::WindowEndpoint> m_endpoint;
    QScreen *m_watchedScreen = nullptr;
    // The canvases are children of this window; the map does not keep them
    // alive beyond their release.
    QMap<MainWindowPreviewFrame *, QPointer<VideoCanvas>> m_canvases;
};
