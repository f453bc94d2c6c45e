/*
 * Builds the student's side frame of a large class and runs the raising of the hand in it. From
 * the top it stacks the seat area with the videos, a bar with member count, count-down and hand
 * button, and the notice above the chat. Notifications connected in setup() bring in class status,
 * member count and co-hosting changes. Clicks go to a hands-up handler, whose pressed state
 * decides the button's style and the count-down. Two timers share timerEvent(): one throttles the
 * member count, the other ticks the count-down. The hand is reset when the class is not ongoing or
 * stream talk is switched off.
 */
#include "classroom/largeclass/studentlargeclassexploreframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "im/noticeboardframe.h"
#include "preview/actorspreviewframe.h"
#include "preview/handsuphandler.h"
#include "report/reportcatalogue.h"
#include "widgets/commonbubbletips.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

const char normalButtonStyle[] =
    "QPushButton {image: url(':/icon/images/large_class_handup'); border:none; background:transparent;} "
    "QPushButton:hover{image: url(':/icon/images/large_class_handup_hover');}";
const char raisedButtonStyle[] =
    "QPushButton {image: url(':/icon/images/large_class_handup_hover'); border:none; background:transparent;} "
    "QPushButton:hover{image: url(':/icon/images/large_class_handup_hover');}";
// The id selector must match the object name given in setup(). It keeps the background off the
// widgets inside the seat area.
const char plainContainerStyle[] = "#containerFrame{background:transparent;}";
const char emptySeatsContainerStyle[] =
    "#containerFrame{background-image:url(:/bkg/images/bg_large_class_seat.png); background-repeat: no-repeat;}";

// Without a resource manager the key itself is returned, so the caller still has a text to show.
QString uiString(const char *key)
{
    UiResourceManager *resources = UiResourceManager::instance();
    return resources ? resources->getString(QLatin1String(key)) : QLatin1String(key);
}

} // namespace

StudentLargeClassExploreFrame::StudentLargeClassExploreFrame(QWidget *parent) : ExploreFrame(parent) {}

StudentLargeClassExploreFrame::~StudentLargeClassExploreFrame()
{
    if (memberCountTimerId)
        killTimer(memberCountTimerId);
    if (countdownTimerId)
        killTimer(countdownTimerId);
}

void StudentLargeClassExploreFrame::setup()
{
    // A second run would add another set of widgets and connect every notification twice, so each
    // slot would fire twice. markSetup() at the end is the counterpart of this check.
    if (isSetup())
        return;
    QFrame *bar = createImTitleBar();

    auto *separator = new QLabel;
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background:#ededed;"));

    QWidget *chat = createImFrame();

    noticeBoard = new NoticeBoardFrame;
    noticeBoard->initUi();
    noticeBoard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    noticeBoard->setEditable(false);
    // Notices arrive over the chat page's channel. Without a view or a channel the frame is still
    // built, but this board gets no notices from it.
    if (ChatWebView *view = chatWebView()) {
        if (const std::shared_ptr<ChatwebChannel> channel = view->chatChannel())
            connect(channel.get(), &ChatwebChannel::recivedNotice, noticeBoard, &NoticeBoardFrame::onRecvNotice);
    }

    messageFrame = new QFrame;
    messageFrame->setObjectName(QStringLiteral("messageFrame"));
    messageFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    messageFrame->setStyleSheet(
        QStringLiteral("#messageFrame {border-image: url(':/bkg/images/large_class_chat_background');}"));
    auto *messageLayout = new QVBoxLayout(messageFrame);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(0);
    messageLayout->addWidget(noticeBoard);
    if (chat)
        messageLayout->addWidget(chat);

    containerFrame = new QFrame(this);
    containerFrame->setObjectName(QStringLiteral("containerFrame"));
    containerFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    containerFrame->setStyleSheet(QLatin1String(plainContainerStyle));
    auto *containerLayout = new QHBoxLayout(containerFrame);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    containerFrame->installEventFilter(this);
    // A finished class keeps its seat area only for record mode 4. With no current class the area
    // is not hidden here.
    const ClassEntry *entry = currentContextClass();
    if (entry && entry->status() == ClassEntry::StatusFinished && entry->recordMode() != 4)
        containerFrame->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(containerFrame);
    layout->addWidget(bar);
    layout->addWidget(separator);
    layout->addWidget(messageFrame);

    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this,
            &StudentLargeClassExploreFrame::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &StudentLargeClassExploreFrame::classEnd);
    connect(hub, &NotificationCenter::signal_memberCountChanged, this,
            &StudentLargeClassExploreFrame::onMemeberChanged);
    connect(hub, &NotificationCenter::signal_enableStreamTalk, this,
            &StudentLargeClassExploreFrame::onEnableStreamTalk);
    connect(hub, &NotificationCenter::signal_streamTalkStateChanged, this,
            &StudentLargeClassExploreFrame::onStreamTalkStateChanged);
    markSetup();
}

