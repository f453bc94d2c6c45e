/*
 * Builds and runs the side panel of a large class: a seat area for previews on top, and below it a
 * title bar with two tabs, chat and member list, which take turns in the remaining space. setup
 * makes the widgets once and connects the chat channel, the member events and the notification hub
 * to them or to slots here. The title bar's widgets are found by object name, and the visible chat
 * underline tells the unread badge that chat is in front. Class status, preview counts and reset
 * then show, hide or restyle what setup made.
 */
#include "classroom/largeclass/largeclassexploreframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "model/largeclassstudentinfo.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "im/memberlistwebview.h"
#include "im/msgchannelmanager.h"
#include "im/noticeboardframe.h"
#include "im/onlinelistcommunicator.h"
#include "widgets/tabbtnmemberlistview.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// These object names are the keys for findChild. Before setup has built the title bar the lookups
// give null, which is why users of them test the result.
const QString ChatTabName = QStringLiteral("lg_cls_exp_frm_chat_tab_title");
const QString MemberTabName = QStringLiteral("lg_cls_exp_frm_member_tab_title");
const QString ChatBlockName = QStringLiteral("lg_cls_exp_frm_chat_tab_block");
const QString MemberBlockName = QStringLiteral("lg_cls_exp_frm_member_tab_block");

// The selector matches the object name that setup gives the container, so the style does not
// spread to the previews and the hint placed inside it. Renaming the container would silently drop
// the picture.
const QString SeatPictureStyle = QStringLiteral(
    "#containerFrame{border-image:url(:/bkg/images/bg_large_class_seat.png); background-repeat: no-repeat;}");
const QString SeatTransparentStyle = QStringLiteral("#containerFrame{background:transparent;}");
const QString TabSelectedStyle = QStringLiteral("QPushButton {color:#5fa2ee};");
const QString TabClickedStyle = QStringLiteral("QPushButton {color:rgb(95,162,238)};");
const QString TabMessageStyle = QStringLiteral("QPushButton {color:rgb(86,200,180)};");
const QString TabNotSelectedStyle = QStringLiteral("QPushButton {color:black};");
const QString UnderlineStyle = QStringLiteral("QLabel { background-color:#5fa2ee }");

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// Folds a missing view and a missing channel into one null, so callers have a single pointer to
// test. The pointer is borrowed and not to be deleted.
ChatwebChannel *channelOf(const ChatWebView *view)
{
    return view ? view->chatChannel().get() : nullptr;
}

} // namespace

LargeClassExploreFrame::LargeClassExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{}

LargeClassExploreFrame::~LargeClassExploreFrame()
{
    if (memberCountTimerId) {
        killTimer(memberCountTimerId);
    }
}

MemberListWebView *LargeClassExploreFrame::memberList() const
{
    return memberListView;
}

NoticeBoardFrame *LargeClassExploreFrame::notices() const
{
    return noticeBoard;
}

QLabel *LargeClassExploreFrame::seatUpHint() const
{
    return seatUpLabel;
}

QLabel *LargeClassExploreFrame::unreadCounter() const
{
    return unreadLabel;
}

