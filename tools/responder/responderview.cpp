/*
 * Shows a contest to the teacher and times it. A click on the button enters Responser_Process,
 * notes the start time and starts the timer; firstStudentAck or the timer, whichever comes first,
 * shows the result and returns to Responser_Idle. Both ends check the state, so a contest ends
 * once. The view sends no messages itself: it signals start and time-out, and the first answer is
 * passed in by a call. initContentLayout must have run before any of this, since it creates the
 * labels and the button.
 */
#include "tools/responder/responderview.h"

#include "foundation/clock.h"
#include "widgets/uiresourcemanager.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

constexpr int WinnerNameWidth = 120;
const QString LabelStyle = QStringLiteral("background-color:rgba(0, 0, 0, 0);color:#52606e;font-size:14px;");

QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

} // namespace

ResponderView::ResponderView(QWidget *parent)
    : BaseDragFrame(parent)
{}

void ResponderView::initContentLayout(QFrame *frame)
{
    if (!frame) {
        return;
    }
    // The strip and the close button belong to the base frame and are only restyled here, if they
    // exist.
    if (QFrame *strip = dragStrip()) {
        strip->setStyleSheet(QStringLiteral("QFrame{background-color:rgba(0, 0, 0, 0);margin-left:4px;"
                                            "margin-right:4px;border-bottom:1px solid;"
                                            "border-color:rgb(237,237,237);}"));
        strip->setFixedHeight(50);
    }
    if (QFrame *close = closeButtonFrame()) {
        close->setFixedSize(20, 20);
        if (auto *button = close->findChild<QToolButton *>()) {
            button->setStyleSheet(QStringLiteral("background-color:rgba(0, 0, 0, 0)"));
        }
    }
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleLabel = new QLabel(frame);
    m_titleLabel->setObjectName(QStringLiteral("responderTitle"));
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_titleLabel->setFixedHeight(50);
    m_titleLabel->setStyleSheet(LabelStyle);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setText(ui("responder"));
    layout->addWidget(m_titleLabel);

    // The hint may carry a student's own name: never read as markup.
    m_hintLabel = new QLabel(frame);
    m_hintLabel->setObjectName(QStringLiteral("responderHint"));
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_hintLabel->setStyleSheet(LabelStyle);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    // Filled from the constant that sets the timer, so the hint reads 10 seconds and follows if
    // the constant is changed.
    m_hintLabel->setText(ui("responderinithint").arg(ResponderTimeoutSeconds));
    layout->addWidget(m_hintLabel);
    layout->addSpacing(10);

    auto *row = new QHBoxLayout;
    row->addStretch();
    m_startButton = new QPushButton(frame);
    m_startButton->setObjectName(QStringLiteral("responderbtn"));
    m_startButton->setText(ui("timerStartButton"));
    m_startButton->setFixedSize(180, 32);
    m_startButton->setStyleSheet(
        QStringLiteral("QPushButton{border-radius: 6px;color:#ffffff;background:#5fa2ee;font-size:14px;} "
                       "QPushButton:hover {background:#84beff;} QPushButton:pressd {background:#5088c8;}"));
    connect(m_startButton, &QPushButton::clicked, this, &ResponderView::slot_onClickOptBtn);
    row->addWidget(m_startButton);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(18);
}

void ResponderView::slot_onClickOptBtn(bool)
{
    // The button is hidden during a contest, but the slot is public; a second call must not reset
    // the start time or announce another contest.
    if (m_state == Responser_Process) {
        qInfo() << "ResponderView::slot_onClickOptBtn:already in process";
        return;
    }
    m_titleLabel->setText(ui("responderprocesstitle"));
    m_startButton->hide();
    m_hintLabel->setText(ui("responderprocesshint"));
    // Takes away the close button while students may answer; showResult brings it back.
    setCloseButtonVisible(false);
    m_startMs = Clock::nowMs();
    if (m_timerId == 0) {
        // 10 * 1000 gives 10000 ms. A coarse timer aims at 5 percent accuracy, so it may fire
        // about half a second early or late.
        m_timerId = startTimer(ResponderTimeoutSeconds * 1000, Qt::CoarseTimer);
    }
    // Set before the signal, because a directly connected receiver runs inside the emit and should
    // already find the contest running.
    m_state = Responser_Process;
    emit signal_startResponder();
}

void ResponderView::timerEvent(QTimerEvent *event)
{
    // Timers other than the contest's are left to the base class.
    if (event->timerId() != m_timerId) {
        BaseDragFrame::timerEvent(event);
        return;
    }
    // A QObject timer repeats until it is killed, so it is stopped first and acts once per
    // contest.
    stopContestTimer();
    if (m_state != Responser_Process) {
        qInfo() << "ResponderView::timerEvent:responder is not in process";
        return;
    }
    qInfo() << "ResponderView::timerEvent:responder time out";
    showResult(ui("respondernoackhint"));
    // The window is idle again before the signal goes out, so a receiver sees a finished contest.
    m_state = Responser_Idle;
    emit signal_responderTimeOut();
}

// Ends the running contest in favour of the given name. In the idle state the call changes
// nothing, which drops answers that come after the time-out or after a winner; an empty name
// leaves the contest running.
void ResponderView::firstStudentAck(const QString &username)
{
    qInfo().noquote() << QStringLiteral("ResponderView::firstStudentAck:username:") + username.left(256);
    if (username.isEmpty() || m_state != Responser_Process) {
        qInfo() << "ResponderView::firstStudentAck:responder state is not Responser_Process";
        return;
    }
    m_state = Responser_Idle;
    stopContestTimer();
    // Only the name is shortened, measured in the hint's own font and in pixels rather than
    // characters, so the text around it stays whole.
    const QString name = QFontMetrics(m_hintLabel->font()).elidedText(username, Qt::ElideRight, WinnerNameWidth);
    showResult(ui("responderresulthint").arg(name));
}

// A start time of 0 marks that no contest runs. With a start at 5000 and the clock at 7350 the
// result is 2350; a clock that reads earlier than the start gives 0, not a negative time.
qint64 ResponderView::elapsedMs() const
{
    return m_startMs > 0 ? qMax<qint64>(0, Clock::nowMs() - m_startMs) : 0;
}

// The common end of a win and a time-out. It changes neither the state nor the timer, which the
// callers handle. It clears the start time, so elapsedMs has to be read before this runs.
void ResponderView::showResult(const QString &hint)
{
    m_titleLabel->setText(ui("responderresulttitle"));
    m_startButton->setText(ui("responderrestarthint"));
    m_startButton->show();
    m_hintLabel->setText(hint);
    setCloseButtonVisible(true);
    m_startMs = 0;
}

void ResponderView::stopContestTimer()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        // The zero lets the next contest start a timer of its own and makes a repeated call do
        // nothing.
        m_timerId = 0;
    }
}
