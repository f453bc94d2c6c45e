/*
 * Keeps the countdown that the teacher and student windows share. The digit boxes are the only
 * store of the remaining time: each tick reads them through seconds(), takes one off and writes
 * the result back with setSeconds(). initFrame() must run before a start, since it makes the tick,
 * and the role windows then add the digit row and caption. The start, pause, stop and reset
 * operations are virtual, so calls made here also run the teacher window's additions. The state is
 * saved as a small JSON text under a key made of class and user.
 */
#include "tools/timer/timerdialog.h"

#include "foundation/clock.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "tools/timer/timerspinbox.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// 59 * 60 + 59, the largest time the four digit boxes can show.
constexpr int kMaxSeconds = 3599;
// 05:00, the same time makeDigitRow() shows at first.
constexpr int kResetSeconds = 300;

const char *const kColonStyle = "QLabel{font-family:FZLTZHJW--GB1-0;font-size:46px;color:%1;"
                                "background-color:transparent;align:center;border:none;}";

QString rgba(int r, int g, int b, int a)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(a);
}

// The key of the saved state; empty without a current class or user.
QString timerStateKey()
{
    const ClassEntry *entry = currentContextClass();
    const User *user = currentContextUser();
    if (!entry || !user)
        return QString();
    // The three ids are filled in by a single arg() call, so a percent sign inside an id is not
    // taken for a placeholder.
    return QStringLiteral("timer_%1_%2_%3").arg(entry->lessonId(), QString::number(entry->institutionId()), user->id());
}

void storeTimerState(const QString &value)
{
    const QString key = timerStateKey();
    if (key.isEmpty())
        return;
    ClientContext *context = ClientContext::instance();
    context->setLocalData(key, value);
    context->saveLocalData();
}

} // namespace

TimerDialog::TimerDialog(QWidget *parent)
    : BaseDragFrame(parent)
{}

TimerDialog::~TimerDialog()
{
    if (m_tick && m_tick->isActive())
        m_tick->stop();
}

void TimerDialog::initFrame()
{
    BaseDragFrame::initFrame();
    // Made only once: a second connection to onTimeOut() would take two seconds off per tick. The
    // precise type avoids the 5 percent tolerance of Qt's default timers, 50 ms in each second.
    if (!m_tick) {
        m_tick = new QTimer(this);
        m_tick->setTimerType(Qt::PreciseTimer);
        connect(m_tick, &QTimer::timeout, this, &TimerDialog::onTimeOut);
    }
}

void TimerDialog::initContentLayout(QFrame *) {}

void TimerDialog::resizeEvent(QResizeEvent *event)
{
    BaseDragFrame::resizeEvent(event);
}

void TimerDialog::setSeconds(int seconds)
{
    seconds = std::clamp(seconds, 0, kMaxSeconds);
    // Tens and ones of the minutes, then of the seconds: 754 gives 1, 2, 3, 4, shown as 12:34. An
    // input of 5000 is first clamped to 3599 and gives 5, 9, 5, 9, so each digit fits its box's
    // range.
    const int digits[4] = {seconds / 600, (seconds / 60) % 10, (seconds % 60) / 10, seconds % 10};
    for (size_t i = 0; i < m_digits.size(); ++i) {
        if (m_digits[i])
            m_digits[i]->setValue(digits[i]);
    }
}

int TimerDialog::seconds() const
{
    // The reverse of setSeconds(): 12:34 gives 600 + 2 * 60 + 3 * 10 + 4 = 754.
    static const int weights[4] = {600, 60, 10, 1};
    int total = 0;
    for (size_t i = 0; i < m_digits.size(); ++i) {
        if (m_digits[i])
            total += m_digits[i]->value() * weights[i];
    }
    return total;
}

void TimerDialog::setTimerIndex(int index)
{
    if (index > 0)
        m_index = index;
}

void TimerDialog::setColonColor(int r, int g, int b, int a)
{
    if (!m_colon)
        return;
    // The style sheet is replaced as a whole, so the colour is filled into the full template each
    // time.
    m_colon->setStyleSheet(QString::fromLatin1(kColonStyle).arg(rgba(r, g, b, a)));
    m_colon->repaint();
}