void LargeClassExploreFrame::setup()
{
    // A second run would build another set of widgets and double the signal connections, so that
    // each event would be handled twice.
    if (isSetup()) {
        return;
    }
    qInfo() << "LargeClassExploreFrame::setup";
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(UiResourceManager::instance()->getDimen(QStringLiteral("exploreFrameWidth"), 240));

    QFrame *titleBar = createImTitleBar();

    auto *separator = new QLabel(this);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background:#ededed;"));

    QWidget *chat = createImFrame();

    noticeBoard = new NoticeBoardFrame(this);
    noticeBoard->initUi();
    noticeBoard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    noticeBoard->setEditable(true);
    noticeBoard->setFixedHeight(120);
    connect(noticeBoard, &NoticeBoardFrame::publishNotice, this, &LargeClassExploreFrame::onSendNotice);
    ChatwebChannel *channel = channelOf(chatWebView());
    // Publishing follows the chat connection: login enables it and a disconnect disables it.
    // Without a channel the notice board is still built, but gets no notices.
    if (channel) {
        connect(channel, &ChatwebChannel::recivedNotice, noticeBoard.data(), &NoticeBoardFrame::onRecvNotice);
        connect(channel, &ChatwebChannel::chatLogInSuccess, noticeBoard.data(), &NoticeBoardFrame::onEnablePublish);
        connect(channel, &ChatwebChannel::chatDisconnect, noticeBoard.data(), &NoticeBoardFrame::onDisablePublish);
        connect(channel, &ChatwebChannel::signal_PublishNoticeResult, noticeBoard.data(),
                &NoticeBoardFrame::slot_onPublishNoticeResult);
    }

    messageFrame = new QFrame(this);
    messageFrame->setObjectName(QStringLiteral("messageFrame"));
    messageFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    messageFrame->setStyleSheet(
        QStringLiteral("#messageFrame {border-image: url(':/bkg/images/large_class_chat_background');}"));
    auto *messageLayout = new QVBoxLayout(messageFrame);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(0);
    messageLayout->addWidget(noticeBoard);
    // Adding a widget to a layout moves it under the layout's parent. A chat widget that already
    // belongs to some other parent is therefore left where it is.
    if (chat && chat->parentWidget() == this) {
        messageLayout->addWidget(chat);
    }

    memberListView = new MemberListWebView(this);
    memberListView->setStyleSheet(
        QStringLiteral("MemberListWebView {border-image: url(':/bkg/images/large_class_chat_background');}"));
    memberListView->initialize();
    // The list starts hidden because the title bar starts with the chat tab selected.
    memberListView->showList(false);

    containerFrame = new QFrame(this);
    containerFrame->setObjectName(QStringLiteral("containerFrame"));
    containerFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *seatLayout = new QHBoxLayout(containerFrame);
    seatLayout->setContentsMargins(0, 0, 0, 0);
    seatLayout->setSpacing(0);
    containerFrame->setStyleSheet(SeatPictureStyle);
    containerFrame->installEventFilter(this);

    // messageFrame and memberListView are stacked in the same column, and the tab code shows one
    // while it hides the other, so the visible one gets the whole rest of the height.
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(containerFrame);
    layout->addWidget(titleBar);
    layout->addWidget(separator);
    layout->addWidget(messageFrame);
    layout->addWidget(memberListView);
    setLayout(layout);

    // The member events go straight to the list widget and not through this frame. If the
    // communicator is missing or of another type, the panel still works, but the list gets no
    // events from it.
    if (const auto communicator = std::dynamic_pointer_cast<OnlineListCommunicator>(
            MsgChannelManager::instance()->communicator(QStringLiteral("OnlineMember")))) {
        OnlineListCommunicator *online = communicator.get();
        MemberListWebView *list = memberListView;
        connect(online, &OnlineListCommunicator::recvOnlineMembers, list, &MemberListWebView::slotRecvOnlineMembers);
        connect(online, &OnlineListCommunicator::signal_StudentEnterRoom, list, &MemberListWebView::slotMemberEnterRoom);
        connect(online, &OnlineListCommunicator::signal_StudentOffline, list, &MemberListWebView::slotMemberOffline);
        connect(online, &OnlineListCommunicator::signal_recvOnlineMembersList, list,
                &MemberListWebView::onRecvOnlineMembersList);
        connect(online, &OnlineListCommunicator::sigUnspeakList, list, &MemberListWebView::slotUnspeakList);
        connect(online, &OnlineListCommunicator::sigUnspeakOpResult, list, &MemberListWebView::slotUnspeakOpResult);
        connect(online, &OnlineListCommunicator::sigUnspeakNotify, list, &MemberListWebView::slotUnspeakNotify);
    }
    if (channel) {
        connect(channel, &ChatwebChannel::sigImUnreadMsgNumChanged, this, &LargeClassExploreFrame::slotImUnreadMsgChanged);
        connect(channel, &ChatwebChannel::chatLogInSuccess, memberListView.data(), &MemberListWebView::slotChatLogInSuccess);
        connect(channel, &ChatwebChannel::chatDisconnect, memberListView.data(), &MemberListWebView::slotChatDisconnect);
    }

    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_memberCountChanged, this, &LargeClassExploreFrame::onMemeberChanged);
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &LargeClassExploreFrame::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &LargeClassExploreFrame::classEnd);
    connect(hub, &NotificationCenter::signal_classReplayReady, this, &LargeClassExploreFrame::classReplayReady);
    const User *user = currentContextUser();
    // The role is read once, here, so the current user must be known before setup runs for an
    // assistant to follow the mask changes.
    if (user && user->isAssistant()) {
        connect(hub, &NotificationCenter::signal_largeClassMask, this, &LargeClassExploreFrame::onLargeClassMaskChanged);
    }

    // A class that was already over before setup gets its member tab and chat underline hidden
    // here, without waiting for a status signal.
    const ClassEntry *entry = currentContextClass();
    if (entry && entry->status() == ClassEntry::StatusFinished) {
        if (auto *tab = findChild<TabBtnMemberListView *>(MemberTabName)) {
            tab->hide();
        }
        if (auto *block = findChild<QLabel *>(ChatBlockName)) {
            block->hide();
        }
    }
    markSetup();
}