QFrame *StudentLargeClassExploreFrame::createImTitleBar()
{
    auto *bar = new QFrame(this);
    bar->setStyleSheet(QStringLiteral("background-color:#fffefe"));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(50);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(14);

    memberCountLabel = new QLabel(this);
    memberCountLabel->setObjectName(QStringLiteral("largeclass-memeber-count"));
    memberCountLabel->setFixedHeight(20);
    // Written directly rather than through onMemeberChanged(), so the throttle timer is not
    // started and the first real count appears at once.
    showMemberCount(0);
    layout->addWidget(memberCountLabel, 0, Qt::AlignLeft);
    layout->addStretch(1);

    countdownLabel = new QLabel(this);
    countdownLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    countdownLabel->setFixedHeight(22);
    countdownLabel->setStyleSheet(QStringLiteral("background:transparent;"));
    countdownLabel->hide();
    layout->addWidget(countdownLabel, 0, Qt::AlignVCenter);
    layout->addSpacing(2);

    handsUpButton = new QPushButton(this);
    handsUpButton->setObjectName(QStringLiteral("largeClassHandsUpButton"));
    handsUpButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    handsUpButton->setFixedSize(30, 30);
    handsUpButton->setStyleSheet(QLatin1String(normalButtonStyle) +
                                 QStringLiteral(" QToolTip{background-color:white;color:black;}"));
    handsUpButton->hide();
    handsUpButton->setToolTip(uiString("requestVideoChat"));
    // Press and release are passed on separately because a release need not lower the hand; the
    // handler decides that in handsUpBtnRelease().
    connect(handsUpButton, &QPushButton::pressed, this, &StudentLargeClassExploreFrame::handsUpBtnPress);
    connect(handsUpButton, &QPushButton::released, this, &StudentLargeClassExploreFrame::handsUpBtnRelease);
    layout->addWidget(handsUpButton, 0, Qt::AlignRight);
    layout->addSpacing(14);
    return bar;
}

void StudentLargeClassExploreFrame::reset()
{
    ExploreFrame::reset();
    // Killing the timer drops a count that still waits for display, and the zero id lets the next
    // count show immediately.
    if (memberCountTimerId)
        killTimer(memberCountTimerId);
    memberCountTimerId = 0;
    pendingMemberCount = 0;
    stopCountdown();
    if (handsUpButton)
        handsUpButton->hide();
    setEmptySeats(false);
}

void StudentLargeClassExploreFrame::setActorsPreviewFrame(QWidget *frame)
{
    ExploreFrame::setActorsPreviewFrame(frame);
    // The seat area is made in setup(), so that must run first; a frame handed over earlier
    // reaches only the base class.
    if (!frame || !containerFrame)
        return;
    actorsPreviewFrame = frame;
    frame->hide();
    containerFrame->layout()->addWidget(frame);
    // A widget of another type is still placed in the seat area, but its changes in video count go
    // unnoticed.
    if (auto *actors = qobject_cast<ActorsPreviewFrame *>(frame))
        connect(actors, &ActorsPreviewFrame::signal_previewNumChanged, this,
                &StudentLargeClassExploreFrame::onPreviewNumChanged);
}

void StudentLargeClassExploreFrame::showFullScreen() {}

void StudentLargeClassExploreFrame::showNormal() {}

// A role change alters nothing here; the notice board was made read-only in setup().
void StudentLargeClassExploreFrame::refreshUserRole() {}

void StudentLargeClassExploreFrame::resizeEvent(QResizeEvent *event)
{
    ExploreFrame::resizeEvent(event);
    // Keeps the seat area at 4:3, so a width of 320 gives a height of 240. The multiplication has
    // to come first, since 3 / 4 alone is 0 in integers.
    if (containerFrame)
        containerFrame->setFixedHeight(width() * 3 / 4);
}

// Member count.

void StudentLargeClassExploreFrame::onMemeberChanged(int num)
{
    // The first count of a quiet period shows at once and starts the interval; later ones only
    // replace the pending value. Counts of 10, 12 and 15 within one interval therefore appear as
    // 10 and, when the timer fires, 15.
    if (!memberCountTimerId) {
        memberCountTimerId = startTimer(m_memberCountThrottleMs);
        showMemberCount(num);
    }
    // Stored for a count just shown as well; otherwise the timer would bring back the value of an
    // earlier interval.
    pendingMemberCount = num;
}