// Called on a change of state, not on each tick: the stored seconds are those shown at the stored
// starttime. Timer 2 started at 05:00 gives index "2" (a string), seconds 300 and state 1
// (numbers). The State values are therefore part of the stored format.
void TimerDialog::saveTimerState()
{
    storeTimerState(QStringLiteral("{\"index\":\"%1\",\"seconds\":%2,\"starttime\":%3,\"state\":%4}")
                        .arg(QString::number(m_index), QString::number(seconds()), QString::number(Clock::nowMs()),
                             QString::number(m_state)));
}

void TimerDialog::clearTimerState()
{
    storeTimerState(QString());
}

// Also continues a paused countdown, from the digits still shown. The tick starts afresh, so the
// next second comes off a full 1000 ms after the call. Before initFrame() there is no tick and the
// start is refused.
bool TimerDialog::startCountdown()
{
    if (seconds() < 1 || !m_tick)
        return false;
    m_tick->start(1000);
    m_state = Running;
    return true;
}

void TimerDialog::pauseCountdown()
{
    if (!m_tick)
        return;
    m_tick->stop();
    m_state = Paused;
}

// Leaves the digits as they are; resetCountdown() is what sets a new time.
void TimerDialog::stopCountdown()
{
    if (!m_tick)
        return;
    m_tick->stop();
    m_state = Stopped;
}

void TimerDialog::resetCountdown()
{
    // A virtual call: in the teacher's window it also clears the stored state.
    stopCountdown();
    setSeconds(kResetSeconds);
    // Undoes the red that onTimeOut() gives an ended countdown.
    setDigitsColor(38, 38, 38, 255);
    setColonColor(38, 38, 38, 255);
}

void TimerDialog::onTimeOut()
{
    // From 00:01 left is 0: the boxes show 00:00 and the end follows in the same tick. From 00:00
    // left is -1, which setSeconds() clamps to 0, and the end follows as well.
    const int left = seconds() - 1;
    setSeconds(left);
    // A running window set to 00:00 ends at its next tick rather than
    // ticking on at zero.
    if (left > 0)
        return;
    // Stops the tick first, or the end would run again a second later. Being virtual, it also
    // clears the teacher's stored timer.
    stopCountdown();
    setDigitsColor(247, 74, 74, 255);
    setColonColor(247, 74, 74, 255);
    // The student's window hides its close button from the start, so this is where it becomes
    // closable by that button.
    setCloseButtonVisible(true);
    // The student's window has no such buttons, hence the null checks here and for the restart
    // button.
    for (QPushButton *button : {m_startButton, m_pauseButton, m_resetButton}) {
        if (button)
            button->hide();
    }
    if (m_restartButton)
        m_restartButton->show();
    playEndSound();
}