// Makes both tabs, each a button over a 50 by 4 underline, and connects both to
// slotTabTitleClicked, which tells them apart by sender(). The underlines are separate labels so
// that a tab switch only shows one and hides the other.
QFrame *LargeClassExploreFrame::createImTitleBar()
{
    auto *bar = new QFrame(this);
    bar->setStyleSheet(QStringLiteral("background-color:#fffefe"));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(40);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QVBoxLayout;
    auto *chatButton = new QPushButton(uiString("chatTitleTab"), this);
    chatButton->setObjectName(ChatTabName);
    chatButton->setStyleSheet(TabSelectedStyle);
    chatButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *chatBlock = new QLabel(this);
    chatBlock->setObjectName(ChatBlockName);
    chatBlock->setFixedSize(50, 4);
    chatBlock->setStyleSheet(UnderlineStyle);
    left->addWidget(chatButton);
    left->addWidget(chatBlock, 0, Qt::AlignHCenter);

    // The badge is a child of the chat button and moves with it. Its radius of 8 is half the fixed
    // height of 16, which gives round ends; the minimum width of 24 keeps one digit from making it
    // narrower.
    unreadLabel = new QLabel(chatButton);
    unreadLabel->setObjectName(QStringLiteral("unreadChatMsgLabel"));
    unreadLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    unreadLabel->setAttribute(Qt::WA_TranslucentBackground, false);
    unreadLabel->setFixedHeight(16);
    unreadLabel->setMinimumWidth(24);
    unreadLabel->setStyleSheet(
        QStringLiteral("#unreadChatMsgLabel { border-radius:8px; background-color: #ff4d44;color:white;"
                       "font-size:10px;padding-left:2px;padding-right:2px;}"));
    unreadLabel->setAlignment(Qt::AlignCenter);
    unreadLabel->hide();
    // The stretches split the free width 65 to 25, which puts the badge right of the button's
    // middle: of 90 spare pixels, 65 lie to its left and 25 to its right.
    auto *inButton = new QHBoxLayout(chatButton);
    inButton->addStretch(65);
    inButton->addWidget(unreadLabel, 0, Qt::AlignHCenter | Qt::AlignTop);
    inButton->addStretch(25);
    connect(chatButton, &QPushButton::clicked, this, &LargeClassExploreFrame::slotTabTitleClicked);

    auto *right = new QVBoxLayout;
    auto *memberTab = new TabBtnMemberListView(this);
    memberTab->setObjectName(MemberTabName);
    memberTab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    memberTab->setStyleSheet(TabSelectedStyle);
    // The resource text needs a %1 for the count. The same text is filled again in updateMemberTab
    // and in reset.
    memberTab->setTabText(uiString("memberListTitleTab").arg(0));
    auto *memberBlock = new QLabel(this);
    memberBlock->setObjectName(MemberBlockName);
    memberBlock->setFixedSize(50, 4);
    memberBlock->setStyleSheet(UnderlineStyle);
    memberBlock->hide();
    right->addWidget(memberTab);
    right->addWidget(memberBlock, 0, Qt::AlignHCenter);
    connect(memberTab, &TabBtnMemberListView::sigMemberlistTabClicked, this,
            &LargeClassExploreFrame::slotTabTitleClicked);

    row->addLayout(left);
    row->addLayout(right);
    // A raised hand is signalled on the member tab by a red dot, so the title bar follows user
    // state changes from the moment it is built.
    connect(UserManager::instance(), &UserManager::signal_userStateUpdated, this,
            &LargeClassExploreFrame::onUserHandupNotify);
    return bar;
}

