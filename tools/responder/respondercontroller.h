#pragma once

#include "tools/responder/responderview.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The teacher's responder: opens the responder window, announces each
// contest to the class room ("start"), takes the students' answers, of which
// the first wins, and announces the result ("result": the winner, or nobody
// after the time-out). Made by the teacher's board on first use with the
// board as parent and anchor. GUI thread only.
class ResponderController : public QObject
{
    Q_OBJECT

public:
    explicit ResponderController(QObject *parent = nullptr);
    ~ResponderController() override;

    // The window's parent; the main window when none.
    void setAnchorWidget(QWidget *widget);

    // Opens a fresh window; an open one is closed first without telling the
    // room (its students' overlays close on their own time-out).
    void onClickResponder();
    // A responder command received from the class room (the inner "command").
    void processMessage(const QString &command);
    // Closes the window and tells the room that an open contest ends.
    void closeResponder();

    ResponderView *view() const { return m_view.data(); }
    // The open contest's id, 0 when none.
    int contestId() const { return m_contestId; }

public slots:
    void slot_onStartResponder();
    void slot_onResponerTimeout();

private:
    QPointer<ResponderView> m_view;
    QPointer<QWidget> m_anchor;
    int m_contestId = 0;
    bool m_answered = false;
};
