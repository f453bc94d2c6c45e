/*
 * Builds the teacher's buttons around the base countdown and ties them to the class. A click
 * handler first changes the local countdown, then sends the matching command through TimerSession
 * if there is one. The countdown overrides call the base, then save or clear the stored state, and
 * showButtons() picks the controls for the new state. When time runs out, the base's onTimeOut()
 * calls the stopCountdown() override, which clears the stored state, and then shows the restart
 * button itself. The sync timer is separate from the countdown tick and keeps going through a
 * pause and past the end.
 */
#include "tools/timer/teachertimerdialog.h"

#include "im/timersession.h"
#include "model/clientcontext.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

const char *const kBlueStyle =
    "QPushButton{border-radius: 6px;background:#5fa2ee;font-family:Microsoft YaHei;font-size:14px;color:#ffffff;} "
    "QPushButton:hover {background:#84beff;} QPushButton:pressd {background:#5088c8;}";
const char *const kWhiteStyle =
    "QPushButton{border:1px solid;border-radius: 6px;border-color:#d9d9d9;background:#ffffff;font-family:Microsoft "
    "YaHei;font-size:14px;color:#262626;} QPushButton:hover {border-color:#84beff;color:#84beff;} "
    "QPushButton:pressd {border-color:#5088c8;color:#5088c8;}";

// The texts come from the resource manager by key. onPauseContinueButtonClicked() compares them
// again, so the keys used there and in showButtons() must stay the same.
QString uiText(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *textKey, int width, const char *style)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(width, 32);
    button->setText(uiText(textKey));
    button->setStyleSheet(QLatin1String(style));
    return button;
}

// A row of margin and spacing 0 with the widgets centred.
QHBoxLayout *centredRow(std::initializer_list<QWidget *> widgets, int gap = 0)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    bool first = true;
    // The gap goes only between widgets, never before the first: the reset and pause buttons take
    // 82 + 6 + 82 = 170, the width of the single start button.
    for (QWidget *widget : widgets) {
        if (!first && gap > 0)
            row->addSpacing(gap);
        row->addWidget(widget);
        first = false;
    }
    row->addStretch();
    return row;
}

} // namespace

TeacherTimerDialog::TeacherTimerDialog(QWidget *parent)
    : TimerDialog(parent)
{
    setObjectName(QStringLiteral("TeacherTimerDialog"));
}

TeacherTimerDialog::~TeacherTimerDialog()
{
    stopSyncTimer();
}

// The order matters: the size is set before the base builds the frame, and the content frame, drag
// strip and close button are used only after it. showButtons() uses the four buttons without null
// checks, so it must come after they are made.
void TeacherTimerDialog::initFrame()
{
    setFrameWidth(206);
    setFrameHeight(180);
    setClosable(true);
    TimerDialog::initFrame();

    QFrame *content = contentFrame();
    auto *main = new QVBoxLayout(content);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    dragStrip()->setStyleSheet(QStringLiteral("QFrame{background-color:rgba(0, 0, 0, "
                                              "0);margin-left:4px;margin-right:4px;border-bottom:1px "
                                              "solid;border-color:rgb(237,237,237);}"));
    dragStrip()->setFixedHeight(36);
    closeButtonFrame()->setStyleSheet(QStringLiteral("background-color:rgba(0, 0, 0, 0)"));
    closeButtonFrame()->setFixedSize(18, 18);
    makeCaption(QSize(66, 18), QStringLiteral("QLabel{font-family:Microsoft YaHei;font-size:12px;color:#262626;"
                                              "background-color:transparent;align:center;border:none;}"));

    QLayout *digits = makeDigitRow(content);
    m_startButton = makeButton(content, "timerStartButton", "timerStartButton", 170, kBlueStyle);
    m_pauseButton = makeButton(content, "timerPauseButton", "timerPauseButton", 82, kBlueStyle);
    m_resetButton = makeButton(content, "timerResetButton", "timerResetButton", 82, kWhiteStyle);
    m_restartButton = makeButton(content, "timerRestartButton", "timerRestartButton", 170, kBlueStyle);
    connect(m_startButton, &QPushButton::clicked, this, &TeacherTimerDialog::onStartButtonClicked);
    connect(m_pauseButton, &QPushButton::clicked, this, &TeacherTimerDialog::onPauseContinueButtonClicked);
    connect(m_resetButton, &QPushButton::clicked, this, &TeacherTimerDialog::onResetButtonClicked);
    connect(m_restartButton, &QPushButton::clicked, this, &TeacherTimerDialog::onRestartButtonClicked);

    main->addSpacing(40);
    main->addLayout(digits);
    main->addSpacing(10);
    // Hidden widgets take no room in a box layout, so the three rows act as one place: only the
    // row with visible buttons has height.
    main->addLayout(centredRow({m_startButton}));
    main->addLayout(centredRow({m_resetButton, m_pauseButton}, 6));
    main->addLayout(centredRow({m_restartButton}));
    main->addStretch();
    showButtons(Buttons::Stopped);
    // The frame was sized before the content existed.
    placeStripParts(4, 8, 4);
}