// Serves both tabs. Only a click from the chat button selects chat; any other sender, or a direct
// call without one, selects the member list.
void LargeClassExploreFrame::slotTabTitleClicked(bool)
{
    qInfo() << "LargeClassExploreFrame::slotTabTitleClicked";
    auto *chatButton = findChild<QPushButton *>(ChatTabName);
    auto *memberTab = findChild<TabBtnMemberListView *>(MemberTabName);
    auto *chatBlock = findChild<QLabel *>(ChatBlockName);
    auto *memberBlock = findChild<QLabel *>(MemberBlockName);
    ChatwebChannel *channel = channelOf(chatWebView());
    // Read before anything changes, since selecting chat clears the counter below. With 5 unread
    // messages the channel is still told 5, and only then does the count go to 0.
    const int unread = channel ? channel->getUnreadMsgNum() : 0;
    if (chatButton && sender() == chatButton) {
        qInfo() << "slotTabTitleClicked chatbutton selected";
        selectChatTab(TabClickedStyle);
        if (channel) {
            channel->onSendUnreadMessage(unread, true);
        }
        // The chat underline is shown again by now, and zero takes the clearing branch in any
        // case, so this empties the channel's counter and hides the badge.
        slotImUnreadMsgChanged(0);
        return;
    }
    qInfo() << "slotTabTitleClicked memberlistbutton selected";
    if (messageFrame) {
        messageFrame->hide();
    }
    if (memberListView) {
        memberListView->showList(true);
    }
    if (chatButton) {
        chatButton->setStyleSheet(TabNotSelectedStyle);
    }
    // Opening the list counts as having seen the raised hands. onUserHandupNotify keeps the dot
    // off for as long as the tab stays selected.
    if (memberTab) {
        memberTab->setSelected(true);
        memberTab->setRedDotVisible(false);
    }
    if (chatBlock) {
        chatBlock->hide();
    }
    if (memberBlock) {
        memberBlock->show();
    }
    if (channel) {
        channel->onSendUnreadMessage(unread, false);
    }
}

// Brings chat to the front and undoes what the member branch of slotTabTitleClicked did. The
// caller passes the button's style because a click, showMessageFrame and reset each use their own.
// It leaves the unread count alone; a caller that wants it cleared does so itself.
void LargeClassExploreFrame::selectChatTab(const QString &chatStyle)
{
    if (messageFrame) {
        messageFrame->show();
    }
    if (memberListView) {
        memberListView->showList(false);
    }
    if (auto *chatButton = findChild<QPushButton *>(ChatTabName)) {
        chatButton->setStyleSheet(chatStyle);
    }
    if (auto *memberTab = findChild<TabBtnMemberListView *>(MemberTabName)) {
        memberTab->setSelected(false);
    }
    if (auto *chatBlock = findChild<QLabel *>(ChatBlockName)) {
        chatBlock->show();
    }
    if (auto *memberBlock = findChild<QLabel *>(MemberBlockName)) {
        memberBlock->hide();
    }
}

// Selects chat from code, with a button colour that differs from a user's click. Before the title
// bar exists it does nothing.
void LargeClassExploreFrame::showMessageFrame()
{
    if (!findChild<QPushButton *>(ChatTabName) || !findChild<TabBtnMemberListView *>(MemberTabName)) {
        return;
    }
    selectChatTab(TabMessageStyle);
}

void LargeClassExploreFrame::slotImUnreadMsgChanged(int num)
{
    ChatWebView *view = chatWebView();
    if (!view) {
        qInfo() << "LargeClassExploreFrame::slotImUnreadMsgChanged:imController is null";
        return;
    }
    // A negative count is treated as none. Zero is also forced when there is no label, so that the
    // code takes the early return below and never reaches setText with a null label.
    if (num < 0 || !unreadLabel) {
        num = 0;
    }
    auto *chatBlock = findChild<QLabel *>(ChatBlockName);
    if (!chatBlock) {
        return;
    }
    // isVisibleTo asks whether the underline itself is hidden within this frame, not whether it is
    // on screen. With chat in front this stays true while the window is hidden or minimized, and
    // messages arriving then count as read.
    if (chatBlock->isVisibleTo(this) || num == 0) {
        if (unreadLabel) {
            if (ChatwebChannel *channel = channelOf(view)) {
                channel->clearUnreadMsgNum();
            }
            unreadLabel->clear();
            unreadLabel->hide();
        }
        return;
    }
    // Keeps the badge short: 7 shows as 7, 99 as 99, and 100 or more as 99+.
    unreadLabel->setText(num < 100 ? QStringLiteral("%1").arg(num) : QStringLiteral("%1+").arg(99));
    unreadLabel->show();
}

