#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps every window of the client off the desktop's taskbar and pager but
// the main window: the background and video layer windows stacked under it,
// and the tool windows and dialogs over it. Windows lists none of them (they
// are owned, or tool windows); an X11 panel would list each. Installed on the
// application, it marks each window as it is about to be shown, every time,
// since a window manager forgets the mark when a window hides. GUI thread
// only; the main window is not owned.
class TaskbarFilter : public QObject
{
    Q_OBJECT

public:
    explicit TaskbarFilter(QWidget *mainWindow, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_mainWindow;
};