void TimerDialog::playEndSound()
{
    // Errors of the player are not ours to handle: a missing or unplayable
    // file only means no sound.
    if (!m_endPlayer)
        m_endPlayer = new QMediaPlayer(this);
    m_endPlayer->setMedia(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/timer_end.mp3")));
    m_endPlayer->play();
}

void TimerDialog::setDigitsColor(int r, int g, int b, int a)
{
    for (TimerSpinBox *box : m_digits) {
        if (box)
            box->setDigitColor(r, g, b, a);
    }
}

void TimerDialog::setArrowsVisible(bool visible)
{
    for (TimerSpinBox *box : m_digits) {
        if (box)
            box->setArrowsVisible(visible);
    }
}

void TimerDialog::placeStripParts(int closeDy, int captionDx, int captionDy)
{
    QFrame *close = closeButtonFrame();
    QFrame *strip = dragStrip();
    if (!strip)
        return;
    // The close button ends 14 pixels from the right edge. With the teacher's values, a width of
    // 206 and a strip of 36, it lands at x = 206 - 18 - 14 = 174, y = 9 + 4 = 13, and the 66 by 18
    // caption at x = 70 + 8 = 78, y = 13. No layout holds these parts, so each resize must place
    // them again.
    if (close)
        close->move(width() - close->width() - 14, (strip->height() - close->height()) / 2 + closeDy);
    if (m_caption)
        m_caption->move((width() - m_caption->width()) / 2 + captionDx,
                        (strip->height() - m_caption->height()) / 2 + captionDy);
}

// Needs the drag strip, so it comes after the base's initFrame(). The caption gets no position
// here; placeStripParts() gives it one.
QLabel *TimerDialog::makeCaption(const QSize &size, const QString &styleSheet)
{
    m_caption = new QLabel(dragStrip());
    m_caption->setObjectName(QStringLiteral("timerCaption"));
    m_caption->setText(UiResourceManager::instance()->getString(QStringLiteral("timerCaption")));
    m_caption->setFixedSize(size);
    m_caption->setStyleSheet(styleSheet);
    return m_caption;
}

QLayout *TimerDialog::makeDigitRow(QWidget *parent)
{
    m_colon = new QLabel(parent);
    m_colon->setObjectName(QStringLiteral("timerColon"));
    m_colon->setAlignment(Qt::AlignCenter);
    m_colon->setFixedSize(20, 50);
    m_colon->setStyleSheet(QString::fromLatin1(kColonStyle).arg(QLatin1String("#262626")));
    m_colon->setText(QStringLiteral(":"));

    static const int maxima[4] = {5, 9, 5, 9};
    for (size_t i = 0; i < m_digits.size(); ++i) {
        auto *box = new TimerSpinBox(parent);
        box->setObjectName(QStringLiteral("timerDigit%1").arg(i));
        // initWidget() must come before any setValue(), which does nothing while the box has no
        // label.
        box->initWidget();
        box->setRange(0, maxima[i]);
        m_digits[i] = box;
    }
    // Only the ones of the minutes differ from the 0 that a new box shows, which gives 05:00.
    m_digits[1]->setValue(5);

    auto *colonColumn = new QVBoxLayout;
    colonColumn->setContentsMargins(0, 0, 0, 0);
    colonColumn->setSpacing(0);
    // The fixed gap above and the stretch below hold the colon near the top of the row instead of
    // centring it.
    colonColumn->addSpacing(6);
    colonColumn->addWidget(m_colon);
    colonColumn->addStretch();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(m_digits[0]);
    row->addSpacing(5);
    row->addWidget(m_digits[1]);
    row->addLayout(colonColumn);
    row->addWidget(m_digits[2]);
    row->addSpacing(5);
    row->addWidget(m_digits[3]);
    row->addStretch();
    return row;
}

StudentTimerDialog::StudentTimerDialog(QWidget *parent)
    : TimerDialog(parent)
{
    setObjectName(QStringLiteral("StudentTimerDialog"));
}

// The same order as in the teacher's window: size, base frame, then content. The arrows can be
// hidden only once makeDigitRow() has made the boxes.
void StudentTimerDialog::initFrame()
{
    setFrameWidth(238);
    setFrameHeight(134);
    setClosable(true);
    TimerDialog::initFrame();

    auto *main = new QVBoxLayout(contentFrame());
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    dragStrip()->setStyleSheet(QStringLiteral("background-color:rgba(0, 0, 0, 0)"));
    dragStrip()->setFixedHeight(40);
    closeButtonFrame()->setStyleSheet(QStringLiteral("background-color:rgba(0, 0, 0, 0)"));
    closeButtonFrame()->setFixedSize(18, 18);
    // Stays hidden until onTimeOut() shows it at the end of the countdown.
    setCloseButtonVisible(false);
    makeCaption(QSize(90, 26), QStringLiteral("QLabel{font-family:PingFangSCRegular;font-size:20px;color:#262626;"
                                              "background-color:transparent;align:center;border:none;}"));
    main->addSpacing(46);
    main->addLayout(makeDigitRow(contentFrame()));
    main->addStretch();
    setArrowsVisible(false);
    // The frame was sized before the content existed.
    placeStripParts(-4, 15, 12);
}

void StudentTimerDialog::resizeEvent(QResizeEvent *event)
{
    TimerDialog::resizeEvent(event);
    placeStripParts(-4, 15, 12);
}