// Serves both start and continue. A refusal by the base (under one second shown, or no tick yet)
// leaves the stored state and the buttons alone.
bool TeacherTimerDialog::startCountdown()
{
    if (!TimerDialog::startCountdown())
        return false;
    // Saved after the base call, because the stored text includes the state the base has just set.
    saveTimerState();
    showButtons(Buttons::Running);
    return true;
}

void TeacherTimerDialog::pauseCountdown()
{
    TimerDialog::pauseCountdown();
    saveTimerState();
    showButtons(Buttons::Paused);
}

// Also reached from the base's resetCountdown() and onTimeOut() through the virtual call, so a
// reset or a finished countdown leaves no stored timer to bring back. The buttons are left to the
// callers.
void TeacherTimerDialog::stopCountdown()
{
    TimerDialog::stopCountdown();
    clearTimerState();
}

void TeacherTimerDialog::resetCountdown()
{
    // The base call already runs this class's stopCountdown(), which clears the stored state; only
    // the buttons remain to be set.
    TimerDialog::resetCountdown();
    showButtons(Buttons::Stopped);
}

void TeacherTimerDialog::startSyncTimer()
{
    // Id 0 means that no sync timer runs. A coarse timer may be off by about 5 percent, here up to
    // 750 ms in 15000, which does not matter for a repeated state message.
    if (m_syncTimerId == 0)
        m_syncTimerId = startTimer(SyncIntervalMs, Qt::CoarseTimer);
}

void TeacherTimerDialog::stopSyncTimer()
{
    if (m_syncTimerId != 0) {
        killTimer(m_syncTimerId);
        m_syncTimerId = 0;
    }
}

void TeacherTimerDialog::onStartButtonClicked(bool)
{
    if (!startCountdown())
        return;
    // The first tick comes a second later, so seconds() is still the full time the teacher set.
    if (TimerSession *timers = TimerSession::instance())
        timers->sendStart(timerIndex(), seconds(), QString());
    ClientContext *context = ClientContext::instance();
    // Only class mode 3 gets the periodic notices. Continuing after a pause does not come through
    // here, but the sync timer was not stopped by the pause either.
    if (context && context->classMode() == 3)
        startSyncTimer();
}

void TeacherTimerDialog::onPauseContinueButtonClicked(bool)
{
    TimerSession *timers = TimerSession::instance();
    // The button's text decides which action is meant, so it is read before pauseCountdown() or
    // startCountdown() changes it through showButtons().
    const QString text = m_pauseButton->text();
    if (text == uiText("timerPauseButton")) {
        pauseCountdown();
        if (timers)
            timers->sendPause(timerIndex(), QString());
    } else if (text == uiText("timerContinueButton")) {
        startCountdown();
        if (timers)
            timers->sendContinue(timerIndex(), QString());
    }
}

void TeacherTimerDialog::onResetButtonClicked(bool)
{
    resetCountdown();
    if (TimerSession *timers = TimerSession::instance())
        timers->sendReset(timerIndex(), QString());
    stopSyncTimer();
}

// Offered after the countdown has ended. It goes back to 05:00 with the start button and arrows
// showing; the countdown itself does not run until start is clicked.
void TeacherTimerDialog::onRestartButtonClicked(bool)
{
    resetCountdown();
    if (TimerSession *timers = TimerSession::instance())
        timers->sendRestart(timerIndex(), QString());
    stopSyncTimer();
}

// The sync timer is not stopped here but in the destructor.
void TeacherTimerDialog::beforeClose()
{
    stopCountdown();
    if (TimerSession *timers = TimerSession::instance())
        timers->sendClose(timerIndex(), QString());
}

void TeacherTimerDialog::timerEvent(QTimerEvent *event)
{
    // The countdown tick is a QTimer object that handles its own events, so it does not arrive
    // here. With no sync timer the id is 0, which matches no real timer.
    if (event->timerId() == m_syncTimerId) {
        emit signal_peridNotify();
        return;
    }
    TimerDialog::timerEvent(event);
}

void TeacherTimerDialog::resizeEvent(QResizeEvent *event)
{
    // Runs also during the base's initFrame(), before the caption exists; placeStripParts() skips
    // missing parts.
    TimerDialog::resizeEvent(event);
    placeStripParts(4, 8, 4);
}

void TeacherTimerDialog::showButtons(Buttons buttons)
{
    // The time can be changed by the arrows only while stopped; a running or paused countdown
    // keeps its digits from being clicked.
    setArrowsVisible(buttons == Buttons::Stopped);
    m_startButton->setVisible(buttons == Buttons::Stopped);
    m_pauseButton->setVisible(buttons != Buttons::Stopped);
    m_resetButton->setVisible(buttons != Buttons::Stopped);
    // Hidden in all three states: only onTimeOut() shows it, and the next start or reset hides it
    // again.
    m_restartButton->hide();
    if (buttons != Buttons::Stopped)
        m_pauseButton->setText(uiText(buttons == Buttons::Running ? "timerPauseButton" : "timerContinueButton"));
}