// Limits how often the tab text changes. The first change updates it at once and starts the timer;
// further changes only store their number until the timer fires, updates once more and stops.
// Changes to 10, 11 and 12 within one period thus cause two updates, not three. The text itself is
// read from LargeClassStudentInfo, not from num.
void LargeClassExploreFrame::onMemeberChanged(int num)
{
    if (!memberCountTimerId) {
        memberCountTimerId = startTimer(m_memberCountThrottleMs, Qt::CoarseTimer);
        updateMemberTab();
    }
    pendingMemberCount = num;
}

void LargeClassExploreFrame::timerEvent(QTimerEvent *event)
{
    // Timers that aren't ours belong to the base class and must be passed on, or they would be
    // lost.
    if (event->timerId() != memberCountTimerId || memberCountTimerId == 0) {
        ExploreFrame::timerEvent(event);
        return;
    }
    // A negative stored count leaves the tab and the running timer as they are; a later tick
    // finishes the job once a count of zero or more has been stored.
    if (pendingMemberCount < 0) {
        return;
    }
    updateMemberTab();
    // Stopping the timer turns it into a single shot and lets the next change update the tab at
    // once again.
    killTimer(memberCountTimerId);
    memberCountTimerId = 0;
}

void LargeClassExploreFrame::updateMemberTab()
{
    auto *memberTab = findChild<TabBtnMemberListView *>(MemberTabName);
    if (!memberTab || !memberListView) {
        return;
    }
    // The count is fetched at the time of drawing, so a delayed update shows the latest number and
    // not the one that started the timer.
    memberTab->setTabText(uiString("memberListTitleTab").arg(LargeClassStudentInfo::instance()->memberCount()));
}

void LargeClassExploreFrame::onUserHandupNotify(const UserState *state)
{
    auto *memberTab = findChild<TabBtnMemberListView *>(MemberTabName);
    if (!state || !memberTab) {
        return;
    }
    qInfo().noquote() << QStringLiteral("LargeClassExploreFrame::onUserHandupNotify:userId=") + state->userId() +
                             QStringLiteral(",handup=") + QString::number(state->isHandUp());
    if (state->userId().isEmpty()) {
        return;
    }
    // One user lowering a hand must not clear the dot while others wait. If A and B have hands up
    // and A lowers, anyHandUp is still true and the dot stays; when B lowers too, it goes.
    const bool handUp = state->isHandUp() || UserManager::instance()->anyHandUp();
    memberTab->setRedDotVisible(handUp && !memberTab->isSelected());
}

// Call this after setup: the seat area must exist for the frame to be placed in it. The frame
// stays hidden until it reports at least one preview.
void LargeClassExploreFrame::setActorsPreviewFrame(QWidget *frame)
{
    if (!frame) {
        return;
    }
    ExploreFrame::setActorsPreviewFrame(frame);
    actorsPreviewFrame = frame;
    frame->hide();
    if (containerFrame && containerFrame->layout()) {
        containerFrame->layout()->addWidget(frame);
    }
    // The frame arrives as a plain QWidget, so its signal can only be found by name at run time. A
    // frame without it is accepted, but then nothing here shows it. The string form of connect
    // needs onPreviewNumChanged to be declared as a slot.
    if (frame->metaObject()->indexOfSignal("signal_previewNumChanged(int)") >= 0) {
        connect(frame, SIGNAL(signal_previewNumChanged(int)), this, SLOT(onPreviewNumChanged(int)));
    }
}

