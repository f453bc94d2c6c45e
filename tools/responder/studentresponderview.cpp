/*
 * Drives the student's answer overlay from two Qt timers that share one timerEvent(). setupUi()
 * has to run first, since it makes the button that setAnswerState() works on; startCountdown()
 * then steps m_state from ShowsThree to Answer, while startTimeoutTimer() decides when the overlay
 * goes. A press moves the state on to Answered and is passed on as a signal. A timer's id is 0
 * while it is not running, and closeView() stops both timers before the window closes.
 */
#include "tools/responder/studentresponderview.h"

#include "widgets/mainwindowbase.h"

#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The contest's time-out comes from the room: held to an hour before it
// becomes milliseconds, so that no value can overflow the timer's interval
// (a negative one is refused by Qt, and the overlay would never close; a
// wrapped one closes it at once).
constexpr int MaxTimeoutSeconds = 3600;

struct StatePictures
{
    const char *normal;
    const char *hover;
};

// Indexed by AnswerState, so the rows must keep the enum's order: row 0 is ShowsThree, row 3 is
// Answer. Only Answer has a hover picture of its own.
const StatePictures Pictures[] = {
    {":/icon/images/responder/responder_3.png", ":/icon/images/responder/responder_3.png"},
    {":/icon/images/responder/responder_2.png", ":/icon/images/responder/responder_2.png"},
    {":/icon/images/responder/responder_1.png", ":/icon/images/responder/responder_1.png"},
    {":/icon/images/responder/responder_answer.png", ":/icon/images/responder/responder_answer_hover.png"},
    {":/icon/images/responder/responder_anwser_disable.png", ":/icon/images/responder/responder_anwser_disable.png"},
};

} // namespace

StudentResponderView::StudentResponderView(QWidget *parent)
    : QWidget(parent)
    , m_anchor(parent)
{}

void StudentResponderView::setupUi()
{
    if (!m_anchor) {
        m_anchor = MainWindowBase::instance();
    }
    // Owned by the class page's window, as a dialog: a window manager keeps
    // it above the class page (transient for it on X11).
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    // close() deletes the view, so whoever keeps a pointer to it needs one that turns null by
    // itself, such as a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_anchor) {
        setFixedSize(m_anchor->size());
    }
    setObjectName(QStringLiteral("StudentResponderView"));
    setStyleSheet(QStringLiteral("background-color:transparent"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_answerButton = new QPushButton(this);
    m_answerButton->setObjectName(QStringLiteral("responderAnswerButton"));
    m_answerButton->setFixedSize(300, 260);
    setAnswerState(ShowsThree);
    layout->addWidget(m_answerButton, 0, Qt::AlignCenter);
    connect(m_answerButton, &QPushButton::clicked, this, &StudentResponderView::slot_onClickAnswer);
}

void StudentResponderView::setAnswerState(int state)
{
    // A state outside the enum would index past Pictures; it is ignored and the old state stays.
    if (!m_answerButton || state < ShowsThree || state > Answered) {
        return;
    }
    m_state = state;
    // The button takes a press in the Answer state only, so neither an early press during the
    // countdown nor a second one emits clicked().
    m_answerButton->setEnabled(state == Answer);
    m_answerButton->setStyleSheet(
        QStringLiteral("QPushButton { image: url('%1'); border: none; background-color: transparent;} "
                       "QPushButton:hover {image: url('%2');} ")
            .arg(QLatin1String(Pictures[state].normal), QLatin1String(Pictures[state].hover)));
}

void StudentResponderView::startCountdown()
{
    m_countdownStep = 0;
    setAnswerState(ShowsThree);
    // Without this, a restart would lose the old timer's id and leave it ticking with nothing able
    // to stop it.
    if (m_countdownTimerId != 0) {
        killTimer(m_countdownTimerId);
    }
    m_countdownTimerId = startTimer(1000, Qt::CoarseTimer);
    show();
    // A window of its own: the position is on the screen.
    move(0, 0);
}

void StudentResponderView::startTimeoutTimer(int seconds)
{
    if (seconds > MaxTimeoutSeconds) {
        qInfo().noquote() << QStringLiteral("StudentResponderView::startTimeoutTimer: a time-out of %1 s held at %2 s")
                                 .arg(seconds)
                                 .arg(MaxTimeoutSeconds);
    }
    // For example, 5000 becomes 3600 and gives 3,600,000 ms, which fits an int; -5 becomes 0.
    seconds = qBound(0, seconds, MaxTimeoutSeconds);
    m_timeout = seconds;
    if (m_timeoutTimerId == 0) {
        m_timeoutTimerId = startTimer(seconds * 1000, Qt::CoarseTimer);
    }
}

void StudentResponderView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_countdownTimerId) {
        // The step doubles as the state to show. The first tick comes after one second, so step 1
        // shows ShowsTwo, step 2 ShowsOne and step 3 Answer: the button takes a press three
        // seconds after startCountdown().
        ++m_countdownStep;
        if (m_countdownStep >= 1 && m_countdownStep <= 3) {
            setAnswerState(m_countdownStep);
        }
        if (m_countdownStep >= 3) {
            killTimer(m_countdownTimerId);
            m_countdownTimerId = 0;
        }
    } else if (event->timerId() == m_timeoutTimerId) {
        closeView();
    } else {
        QWidget::timerEvent(event);
    }
}

void StudentResponderView::slot_onClickAnswer()
{
    // Set before the signal goes out, so that a receiver already finds the button disabled and the
    // state Answered.
    setAnswerState(Answered);
    emit signal_clickAnswer();
}

void StudentResponderView::closeView()
{
    // Qt timers repeat until killed; stopping them first keeps a further tick from reaching a view
    // that is closed and waiting for its deletion.
    stopTimers();
    close();
}

void StudentResponderView::stopTimers()
{
    if (m_countdownTimerId != 0) {
        killTimer(m_countdownTimerId);
        m_countdownTimerId = 0;
    }
    if (m_timeoutTimerId != 0) {
        killTimer(m_timeoutTimerId);
        m_timeoutTimerId = 0;
    }
}
