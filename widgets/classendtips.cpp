/*
 * Runs two Qt timers through one timerEvent: the first counts from now to the stored end of the
 * class and then raises a toast, the second hides the widget some seconds after it is shown. The
 * end of the countdown does not show the widget itself; it goes through showToast. A timer id of 0
 * means that timer is not running, and isCounting and the kill paths rely on that. setClassEndTime
 * must drop the old countdown before startCountdown, which overwrites the id.
 */
#include "widgets/classendtips.h"

#include "foundation/clock.h"
#include "widgets/ninepatch.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QtDebug>

#include <limits>

namespace {

constexpr int kHideAfterMs = 5000;
constexpr int kToastMs = 5000;

QString tipText()
{
    return UiResourceManager::instance()->getString(QStringLiteral("classendtips"));
}

} // namespace

ClassEndTips::ClassEndTips(QWidget *parent)
    : QWidget(parent)
    , background(QStringLiteral(":/bkg/images/classend_tips_bg.9.png"))
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // close() destroys the object, hide() does not; the auto-hide uses hide(), so the tip can be
    // shown again.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(300, 36);

    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(16, 21);
    iconLabel->setStyleSheet(
        QStringLiteral("background-image:url(':/icon/images/icon_classend_tips.png'); border: 0px;"));
    textLabel = new QLabel(tipText(), this);
    textLabel->setStyleSheet(QStringLiteral("font: 14px; color: #ffffff;background-color: transparent;"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(20);
    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addWidget(textLabel, 0, Qt::AlignVCenter);
    layout->addSpacing(20);
}

void ClassEndTips::setClassEndTime(const QDateTime &end)
{
    // Done before the new end is checked, so an invalid or past time also cancels the pending
    // toast.
    if (showTimerId) {
        killTimer(showTimerId);
        showTimerId = 0;
    }
    endTime = end;
    const qint64 ms = end.isValid() ? end.toMSecsSinceEpoch() - Clock::nowMs() : 0;
    qInfo() << "ClassEndTips::class left time( ms):" << ms;
    startCountdown();
}

bool ClassEndTips::startCountdown()
{
    const qint64 ms = endTime.isValid() ? endTime.toMSecsSinceEpoch() - Clock::nowMs() : 0;
    if (ms <= 0) {
        return false;
    }
    // Qt timers take an int: an end weeks away would wrap. The longest timer
    // runs first and the countdown goes on from there.
    countdownCut = ms > std::numeric_limits<int>::max();
    // An end 30 days away is 2592000000 ms: the first timer runs 2147483647 ms, and the next call
    // finds about 444516353 ms left and starts an ordinary timer.
    showTimerId = startTimer(countdownCut ? std::numeric_limits<int>::max() : int(ms), Qt::CoarseTimer);
    return true;
}

void ClassEndTips::stopTimer()
{
    qInfo() << "ClassEndTips::stopTimer";
    if (showTimerId) {
        killTimer(showTimerId);
        showTimerId = 0;
    }
    if (hideTimerId) {
        killTimer(hideTimerId);
        hideTimerId = 0;
    }
}

void ClassEndTips::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A repeated show gets the full time again; a leftover timer would keep firing under an id
    // nobody holds.
    if (hideTimerId) {
        killTimer(hideTimerId);
    }
    hideTimerId = startTimer(kHideAfterMs, Qt::CoarseTimer);
}

void ClassEndTips::timerEvent(QTimerEvent *event)
{
    if (hideTimerId && event->timerId() == hideTimerId) {
        qInfo() << "ClassEndTips::hide";
        hide();
        killTimer(hideTimerId);
        hideTimerId = 0;
        return;
    }
    if (showTimerId && event->timerId() == showTimerId) {
        // Qt timers repeat, so this one is killed at its first tick, and before startCountdown can
        // store a new id.
        killTimer(showTimerId);
        showTimerId = 0;
        // If the end passed while the cut timer ran, startCountdown returns false and the toast
        // appears now.
        if (countdownCut && startCountdown()) {
            return;
        }
        qInfo() << "ClassEndTips::show";
        showToast(0, tipText(), kToastMs);
        return;
    }
    QWidget::timerEvent(event);
}

void ClassEndTips::paintEvent(QPaintEvent *)
{
    if (background.isNull()) {
        return;
    }
    QPainter painter(this);
    NinePatch::paintBackground(painter, &background, width(), height(), "ClassEndTips::paintEvent:");
}