void StudentLargeClassExploreFrame::showMemberCount(int num)
{
    if (!memberCountLabel)
        return;
    // A text without the placeholder, such as the bare key, is shown unchanged.
    const QString text = uiString("membercountfmt").replace(QLatin1String("%1"), QString::number(num));
    memberCountLabel->setText(text);
    qInfo().noquote() << "LargeClassExploreFrame::countLabel setText" << text;
}

void StudentLargeClassExploreFrame::timerEvent(QTimerEvent *event)
{
    if (memberCountTimerId && event->timerId() == memberCountTimerId) {
        // With a negative pending count the label keeps its text and the timer runs on until a
        // count of zero or more is waiting.
        if (pendingMemberCount >= 0) {
            showMemberCount(pendingMemberCount);
            killTimer(memberCountTimerId);
            memberCountTimerId = 0;
        }
        return;
    }
    if (countdownTimerId && event->timerId() == countdownTimerId) {
        // The display starts at 60, the 60th tick shows "(0s)", and the 61st reaches -1 and hides
        // the label. Only the label goes then: the raised style stays until the hand is released
        // or reset, and the timer until it is stopped or restarted.
        --countdownSeconds;
        if (countdownSeconds < 0) {
            if (countdownLabel)
                countdownLabel->hide();
        } else {
            showCountdown();
        }
        return;
    }
    ExploreFrame::timerEvent(event);
}

// Count-down.

void StudentLargeClassExploreFrame::startCountdown()
{
    // A count-down still running is replaced, so that two timers never decrement the same counter.
    if (countdownTimerId)
        killTimer(countdownTimerId);
    countdownTimerId = startTimer(m_countdownIntervalMs);
    countdownSeconds = 60;
    showCountdown();
    if (handsUpButton)
        handsUpButton->setToolTip(uiString("cancelRequestVideoChat"));
}

void StudentLargeClassExploreFrame::showCountdown()
{
    if (!countdownLabel)
        return;
    countdownLabel->setText(QStringLiteral("(%1s)").arg(countdownSeconds));
    countdownLabel->show();
}

// May be called with no count-down running; it then just leaves the label hidden and the tooltip
// on the request text.
void StudentLargeClassExploreFrame::stopCountdown()
{
    if (countdownTimerId)
        killTimer(countdownTimerId);
    countdownTimerId = 0;
    countdownSeconds = 0;
    if (countdownLabel)
        countdownLabel->hide();
    if (handsUpButton)
        handsUpButton->setToolTip(uiString("requestVideoChat"));
}

// The hand.

void StudentLargeClassExploreFrame::setRaisedStyle(bool raised)
{
    if (handsUpButton)
        handsUpButton->setStyleSheet(QLatin1String(raised ? raisedButtonStyle : normalButtonStyle));
}

void StudentLargeClassExploreFrame::handsUpBtnPress()
{
    // Made on the first press and kept as a child, so its signal is connected once. Until then the
    // pointer is null, which the other methods have to allow for.
    if (!handsUpHandler) {
        handsUpHandler = new HandsUpHandler(60000);
        handsUpHandler->setParent(this);
        connect(handsUpHandler, &HandsUpHandler::signal_handsUp, this, &StudentLargeClassExploreFrame::onHandsUpUpdated);
    }
    handsUpHandler->press();
    // The handler decides whether the press counts; style and count-down follow its state, not the
    // click.
    if (handsUpHandler->isPressed()) {
        setRaisedStyle(true);
        startCountdown();
    }
}

void StudentLargeClassExploreFrame::handsUpBtnRelease()
{
    if (!handsUpHandler)
        return;
    handsUpHandler->release();
    // The hand can stay up after the button is let go; the raised style and the count-down then
    // stay too.
    if (handsUpHandler->isPressed())
        return;
    setRaisedStyle(false);
    stopCountdown();
}

void StudentLargeClassExploreFrame::onHandsUpUpdated(bool handsUp)
{
    qInfo() << "StudentLargeClassExploreFrame::onHandsUpUpdated:" << handsUp;
    // A change that comes in after the button was hidden is neither reported nor acted on.
    // isHidden() looks at the button's own state, so a parent that is out of view does not block
    // the change.
    if (!handsUpButton || handsUpButton->isHidden())
        return;
    if (handsUp) {
        reportUserOperation(QStringLiteral("common"), QStringLiteral("55"), QStringLiteral("handup"), ReportParams(),
                            QStringLiteral("student_handup"), 0);
        return;
    }
    // The handler can signal a lowered hand without a click. Going through the release path then
    // restores the plain style and stops the count-down, provided the handler no longer counts as
    // pressed.
    handsUpBtnRelease();
    reportUserOperation(QStringLiteral("common"), QStringLiteral("63"), QStringLiteral("cancel_hand_up"),
                        ReportParams(), QStringLiteral("cancel_hand_up"), 0);
}

