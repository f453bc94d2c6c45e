#pragma once

#include "app/backgroundwindow.h"
#include "app/mainwindow.h"
#include "preview/videolayerwindow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class ConfirmDialog;

// The client's three stacked windows as the program entry makes them: the
// background window, the video layer window over it, the main window over
// that. The windows are deleted with the fixture unless the main window ended
// the program (then their closes already ran).
class MainWindowFixture
{
public:
    MainWindowFixture();
    ~MainWindowFixture();

    // Shows the background and video layer windows, then the main window.
    void show();

    QPointer<BackgroundWindow> background;
    QPointer<VideoLayerWindow> videoLayer;
    QPointer<MainWindow> mainWindow;
};

// Answers every confirm dialog that opens, from a timer, since the dialogs
// run their own event loops: records its text and presses OK or Cancel.
class DialogAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit DialogAnswerer(bool pressOk = true);

    QStringList texts;

private:
    void poll();

    bool m_pressOk;
    QTimer m_timer;
};
