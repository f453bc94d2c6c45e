#pragma once

#include "tools/responder/studentresponderview.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The student's side of the responder: follows the teacher's commands
// ("start" shows the overlay's countdown, "result" shows who won as a toast,
// "close" closes the overlay) and sends the student's answer to the class's
// teacher. An assistant takes no part; a student whose main window is
// minimized sees no contest but still gets its result. Made by the student's
// board with the board as parent and its content frame as anchor. GUI thread
// only.
class StudentResponderController : public QObject
{
    Q_OBJECT

public:
    explicit StudentResponderController(QObject *parent = nullptr);
    ~StudentResponderController() override;

    // The overlay's parent; the main window when none.
    void setAnchorWidget(QWidget *widget);
    QWidget *anchorWidget() const { return m_anchor.data(); }

    // A responder command received from the class room (the inner "command").
    void processResponderCmd(const QString &command);
    // Closes the overlay; the last contest is forgotten.
    void closeResponder();

    StudentResponderView *view() const { return m_view.data(); }
    // The last started contest's id, 0 when none.
    int contestId() const { return m_contestId; }

public slots:
    void slot_onAnswer();

private:
    QPointer<StudentResponderView> m_view;
    QPointer<QWidget> m_anchor;
    int m_contestId = 0;
    int m_timeout = 0;
};