// Switches the seat area between the previews and the background picture. With previews the area
// turns transparent; without them the picture returns, in some cases with a hint on it.
void LargeClassExploreFrame::onPreviewNumChanged(int num)
{
    qInfo() << "LargeClassExploreFrame::onPreviewNumChanged:" << num;
    if (num > 0) {
        removeSeatUpHint();
        if (actorsPreviewFrame) {
            actorsPreviewFrame->show();
        }
        setSeatPicture(false);
        // Remembers that somebody has been on the platform, which is the condition for the hint
        // once the count falls back to zero.
        previewsShown = true;
        return;
    }
    if (actorsPreviewFrame) {
        actorsPreviewFrame->hide();
    }
    setSeatPicture(true);
    const ClassEntry *entry = currentContextClass();
    const User *user = currentContextUser();
    // The hint is for a teacher in an ongoing class whose previews have all gone. Counts 0, 2, 0,
    // 0 show it at the second zero: the first finds previewsShown false, and the last finds the
    // label already there.
    if (previewsShown && entry && entry->status() == ClassEntry::StatusOngoing && user && user->isTeacher() &&
        !seatUpLabel && containerFrame && containerFrame->layout()) {
        // Made without a parent, because adding it to the container's layout makes the container
        // its owner.
        seatUpLabel = new QLabel;
        seatUpLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        seatUpLabel->setStyleSheet(QStringLiteral("background:transparent; font-size: 14px;"));
        seatUpLabel->setText(uiString("seatUpPlatformText"));
        // The cast is needed since only box layouts take a stretch and an alignment here. It
        // relies on setup having given the container a QHBoxLayout, so that layout type must not
        // change on its own.
        static_cast<QHBoxLayout *>(containerFrame->layout())->addWidget(seatUpLabel, 0, Qt::AlignCenter);
        seatUpLabel->show();
    }
}

void LargeClassExploreFrame::removeSeatUpHint()
{
    if (!seatUpLabel) {
        return;
    }
    if (containerFrame && containerFrame->layout()) {
        containerFrame->layout()->removeWidget(seatUpLabel);
    }
    // Deleted at once and not later, so no leftover label shares the row with the previews, and
    // the next zero count finds a null pointer and may build a new hint.
    delete seatUpLabel.data();
    seatUpLabel = nullptr;
}

void LargeClassExploreFrame::setSeatPicture(bool shown)
{
    if (containerFrame) {
        containerFrame->setStyleSheet(shown ? SeatPictureStyle : SeatTransparentStyle);
    }
}

void LargeClassExploreFrame::resizeEvent(QResizeEvent *event)
{
    ExploreFrame::resizeEvent(event);
    if (containerFrame) {
        // Keeps the seat area at 4 to 3: a width of 240 gives a height of 180. The fraction is cut
        // off, so 250 gives 187.
        containerFrame->setFixedHeight(int(width() * 0.75));
    }
}

bool LargeClassExploreFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The QObject version returns false, so the container's events still reach it.
    return QObject::eventFilter(watched, event);
}

// Loads the member page with the state of the class in its query. The query is made once per call,
// so later changes of role or status do not alter it. Without a class and a user, in a language
// other than English, it ends in ?classtype=common&language=ch&classstatus=1&watcher=0.
void LargeClassExploreFrame::classBoardReady()
{
    ExploreFrame::classBoardReady();
    if (!memberListView) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    if (!context) {
        return;
    }
    const ClassEntry *entry = context->currentClass();
    const User *user = context->currentUser();
    QString url = context->configParam(QStringLiteral("userListPageUrl"));
    // Needs class mode 3 and a class with needLianMai. With backupMixStream set to "true" only
    // students still get the interactive list, so a teacher and a student of the same class can
    // load different kinds. Any other value, or none, leaves the role out of it.
    const bool interactive =
        context->classMode() == 3 && entry && entry->needLianMai() &&
        (context->configParam(QStringLiteral("backupMixStream")) != QLatin1String("true") || (user && user->isStudent()));
    // The query starts here with a question mark, so the configured address must not carry a query
    // of its own.
    url += interactive ? QStringLiteral("?classtype=interactive") : QStringLiteral("?classtype=common");
    url += context->language() == QLatin1String("en") ? QStringLiteral("&language=en") : QStringLiteral("&language=ch");
    url += QStringLiteral("&classstatus=%1").arg(entry ? entry->status() : 1);
    url += user && user->isAssistant() ? QStringLiteral("&watcher=1") : QStringLiteral("&watcher=0");
    memberListView->loadPage(url);
}

void LargeClassExploreFrame::refreshUserRole()
{
    const User *user = currentContextUser();
    if (noticeBoard) {
        // setup starts the board editable; this takes editing away from a student, and also when
        // there is no current user.
        noticeBoard->setEditable(user && !user->isStudent());
    }
}

