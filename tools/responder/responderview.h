#pragma once

#include "widgets/basedragframe.h"

#include <QString>

class QLabel;
class QPushButton;

// How long students may answer a contest, in seconds: the teacher's window
// waits so long for the first answer and says so in its hint.
constexpr int ResponderTimeoutSeconds = 10;

// The teacher's responder window: its button starts a contest, which runs
// until the first answer (firstStudentAck) or the time-out, then shows the
// result and offers a new contest. The close button is hidden while a
// contest runs. Deleted on close. GUI thread only.
class ResponderView : public BaseDragFrame
{
    Q_OBJECT

public:
    enum State { Responser_Idle = 0, Responser_Process = 1 };

    explicit ResponderView(QWidget *parent = nullptr);

    // The first answer of the running contest: the window shows the name
    // (plain text, cut to 120 px) and the contest ends.
    void firstStudentAck(const QString &username);

    State state() const { return m_state; }
    // Milliseconds since the running contest started (the injectable clock);
    // 0 when no contest runs.
    qint64 elapsedMs() const;

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *hintLabel() const { return m_hintLabel; }
    QPushButton *startButton() const { return m_startButton; }

signals:
    void signal_startResponder();
    void signal_responderTimeOut();

public slots:
    void slot_onClickOptBtn(bool checked);

protected:
    void initContentLayout(QFrame *frame) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void showResult(const QString &hint);
    void stopContestTimer();

    QLabel *m_titleLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QPushButton *m_startButton = nullptr;
    qint64 m_startMs = 0;
    int m_timerId = 0;
    State m_state = Responser_Idle;
};