// Resets handler, count-down and style together and leaves the button hidden; a caller that wants
// it visible must show it afterwards, as onEnableStreamTalk() does when a request is possible.
void StudentLargeClassExploreFrame::resetHandsUp()
{
    if (handsUpHandler)
        handsUpHandler->reset();
    stopCountdown();
    if (handsUpButton)
        handsUpButton->hide();
    setRaisedStyle(false);
}

// Class and co-hosting state.

bool StudentLargeClassExploreFrame::canRequestVideoChat(const ClassEntry *classEntry)
{
    // A missing class or controller counts as no, which keeps the button hidden.
    const ClassController *controller = currentContextController();
    return classEntry && classEntry->status() == ClassEntry::StatusOngoing && controller &&
           controller->isStreamTalkEnabled();
}

void StudentLargeClassExploreFrame::classStatusUpdated(const ClassEntry *classEntry)
{
    ExploreFrame::classStatusUpdated(classEntry);
    const bool visible = canRequestVideoChat(classEntry);
    if (handsUpButton)
        handsUpButton->setVisible(visible);
    // A status update that still allows requests leaves a raised hand and its count-down alone.
    if (!visible)
        resetHandsUp();
}

void StudentLargeClassExploreFrame::classStarted(const ClassEntry *classEntry)
{
    ExploreFrame::classStarted(classEntry);
    // The check reads the status from the entry, so the entry must already hold the new one when
    // this is called. The same goes for classEnd().
    classStatusUpdated(classEntry);
}

void StudentLargeClassExploreFrame::classEnd(const ClassEntry *classEntry)
{
    ExploreFrame::classEnd(classEntry);
    classStatusUpdated(classEntry);
}

void StudentLargeClassExploreFrame::classBoardReady()
{
    ExploreFrame::classBoardReady();
}

void StudentLargeClassExploreFrame::onEnableStreamTalk(bool enabled)
{
    if (!enabled) {
        resetHandsUp();
        setEmptySeats(false);
    }
    if (!handsUpButton)
        return;
    // The controller and the class status decide, not the argument: with stream talk enabled
    // before the class is ongoing, the button stays hidden and no tip appears.
    const bool visible = canRequestVideoChat(currentContextClass());
    handsUpButton->setVisible(visible);
    // Undoes the disabling done while the student was on stage.
    handsUpButton->setEnabled(true);
    if (visible) {
        // The tip is placed 10 pixels right of the button, level with its bottom edge; for the 30
        // by 30 button that is the local point (40, 30), converted to screen coordinates.
        const QPoint at = handsUpButton->mapToGlobal(QPoint(handsUpButton->width() + 10, handsUpButton->height()));
        CommonBubbleTips::showTip(uiString("handupToTalkPopTip"), at, 6, 5000);
    }
}

void StudentLargeClassExploreFrame::onStreamTalkStateChanged(bool onStage)
{
    if (onStage) {
        if (handsUpButton)
            handsUpButton->setEnabled(false);
        // The number of videos is read from the preview frame now instead of waiting for its next
        // change; no frame, or one of another type, counts as 0.
        const auto *actors = qobject_cast<const ActorsPreviewFrame *>(actorsPreviewFrame.data());
        onPreviewNumChanged(actors ? actors->videoHolders().size() : 0);
        return;
    }
    // Back from the stage with the hand still up: raise it anew, with a
    // fresh auto-release interval.
    if (handsUpHandler && handsUpHandler->isPressed())
        handsUpHandler->press();
    if (handsUpButton)
        handsUpButton->setEnabled(true);
    setEmptySeats(false);
}

void StudentLargeClassExploreFrame::onPreviewNumChanged(int num)
{
    qInfo() << "StudentLargeClassExploreFrame::onPreviewNumChanged:" << num;
    const ClassController *controller = currentContextController();
    // The seat picture needs both an empty stage and a talker known to the controller. No videos
    // with a talker shows it; no videos without a talker, or one video, gives the plain
    // background.
    setEmptySeats(num == 0 && controller && controller->hasStreamTalker());
}

void StudentLargeClassExploreFrame::setEmptySeats(bool empty)
{
    m_emptySeats = empty;
    if (containerFrame)
        containerFrame->setStyleSheet(QLatin1String(empty ? emptySeatsContainerStyle : plainContainerStyle));
}
