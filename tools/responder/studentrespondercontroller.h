#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

// The student's side of the quick-answer tool: follows the teacher's
// "responder" commands ("start", "result", "close") and shows its view over
// the board's content frame. A student answers by clicking the view while a
// round is open; the answer goes to the teacher as a "responder" "answer".
// Created by the class board with the board as parent. GUI thread only.
class StudentResponderController : public QObject
{
    Q_OBJECT

public:
    explicit StudentResponderController(QObject *parent = nullptr);
    ~StudentResponderController() override;

    // The widget the view is shown on; not owned.
    void setHostWidget(QWidget *host);
    QWidget *hostWidget() const { return m_host.data(); }

    // The whole command text as received; unknown or malformed commands
    // are logged once and change nothing.
    void processResponderCmd(const QString &command);
    // Closes the view; the round ends for this student.
    void closeResponder();

    // The open round's id; empty when none.
    QString roundId() const { return m_roundId; }
    // The view while shown, else null.
    QWidget *view() const;
    // The last command text handed in whole.
    QString lastCommand() const { return m_lastCommand; }
    // Answers the open round; nothing without one or after answering.
    void answer();

signals:
    void signal_roundStarted(const QString &id, int timeoutSeconds);
    void signal_roundResult(const QString &id, const QString &winUserId, const QString &winUserName);
    void signal_closed();

private:
    void showView(const QString &text);

    QPointer<QWidget> m_host;
    QPointer<QLabel> m_view;
    QString m_roundId;
    QString m_lastCommand;
    bool m_answered = false;
};
