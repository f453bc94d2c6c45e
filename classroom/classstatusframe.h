#pragma once

#include <QBasicTimer>
#include <QFrame>
#include <QPointer>

class ClassEntry;
class QLabel;

// The class clock "00 : 00 : 00" of the header bar: it counts the class's
// elapsed time once a second while the class runs.
class ClassStatusFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ClassStatusFrame(QWidget *parent = nullptr);

    void setup();
    // Stops the clock and shows "00 : 00 : 00".
    void reset();
    // Takes the class's elapsed seconds and runs the clock; null stops it.
    void setClassEntry(const ClassEntry *entry);
    void stopClock();
    // Shown while the class is waiting or ongoing, hidden while the clock
    // still reads "00 : 00 : 00".
    void updateVisibility(const ClassEntry *entry);

    QString text() const;
    bool isRunning() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void showSeconds();

    QLabel *m_label = nullptr;
    QBasicTimer m_timer;
    qint64 m_seconds = 0;
};
