/*
 * Counts the seconds of a class in a label and mirrors the count into the class record.
 * setClassEntry() seeds the count from the record and starts a one-second timer; each tick runs
 * updateClockLabel(), which raises the count, stores it in the record and lets showCount() format
 * it. updateVisibility() reads the label text as the sign of whether the clock has counted, so
 * text and count have to change together.
 */
#include "classroom/classstatusframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <limits>

namespace {
// updateVisibility() compares the label text with this, so it must match what showCount() prints
// for 0 seconds, spaces included.
const QString kZero = QStringLiteral("00 : 00 : 00");
}

ClassStatusFrame::ClassStatusFrame(QWidget *parent)
    : QFrame(parent)
{
    // Inside the constructor this call runs this class's setup(), not an override in a subclass.
    setup();
}

void ClassStatusFrame::setup()
{
    // The label marks the frame as built; a second call would otherwise add another pair of
    // labels.
    if (clockLabel) {
        return;
    }
    clockLabel = new QLabel(kZero, this);
    clockLabel->setObjectName(QStringLiteral("clockLabel"));
    clockLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clockLabel->setFixedHeight(16);
    clockLabel->setAlignment(Qt::AlignCenter);

    auto *hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("clockHintLabel"));
    hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hint->setFixedSize(16, 16);

    const ClientContext *context = ClientContext::instance();
    const ClassEntry *current = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    // A missing user counts as not being a teacher. clockLabel exists by now, so the clock and
    // text() work without a layout.
    if (current && current->isExperienceLesson() && !(user && user->isTeacher())) {
        return;
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(hint, 0, Qt::AlignVCenter);
    layout->addSpacing(5);
    layout->addWidget(clockLabel, 0, Qt::AlignVCenter);
}

void ClassStatusFrame::reset()
{
    if (clockTimer) {
        clockTimer->stop();
    }
    clockLabel->setText(kZero);
}

void ClassStatusFrame::setClassEntry(const ClassEntry *entry)
{
    classEntry = entry;
    if (!entry) {
        if (clockTimer) {
            clockTimer->stop();
            // classEntry is already null here, so this call takes the branch that zeroes the count
            // and the text.
            updateClockLabel();
        }
        return;
    }
    // A count from an unknown or inverted pair of times is no count.
    elapsedSeconds = qMax(0, entry->elapsedSeconds());
    // The class's time shows at once: a clock entering a running class does
    // not read 00 : 00 : 00 until its first tick.
    showCount();
    if (!clockTimer) {
        clockTimer = new QTimer(this);
        clockTimer->setInterval(1000);
        connect(clockTimer, &QTimer::timeout, this, &ClassStatusFrame::updateClockLabel);
    }
    // start() on a running timer begins a new interval, so a rebound clock waits a full second
    // before its first tick.
    clockTimer->start();
}

void ClassStatusFrame::stopClock(const ClassEntry *)
{
    if (clockTimer) {
        clockTimer->stop();
    }
}

void ClassStatusFrame::updateVisibility(const ClassEntry *entry)
{
    if (!entry) {
        return;
    }
    if (entry->status() == ClassEntry::StatusWaiting || entry->status() == ClassEntry::StatusOngoing) {
        show();
    } else if (clockLabel->text() == kZero) {
        hide();
    }
}

void ClassStatusFrame::updateClockLabel()
{
    if (!classEntry) {
        if (clockTimer) {
            clockTimer->stop();
        }
        elapsedSeconds = 0;
        clockLabel->setText(kZero);
        return;
    }
    // At the largest int the count stands still, because signed overflow is undefined.
    if (elapsedSeconds < std::numeric_limits<int>::max()) {
        ++elapsedSeconds;
    }
    // The record keeps the count for a kept page and a later status check.
    const_cast<ClassEntry *>(classEntry.data())->setElapsedSeconds(elapsedSeconds);
    showCount();
}

void ClassStatusFrame::showCount()
{
    const int hours = elapsedSeconds / 3600;
    // 3725 seconds give 1 hour, (3725 - 3600) / 60 = 2 minutes and 3725 % 60 = 5 seconds: "01 : 02
    // : 05".
    const int minutes = (elapsedSeconds - 3600 * hours) / 60;
    const int seconds = elapsedSeconds % 60;
    clockLabel->setText(QString::asprintf("%02d : %02d : %02d", hours, minutes, seconds));
}

QString ClassStatusFrame::text() const
{
    return clockLabel->text();
}

bool ClassStatusFrame::isRunning() const
{
    return clockTimer && clockTimer->isActive();
}
