#pragma once

#include <QTimer>
#include <QWidget>

class QMovie;

// The main window's loading state, shown in its place while the start-up
// waits on the network before any window exists (a stored login's user
// configuration, the sign-in of a console start). It appears only when the
// wait outlasts a moment, so that a quick start never flashes it, and it is
// dismissed once the real windows are up or a dialog of the start-up needs
// the screen. The waits run nested event loops, which is what lets it show
// and animate. GUI thread only.
class StartupSplash : public QWidget
{
    Q_OBJECT

public:
    explicit StartupSplash(QWidget *parent = nullptr);
    ~StartupSplash() override;

    // Shows the splash after delayMs unless dismissed before.
    void showAfter(int delayMs);
    // Hides it for good; a pending show is dropped.
    void dismiss();

private:
    void showNow();
    // The label and its animation, made when the splash first shows: a
    // quick start, which never shows it, does not decode its picture
    // before the start page's request.
    void buildContent();

    QTimer m_delay;
    QMovie *m_movie = nullptr;
    bool m_dismissed = false;
};
