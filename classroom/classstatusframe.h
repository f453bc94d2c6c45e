#pragma once

#include <QFrame>
#include <QPointer>

class ClassEntry;
class QLabel;
class QTimer;

// The class clock of the header bar: it counts the time since the actual
// start of the class as "hh : mm : ss" once a second and writes the count
// back into the class record. The header bar drives it from the class
// events. GUI thread only.
class ClassStatusFrame : public QFrame
{
    Q_OBJECT

public:
    // Builds the labels at once.
    explicit ClassStatusFrame(QWidget *parent = nullptr);

    // Builds the labels once; no layout for a student of an experience lesson.
    virtual void setup();
    // Stops the clock and shows "00 : 00 : 00"; count and class are kept.
    virtual void reset();

    // Binds the clock to the class and (re)starts it from the class's elapsed
    // seconds, which it shows at once. Null stops the clock at 0.
    void setClassEntry(const ClassEntry *classEntry);
    // Stops the clock; the text stays.
    void stopClock(const ClassEntry *classEntry = nullptr);
    // Shown while the class waits or runs; afterwards hidden only when the
    // clock never ran.
    void updateVisibility(const ClassEntry *classEntry);

    QString text() const;
    bool isRunning() const;

public slots:
    void updateClockLabel();

private:
    void showCount();

    // The record belongs to the client context, which may drop it while the
    // clock still runs.
    QPointer<const ClassEntry> classEntry;
    QTimer *clockTimer = nullptr;
    QLabel *clockLabel = nullptr;
    int elapsedSeconds = 0;
};