void LargeClassExploreFrame::onSendNotice(const QString &msg)
{
    if (ChatwebChannel *channel = channelOf(chatWebView())) {
        channel->sendNoticeMsg(msg);
    }
}

// Works in two steps. Any status but waiting and ongoing hides the previews and shows the notices;
// only a finished class goes on to drop the member list and leave chat alone. Running it twice for
// the same status does no harm, which classEnd relies on when the hub also reports the status.
void LargeClassExploreFrame::classStatusUpdated(const ClassEntry *entry)
{
    if (!entry) {
        return;
    }
    const int status = entry->status();
    if (status != ClassEntry::StatusWaiting && status != ClassEntry::StatusOngoing) {
        if (actorsPreviewFrame) {
            actorsPreviewFrame->hide();
        }
        if (noticeBoard) {
            noticeBoard->show();
        }
    }
    if (status != ClassEntry::StatusFinished) {
        return;
    }
    // With record mode 4 the seat area stays, and classReplayReady later makes it transparent. For
    // other modes it is hidden, which gives its height to the chat.
    if (containerFrame && entry->recordMode() != 4) {
        containerFrame->hide();
    }
    // The member list may be in front at this moment. Its tab is about to disappear, so chat has
    // to be brought back first or the user would have no way to it.
    if (messageFrame) {
        messageFrame->show();
    }
    if (memberListView) {
        memberListView->showList(false);
    }
    if (auto *memberTab = findChild<TabBtnMemberListView *>(MemberTabName)) {
        memberTab->hide();
    }
    // With one tab left there is nothing to mark as selected, so both underlines go and the chat
    // button takes the plain colour.
    if (auto *chatBlock = findChild<QLabel *>(ChatBlockName)) {
        chatBlock->hide();
    }
    if (auto *memberBlock = findChild<QLabel *>(MemberBlockName)) {
        memberBlock->hide();
    }
    if (auto *chatButton = findChild<QPushButton *>(ChatTabName)) {
        chatButton->setStyleSheet(TabNotSelectedStyle);
    }
}

void LargeClassExploreFrame::classEnd(const ClassEntry *entry)
{
    ExploreFrame::classEnd(entry);
    // Uses the status stored in the entry, so the finished layout appears only if the entry
    // already says so. The picture and the hint are handled afterwards whatever the status is,
    // even for a null entry.
    classStatusUpdated(entry);
    if (containerFrame) {
        setSeatPicture(true);
        removeSeatUpHint();
    }
}

void LargeClassExploreFrame::classReplayReady(const ClassEntry *entry)
{
    if (!entry || !containerFrame) {
        return;
    }
    // Follows the same split as classStatusUpdated: mode 4 keeps the area but takes the picture
    // away, other modes hide the area.
    if (entry->recordMode() == 4) {
        setSeatPicture(false);
    } else {
        containerFrame->hide();
    }
}

void LargeClassExploreFrame::onLargeClassMaskChanged(const QString &maskKey)
{
    // A mask key brings the background picture back, and an empty key makes the area transparent.
    setSeatPicture(!maskKey.isEmpty());
}

// Returns the panel to its state before a class, keeping the widgets and connections, since setup
// does not run again.
void LargeClassExploreFrame::reset()
{
    ExploreFrame::reset();
    LargeClassStudentInfo::instance()->setMemberCount(0);
    removeSeatUpHint();
    // Without this, the first zero preview count of the next class could show a teacher the hint
    // before anyone had been on the platform.
    previewsShown = false;
    if (actorsPreviewFrame) {
        actorsPreviewFrame->hide();
    }
    if (noticeBoard) {
        noticeBoard->clearNotice();
    }
    setSeatPicture(true);
    // A tick left over from the last class would write the tab text again. Clearing the id also
    // lets the first change of the next class update the tab at once.
    if (memberCountTimerId) {
        killTimer(memberCountTimerId);
        memberCountTimerId = 0;
    }
    pendingMemberCount = 0;
    if (memberListView) {
        memberListView->closeList();
        selectChatTab(TabSelectedStyle);
        if (auto *memberTab = findChild<TabBtnMemberListView *>(MemberTabName)) {
            // Written directly, because updateMemberTab would otherwise wait for the next change
            // in the member count.
            memberTab->setTabText(uiString("memberListTitleTab").arg(0));
        }
    }
}
