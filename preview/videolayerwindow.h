#pragma once

#include <QWidget>

#include <memory>

class QScreen;

namespace platform::os {
class WindowEndpoint;
}

// The frameless window the stream services draw the video canvases into,
// layered over the main window (its parent is the background window). Its
// object name and title are "HuxWindow": a second start of the program finds
// the running client by it on the window bus. It hands display-size and DPI
// changes of its screen to the main window while the main window exists:
// those the desktop reports for its screen and those posted to it on the bus
// as the display-change and DPI-change messages.
class VideoLayerWindow : public QWidget
{
    Q_OBJECT

public:
    explicit VideoLayerWindow(QWidget *parent = nullptr);
    ~VideoLayerWindow() override;

    // Moves every visible video canvas of the layer back over its place.
    void repositionVideoCanvases();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onBusMessage(uint message, quint64 wParam, qint64 lParam);
    void watchScreen(QScreen *screen);
    void displayChanged(int width, int height);
    void dpiChanged(int dpi);

    std::unique_ptr<platform::os::WindowEndpoint> m_endpoint;
    QScreen *m_watchedScreen = nullptr;
};
