#pragma once

#include <QBasicTimer>
#include <QDateTime>
#include <QLabel>

// The end-of-class countdown tip over the content frame: shown in the last
// five minutes before the class's end, counting down once a second.
class ClassEndTips : public QLabel
{
    Q_OBJECT

public:
    explicit ClassEndTips(QWidget *parent = nullptr);

    // The class ends at the time; an invalid time stops the tip. ("class" is
    // a keyword, hence the name.)
    void setClassEnd(const QDateTime &end);
    void stopTimer();
    QDateTime classEnd() const { return m_end; }
    bool isCounting() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void update();

    QDateTime m_end;
    QBasicTimer m_timer;
};
