/*
 * Runs a frameless, see-through window over the class board: a column of tool buttons at the right
 * edge, with one panel at a time sliding out beside it. setup builds the buttons from profile
 * list, role and class mode, then the panels; class status events decide which buttons show. Panel
 * buttons meet in togglePanel, which records m_openPanel and starts a slide or docks, and collapse
 * undoes it. paintEvent cuts the window mask from the current geometry, so code that changes it
 * asks for a repaint. Confirmations run nested event loops, after which stillCurrent must pass
 * before members are touched.
 */
#include "classroom/floatexploreframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/hosturlcenter.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "classboard/teacherclasscontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classroom/qy/qycloudboxframe.h"
#include "classroom/rewardpopviewright.h"
#include "documents/bars/popdocnavlist.h"
#include "documents/bars/verticaldocnavlistframe.h"
#include "documents/model/mutidocmanager.h"
#include "documents/scribble/saveblackboradpopview.h"
#include "model/localizeurl.h"
#include "foundation/secretmask.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "widgets/ninepatch.h"
#include "preview/ninepatchframe.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"
#include "store/serializationcenter.h"
#include "im/smallclasschatview.h"
#include "tools/rewards/studentrankframe.h"
#include "tools/toolcase/toolcasepopup.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegion>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The window keeps this width whether a panel is open or not: 54 for the button column plus 590
// for the widest panel, the cloud box. Changing either number, or a width in panelWidth, means
// checking this one.
constexpr int kWindowWidth = 644;
constexpr int kButtonColumnWidth = 54;
constexpr int kSlideInterval = 15;

// %1 takes the icon name, %2 and %3 the width and height in pixels; addButton fills them in that
// order with chained arg calls.
const char *const kButtonStyle =
    "QToolButton:hover{background-image: "
    "url(':/icon/images/icon_bg_rect_hover.png');background-repeat:no-repeat;border:0px solid;}QToolButton "
    "{image: url(':/icon/images/%1.png'); background-color:#00ffffff; "
    "border:none;}QToolButton:checked{background-image: "
    "url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}QToolButton:press{"
    "background-image: url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}"
    "QToolButton { background-position:center; width: %2px; height:%3px;} "
    "QToolTip{background-color:white;color:black;}";

// The same look without the size places, so it takes one argument; the 40 by 32 size comes from
// addButton's setFixedSize.
const char *const kRestyleTemplate =
    "QToolButton:hover{background-image: "
    "url(':/icon/images/icon_bg_rect_hover.png');background-repeat:no-repeat;border:0px solid;}QToolButton "
    "{image: url(':/icon/images/%1.png'); background-color:#00ffffff; "
    "border:none;}QToolButton:checked{background-image: "
    "url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}QToolButton:press{"
    "background-image: url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}"
    "QToolButton { background-position:center; } QToolTip{background-color:white;color:black;}";

bool isTeacher()
{
    const User *user = currentContextUser();
    return user && user->isTeacher();
}

bool isStudent()
{
    const User *user = currentContextUser();
    return user && user->isStudent();
}

bool isAssistant()
{
    const User *user = currentContextUser();
    return user && user->isAssistant();
}

// Null when there is no controller or when the current one is not a teacher's, so callers check
// the result before use.
TeacherClassController *teacherController()
{
    return qobject_cast<TeacherClassController *>(currentContextController());
}

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

// The page becomes the parent, so the window is deleted with it although Qt::Window makes it a
// top-level window of its own. The translucent background lets unpainted parts show what lies
// below.
FloatExploreFrame::FloatExploreFrame(QWidget *page)
    : ExploreFrame(page)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

FloatExploreFrame::~FloatExploreFrame()
{
    if (m_slideTimer) {
        m_slideTimer->stop();
    }
    // The navigation list belongs to the document manager, which deletes it.
    if (m_docNavList) {
        m_docNavList->hide();
        // Opening the courseware panel made the list a child of m_panelFrame, which would
        // otherwise delete it along with this frame.
        m_docNavList->setParent(nullptr);
    }
    // The popup was created on the main window, not on this frame, so it would outlive the bar.
    if (m_toolCasePopup) {
        m_toolCasePopup->deleteLater();
    }
}

QFrame *FloatExploreFrame::buttonRow() const
{
    return m_buttonRow;
}

ToolCasePopUp *FloatExploreFrame::toolCasePopup() const
{
    return m_toolCasePopup.data();
}

SaveBlackboradPopView *FloatExploreFrame::saveBlackboardPopView() const
{
    return m_saveBlackboardPopView.data();
}

RewardPopViewRight *FloatExploreFrame::rewardPopView() const
{
    return m_rewardPopView.data();
}

bool FloatExploreFrame::isSliding() const
{
    return m_slideTimer && m_slideTimer->isActive();
}

// Builds the whole bar once and does not call ExploreFrame::setup, which would fix the width at
// the dimen value and connect the same hub signals a second time. markSetup at the end sets the
// base's flag, which isSetup tests on the next call. The order matters: buildButtonRow needs
// m_controlFrame, and the rank panel is made only if the row has a studentRankButton.
void FloatExploreFrame::setup()
{
    if (isSetup()) {
        qInfo() << "FloatExploreFrame::setup:already setup,ret";
        return;
    }
    qInfo() << "FloatExploreFrame::setup";
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setStyleSheet(QStringLiteral("QToolTip {background-color:white; color: black;}"));

    m_controlFrame = new QFrame(this);
    m_controlFrame->setObjectName(QStringLiteral("controlFrame"));
    // With the panels closed the column starts at 644 - 54 = 590. The minimum height of 1 covers a
    // window that has no height yet; resizeEvent brings it in line later.
    m_controlFrame->setGeometry(kWindowWidth - kButtonColumnWidth, 0, kButtonColumnWidth, height());
    m_controlFrame->setFixedSize(kButtonColumnWidth, qMax(1, height()));
    auto *row = new QHBoxLayout(m_controlFrame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    buildButtonRow();
    m_previewSpacer = new QFrame;
    m_previewSpacer->setObjectName(QStringLiteral("previewSpace"));
    m_previewSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_previewSpacer->setFixedHeight(1);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_previewSpacer);
    column->addWidget(m_buttonRow, 0, Qt::AlignVCenter);
    row->addLayout(column);

    m_panelFrame = new QFrame(this);
    m_panelFrame->setObjectName(QStringLiteral("panelFrame"));
    m_panelFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_panelFrame->hide();
    row->addWidget(m_panelFrame);
    auto *panels = new QVBoxLayout(m_panelFrame);
    panels->setSpacing(0);
    panels->setContentsMargins(0, 0, 0, 0);

    const int mode = currentContextClassMode(0);
    if (mode == 2 || mode == 4) {
        // The chat lives in the small-class dialog; the frame keeps it out of its layout.
        createImFrame();
    }

    const QString panelStyle = UiResourceManager::instance()->getBackground(QStringLiteral("floatExploreFrame"));
    auto makePanel = [&](const QString &name) {
        auto *panel = new QFrame;
        panel->setObjectName(name);
        panel->setStyleSheet(panelStyle);
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        panel->hide();
        panels->addWidget(panel);
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(20, 20, 20, 20);
        return panel;
    };
    m_cloudPanel = makePanel(QStringLiteral("cloudPanel"));
    createCloudBoxFrame();
    m_cloudPanel->layout()->addWidget(m_cloudBoxFrame);
    // The button exists only if the profile lists it and the "smallClassMode" setting is
    // "partial". Without it there is no rank panel, so later code checks m_rankPanel for null.
    if (findChild<QToolButton *>(QStringLiteral("studentRankButton"))) {
        m_rankPanel = makePanel(QStringLiteral("rankPanel"));
        createStudentRankFrame();
        m_rankPanel->layout()->addWidget(m_studentRankFrame);
    }
    setFixedWidth(kWindowWidth);

    if ((mode == 2 || mode == 4) && chatWebView()) {
        if (std::shared_ptr<ChatwebChannel> channel = chatWebView()->chatChannel()) {
            connect(channel.get(), &ChatwebChannel::sigImUnreadMsgNumChanged, this,
                    &FloatExploreFrame::slotImUnreadMsgChanged);
        }
    }

    m_slideTimer = new QTimer(this);
    m_slideTimer->setInterval(kSlideInterval);
    connect(m_slideTimer, &QTimer::timeout, this, &FloatExploreFrame::singleStepMove);

    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &FloatExploreFrame::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &FloatExploreFrame::classEnd);
    connect(hub, &NotificationCenter::signal_classStarted, this, &FloatExploreFrame::classStarted);
    connect(hub, &NotificationCenter::signal_studentChatBtnClicked, this,
            &FloatExploreFrame::slot_studentChatBtnClicked);
    connect(hub, &NotificationCenter::signal_LargeClassSignInViewVisible, this,
            &FloatExploreFrame::slot_largeClassSignInViewVisible);
    connect(hub, &NotificationCenter::signal_unmuteActor, this, &FloatExploreFrame::slot_unmuteActor);
    if (isTeacher()) {
        connect(hub, &NotificationCenter::signal_enable_user_operate, this, &FloatExploreFrame::enableUserOperate);
        // A teacher who enters an active class finds the bar disabled while isRecoverFinished is
        // false; signal_enable_user_operate, connected just above, can switch it on later through
        // enableUserOperate.
        const ClassEntry *entry = currentContextClass();
        if (entry && entry->isActive()) {
            setEnabled(serializationCenter::instance()->isRecoverFinished());
        }
    }
    updateButtonRowVisibility();
    markSetup();
}

// Creates just the buttons that the profile list, the role and the class mode allow. A button left
// out does not exist at all, and the helpers that look it up by object name then do nothing.
// Several buttons start hidden and wait for classStatusUpdated to show them. Sign-in and tool case
// depend on the teacher role alone, not on the list.
void FloatExploreFrame::buildButtonRow()
{
    m_buttonRow = new NinePatchFrame(m_controlFrame);
    m_buttonRow->setObjectName(QStringLiteral("buttonRow"));
    m_buttonRow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_buttonRow->setFixedWidth(kButtonColumnWidth);
    m_buttonRow->setStyleSheet(QStringLiteral("QFrame {background-color:transparent;}"));
    try {
        m_buttonRow->setImage(QStringLiteral(":/bkg/images/controlbar_background.9.png"));
    } catch (NinePatchException *error) {
        // setImage throws a pointer, so the handler has to delete it; the row goes on without a
        // background image.
        qWarning() << "FloatExploreFrame::setup: no column background";
        delete error;
    }
    auto *buttons = new QVBoxLayout(m_buttonRow);
    buttons->setSpacing(10);

    const QStringList listed = Profile::instance()->stringList(QStringLiteral("ui.controlBar.buttons"));
    auto has = [&](const char *key) { return listed.contains(QLatin1String(key)); };
    const bool teacher = isTeacher();
    const int mode = currentContextClassMode(0);

    if (has("muteAllAudio") && teacher &&
        !(mode == 4 && currentContextConfig("smallClassMode") == QLatin1String("super"))) {
        QToolButton *button =
            addButton(QStringLiteral("muteAllAudioButton"), QStringLiteral("icon_qy_all_audio_unmuted"),
                      QStringLiteral("muteAllAudio"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::toggleMuteAllAudio);
        button->hide();
        updateMuteAllButton();
    }
    if (has("authorizeAll") && teacher) {
        QToolButton *button =
            addButton(QStringLiteral("authorizeAllButton"), QStringLiteral("icon_qy_all_unauthorized"),
                      QStringLiteral("authorizeAll"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::toggleAuthorizeAll);
        updateAuthorizeAllButton();
    }
    if (has("rewardAll") && teacher) {
        QToolButton *button = addButton(QStringLiteral("awardAllUserButton"), QStringLiteral("icon_reward_all"),
                                        QStringLiteral("rewardAll"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::toggleAwardPartialUser);
        button->hide();
    }
    if (has("newWhiteBoard") && teacher) {
        QToolButton *button = addButton(QStringLiteral("newWhiteBoardButton"), QStringLiteral("icon_qy_new_whiteboard"),
                                        QStringLiteral("newWhiteboard"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::signal_newWhiteboard);
    }
    if (has("cloudbox") && teacher) {
        QToolButton *button = addButton(QStringLiteral("cloudboxButton"), QStringLiteral("icon_qy_cloudbox"),
                                        QStringLiteral("openPPT"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::toggleCloudbox);
    }
    if (has("docmgr") && teacher) {
        QToolButton *button = addButton(QStringLiteral("docmgrButton"), QStringLiteral("icon_qy_coursewaremgr"),
                                        QStringLiteral("manageCourseware"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::toggleCoursewareMgr);
    }
    if (has("onlineTest") && teacher) {
        QToolButton *button = addButton(QStringLiteral("onlineTestButton"), QStringLiteral("icon_qy_onlinetest"),
                                        QStringLiteral("onlineTest"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::signal_onlineTest);
        button->hide();
    }
    if (has("studentRank") && currentContextConfig("smallClassMode") == QLatin1String("partial")) {
        QToolButton *button = addButton(QStringLiteral("studentRankButton"), QStringLiteral("icon_qy_student_rank"),
                                        QStringLiteral("studentRank"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::toggleStudentRank);
        button->hide();
    }
    if (has("snapShot")) {
        QToolButton *button = addButton(QStringLiteral("snapShotButton"), QStringLiteral("icon_qy_snapshot"),
                                        QStringLiteral("takeScreenSnapshot"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::signal_takeSnapshot);
    }
    if (teacher) {
        QToolButton *button = addButton(QStringLiteral("signInButton"), QStringLiteral("icon_qy_student_signIn"),
                                        QStringLiteral("largeClassSignIn"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::onSignIn);
    }
    if (has("shareScreen") && teacher) {
        QToolButton *button = addButton(QStringLiteral("shareScreenButton"), QStringLiteral("share_screen_ico"),
                                        QStringLiteral("shareScreen"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::onShareScreen);
    }
    if (has("saveblackboard") && !isAssistant() && (mode != 4 || teacher)) {
        QToolButton *button = addButton(QStringLiteral("saveblackboard"), QStringLiteral("save_blackboard"),
                                        QStringLiteral("saveBlackBoardTip"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::slot_saveBlackBoard);
    }
    if (has("openLocalMedia") && teacher && mode == 3 &&
        currentContextConfig("backupMixStream") != QLatin1String("true")) {
        QToolButton *button = addButton(QStringLiteral("openLocalMedia"), QStringLiteral("open_local_media_file"),
                                        QStringLiteral("openLocalMediaTip"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::onOpenLocalMedia);
    }
    if (has("message") && (mode != 4 || teacher)) {
        QToolButton *button = addButton(QStringLiteral("messageButton"), QStringLiteral("icon_qy_chat"),
                                        QStringLiteral("message"), false);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::onChat);
        // The badge lies in a layout inside the button, at its top right corner, and exists only
        // together with the button; slotImUnreadMsgChanged therefore checks it for null.
        m_unreadLabel = new QLabel;
        m_unreadLabel->setObjectName(QStringLiteral("unreadChatMsgLabel"));
        m_unreadLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_unreadLabel->setFixedHeight(16);
        m_unreadLabel->setMinimumWidth(24);
        m_unreadLabel->setAlignment(Qt::AlignCenter);
        m_unreadLabel->setStyleSheet(QStringLiteral(
            "#unreadChatMsgLabel { border-radius:8px; background-color: #ff4d44;color:white;font-size:10px;"
            "padding-left:2px;padding-right:2px;}"));
        m_unreadLabel->hide();
        auto *badge = new QHBoxLayout(button);
        badge->setSpacing(0);
        badge->setContentsMargins(0, 0, 0, 0);
        badge->addWidget(m_unreadLabel, 0, Qt::AlignRight | Qt::AlignTop);
    }
    if (teacher) {
        QToolButton *button = addButton(QStringLiteral("toolcase"), QStringLiteral("toolsetsubbtn/toolset_btn"),
                                        QStringLiteral("toolcase"), true);
        connect(button, &QToolButton::clicked, this, &FloatExploreFrame::slot_onClickToolCaseBtn);
        button->setChecked(false);
        button->hide();
    }
    if (buttons->count() == 0) {
        m_buttonRow->hide();
    }
}

// The row's layout makes the button a child of m_buttonRow, which is how findChild reaches it
// later. The event filter gives it the hover and Return handling in eventFilter.
QToolButton *FloatExploreFrame::addButton(const QString &objectName, const QString &icon, const QString &tooltipKey,
                                          bool checkable)
{
    auto *button = new QToolButton;
    // Keeps clicks and the Tab key from moving focus here; eventFilter still sets the focus on
    // hover, since setFocus works regardless of this policy.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(40, 32);
    button->setObjectName(objectName);
    button->setToolTip(uiString(tooltipKey));
    button->setCheckable(checkable);
    button->installEventFilter(this);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle).arg(icon).arg(40).arg(32));
    m_buttonRow->layout()->addWidget(button);
    m_buttonRow->layout()->setAlignment(button, Qt::AlignHCenter);
    return button;
}

void FloatExploreFrame::createCloudBoxFrame()
{
    if (m_cloudBoxFrame) {
        return;
    }
    m_cloudBoxFrame = new QyCloudBoxFrame(m_controlFrame);
    m_cloudBoxFrame->setStyleSheet(QStringLiteral("border-radius: 4px"));
    m_cloudBoxFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_cloudBoxFrame, &CloudBoxFrame::signal_cloudboxShouldHide, this, &FloatExploreFrame::onHideCloudbox);
    connect(m_cloudBoxFrame, &CloudBoxFrame::signal_beforeUploadFileSelecting, this,
            &FloatExploreFrame::beforeUploadFileSelecting);
}

void FloatExploreFrame::createStudentRankFrame()
{
    if (m_studentRankFrame) {
        return;
    }
    m_studentRankFrame = new StudentRankFrame(m_controlFrame);
    m_studentRankFrame->setStyleSheet(QStringLiteral("border-radius: 4px"));
    m_studentRankFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Shows the row first and then lets updateButtonRowVisibility decide again from the buttons' own
// flags. An open panel is left as it is; shrinkFrame is what closes it.
void FloatExploreFrame::reset()
{
    ExploreFrame::reset();
    if (m_buttonRow) {
        m_buttonRow->show();
        updateButtonRowVisibility();
    }
    if (SmallClassChatView *chat = smallClassChatView()) {
        chat->hide();
    }
    if (m_toolCasePopup) {
        m_toolCasePopup->hide();
    }
    m_keepOnDeactivate = false;
}

// The base would fix the width at its full-screen value here, but docking and sliding count on the
// window staying at kWindowWidth, so neither mode changes it.
void FloatExploreFrame::showFullScreen() {}

void FloatExploreFrame::showNormal() {}

// The buttons are centred in the height below this spacer, so 100 pixels more move them down by
// 50. A negative height counts as 0.
void FloatExploreFrame::setPreviewSpaceHeight(int height)
{
    if (m_previewSpacer) {
        m_previewSpacer->setFixedHeight(qMax(0, height));
    }
}

void FloatExploreFrame::refreshTeacherButtons()
{
    updateMuteAllButton();
    updateAuthorizeAllButton();
}

// The icon shows the present state and the tooltip names the opposite action: with muting on, the
// muted icon goes with "unmuteAllAudio". Without a teacher controller the button looks unmuted.
void FloatExploreFrame::updateMuteAllButton()
{
    const TeacherClassController *controller = teacherController();
    const bool muted = controller && controller->isMutingAllAudio();
    restyleButton(QStringLiteral("muteAllAudioButton"),
                  muted ? QStringLiteral("icon_qy_all_audio_muted") : QStringLiteral("icon_qy_all_audio_unmuted"),
                  muted ? QStringLiteral("unmuteAllAudio") : QStringLiteral("muteAllAudio"), false);
}

void FloatExploreFrame::updateAuthorizeAllButton()
{
    const TeacherClassController *controller = teacherController();
    const bool authorized = controller && controller->isAuthorizingAll();
    restyleButton(QStringLiteral("authorizeAllButton"),
                  authorized ? QStringLiteral("icon_qy_all_authorized") : QStringLiteral("icon_qy_all_unauthorized"),
                  authorized ? QStringLiteral("unauthorizeAll") : QStringLiteral("authorizeAll"), false);
}

// The icon is part of the style sheet, so the whole sheet is replaced. A name without a button is
// ignored, and callers need not know whether buildButtonRow made it.
void FloatExploreFrame::restyleButton(const QString &objectName, const QString &icon, const QString &tooltipKey,
                                      bool checkable)
{
    auto *button = findChild<QToolButton *>(objectName);
    if (!button) {
        return;
    }
    button->setToolTip(uiString(tooltipKey));
    button->setCheckable(checkable);
    button->setStyleSheet(QString::fromLatin1(kRestyleTemplate).arg(icon));
}

void FloatExploreFrame::setButtonChecked(const QString &objectName, bool checked)
{
    if (auto *button = findChild<QToolButton *>(objectName)) {
        button->setChecked(checked);
    }
}

void FloatExploreFrame::setButtonVisible(const QString &objectName, bool visible)
{
    if (auto *button = findChild<QToolButton *>(objectName)) {
        button->setVisible(visible);
    }
}

// Hides the row and its background when none of its buttons is shown. isHidden reads the button's
// own flag; isVisible would also be false because the row itself is hidden, and a hidden row could
// then not come back.
void FloatExploreFrame::updateButtonRowVisibility()
{
    if (!m_buttonRow) {
        return;
    }
    bool anyShown = false;
    QLayout *layout = m_buttonRow->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        anyShown = anyShown || (widget && !widget->isHidden());
    }
    m_buttonRow->setVisible(anyShown);
    // paintEvent reads the row's geometry for the mask, so the layout has to settle before the
    // repaint that update requests.
    if (m_controlFrame && m_controlFrame->layout()) {
        m_controlFrame->layout()->activate();
    }
    update();
}

// Sets the buttons for the given status; names without a button are skipped. For a teacher in a
// waiting class of mode 3, the mute, whiteboard, cloud box, courseware, local media and save
// buttons show, while authorizing, awards, tests, screen sharing, tool case and rank stay hidden
// until the class is ongoing. Sign-in needs class type 2 as well.
void FloatExploreFrame::classStatusUpdated(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    ExploreFrame::classStatusUpdated(classEntry);
    const int s = classEntry->status();
    const bool teacher = isTeacher();
    const bool unfinished = s != ClassEntry::StatusFinished && s != ClassEntry::StatusExpired;
    const bool ongoing = s == ClassEntry::StatusOngoing;
    const bool waitingOrOngoing = s == ClassEntry::StatusWaiting || ongoing;
    for (const char *name : {"muteAllAudioButton", "newWhiteBoardButton", "cloudboxButton", "docmgrButton"}) {
        setButtonVisible(QLatin1String(name), teacher && unfinished);
    }
    for (const char *name :
         {"authorizeAllButton", "awardAllUserButton", "onlineTestButton", "shareScreenButton", "toolcase"}) {
        setButtonVisible(QLatin1String(name), teacher && ongoing);
    }
    setButtonVisible(QStringLiteral("openLocalMedia"), teacher && currentContextClassMode(0) == 3 && waitingOrOngoing);
    setButtonVisible(QStringLiteral("studentRankButton"), ongoing);
    setButtonVisible(QStringLiteral("signInButton"), teacher && ongoing && classEntry->classType() == 2);
    setButtonVisible(QStringLiteral("saveblackboard"), waitingOrOngoing);
    // In other class modes the snapshot button keeps whatever state it has.
    if (currentContextClassMode(0) == 1) {
        setButtonVisible(QStringLiteral("snapShotButton"), unfinished);
    }
    updateButtonRowVisibility();
}

void FloatExploreFrame::classStarted(const ClassEntry *classEntry)
{
    ExploreFrame::classStarted(classEntry);
    if (classEntry) {
        classStatusUpdated(classEntry);
    }
}

// An open panel closes only if the class has finished; the buttons are refreshed for whatever
// status the entry has.
void FloatExploreFrame::classEnd(const ClassEntry *classEntry)
{
    ExploreFrame::classEnd(classEntry);
    if (!classEntry) {
        return;
    }
    if (classEntry->status() == ClassEntry::StatusFinished) {
        shrinkFrame();
    }
    classStatusUpdated(classEntry);
}

void FloatExploreFrame::enableUserOperate(bool enable)
{
    setEnabled(enable);
}

// ---- Panels ----------------------------------------------------------------

int FloatExploreFrame::panelWidth(int panel)
{
    // Width of the panel alone, without the button column. With its 54 added, the cloud box fills
    // the window at 644, the courseware panel makes the control frame 260 wide and the rank panel
    // 404.
    switch (panel) {
    case CloudboxPanel:
        return 590;
    case CoursewarePanel:
        return 206;
    case StudentRankPanel:
        return 350;
    default:
        return 0;
    }
}

QString FloatExploreFrame::panelButtonName(int panel)
{
    switch (panel) {
    case CloudboxPanel:
        return QStringLiteral("cloudboxButton");
    case CoursewarePanel:
        return QStringLiteral("docmgrButton");
    case StudentRankPanel:
        return QStringLiteral("studentRankButton");
    default:
        return QString();
    }
}

void FloatExploreFrame::toggleCloudbox()
{
    qInfo() << "FloatExploreFrame::toggleCloudbox:" << m_openPanel;
    togglePanel(CloudboxPanel);
}

void FloatExploreFrame::toggleCoursewareMgr()
{
    qInfo() << "FloatExploreFrame::toggleCoursewareMgr:" << m_openPanel;
    togglePanel(CoursewarePanel);
}

void FloatExploreFrame::toggleStudentRank()
{
    qInfo() << "FloatExploreFrame::toggleStudentRank:" << m_openPanel;
    togglePanel(StudentRankPanel);
}

// Opens the panel, closes it if it is already open, or switches to it from another one. The
// control frame takes its final width at once; what slides is only its position. From closed to
// cloud box the width goes from 54 to 644, a distance of -590, and the frame slides left. From
// cloud box to courseware it goes from 644 to 260, a distance of 384, and startSlide docks it
// straight away.
void FloatExploreFrame::togglePanel(int panel)
{
    hidePopups();
    if (!m_controlFrame) {
        return;
    }
    if (m_openPanel == CoursewarePanel && !m_docNavList) {
        // The manager deleted the list meanwhile (its reset): the panel counts as closed.
        collapse();
        setButtonChecked(panelButtonName(CoursewarePanel), false);
    }
    if (m_openPanel == panel) {
        collapse();
        // A click has already flipped the checkable button, but shrinkFrame and the hide handlers
        // come here without a click, so the state is set outright.
        setButtonChecked(panelButtonName(panel), false);
        return;
    }
    const int oldWidth = m_controlFrame->width();
    const int newWidth = panelWidth(panel) + kButtonColumnWidth;
    m_controlFrame->setFixedWidth(newWidth);
    const int distance = oldWidth - newWidth;
    const int previous = m_openPanel;
    if (previous == NoPanel) {
        m_panelFrame->show();
        showPanelContent(panel);
        startSlide(distance, m_slideDuration);
    } else {
        hidePanelContent(previous);
        showPanelContent(panel);
        // A slide from an open panel starts further out than one from the closed column, and gets
        // 60 percent of the time.
        startSlide(distance, static_cast<int>(0.6 * m_slideDuration));
        setButtonChecked(panelButtonName(previous), false);
    }
    setButtonChecked(panelButtonName(panel), true);
    m_openPanel = panel;
    update();
}

void FloatExploreFrame::showPanelContent(int panel)
{
    switch (panel) {
    case CloudboxPanel:
        m_cloudPanel->show();
        if (m_cloudBoxFrame) {
            m_cloudBoxFrame->setCloudboxExpanded(true);
        }
        break;
    case StudentRankPanel:
        if (m_rankPanel) {
            m_rankPanel->show();
        }
        if (m_studentRankFrame) {
            m_studentRankFrame->setActive(true);
        }
        break;
    case CoursewarePanel: {
        // The list is fetched from the manager on each opening, and one that differs from the list
        // held is swapped into the layout, which makes it a child of m_panelFrame.
        auto *list = qobject_cast<POpDocNavList *>(MutiDocManager::instance()->docNavListFrame());
        if (!list) {
            qInfo() << "FloatExploreFrame::toggleCoursewareMgr:no list";
            break;
        }
        if (m_docNavList && m_docNavList != list) {
            m_panelFrame->layout()->removeWidget(m_docNavList);
        }
        if (m_docNavList != list) {
            m_docNavList = list;
            m_panelFrame->layout()->addWidget(list);
            if (auto *vertical = qobject_cast<VerticalDocNavListFrame *>(list)) {
                // A list that comes back after another one was shown would otherwise be connected
                // a second time.
                connect(vertical, &VerticalDocNavListFrame::signal_didHide, this,
                        &FloatExploreFrame::onDocNavListHidden, Qt::UniqueConnection);
            }
        }
        list->showDocList();
        list->show();
        break;
    }
    default:
        break;
    }
}

void FloatExploreFrame::hidePanelContent(int panel)
{
    switch (panel) {
    case CloudboxPanel:
        m_cloudPanel->hide();
        break;
    case StudentRankPanel:
        if (m_rankPanel) {
            m_rankPanel->hide();
        }
        break;
    case CoursewarePanel:
        if (m_docNavList) {
            // The list hiding itself would close the manager: this is a switch.
            const QSignalBlocker quiet(m_docNavList);
            m_docNavList->hide();
        }
        break;
    default:
        break;
    }
}

// Puts the bar back to the bare button column without animation. m_openPanel is cleared first, so
// onHideCloudbox and onDocNavListHidden do nothing if hiding a panel triggers them. The timer is
// stopped because a slide may be half done; as a slide disables the row and the window, both are
// enabled again at the end.
void FloatExploreFrame::collapse()
{
    m_openPanel = NoPanel;
    if (m_slideTimer) {
        m_slideTimer->stop();
    }
    m_controlFrame->setFixedWidth(kButtonColumnWidth);
    const int mode = currentContextClassMode(0);
    // In modes 2 and 4 the chat lives in its own dialog and stays open when a panel closes.
    if (mode != 2 && mode != 4 && imFrame()) {
        imFrame()->hide();
    }
    m_cloudPanel->hide();
    m_panelFrame->hide();
    if (m_docNavList) {
        const QSignalBlocker quiet(m_docNavList);
        m_docNavList->hide();
    }
    if (m_cloudBoxFrame) {
        m_cloudBoxFrame->setCloudboxExpanded(false);
    }
    if (m_rankPanel) {
        m_rankPanel->hide();
        if (m_studentRankFrame) {
            m_studentRankFrame->setActive(false);
        }
    }
    dock();
    m_buttonRow->setEnabled(true);
    setEnabled(true);
    update();
}

// The distance is old width minus new width, so a negative value means the frame grew and has to
// move left. A frame that shrank, or a duration of 50 ms or less, is docked at once. Otherwise the
// window is disabled until singleStepMove or collapse ends the slide.
void FloatExploreFrame::startSlide(int distance, int duration)
{
    if (distance == 0) {
        return;
    }
    if (distance > 0 || duration <= 50) {
        dock();
        return;
    }
    setEnabled(false);
    m_buttonRow->setEnabled(false);
    m_slideRemaining = distance;
    // Integer division drops the fraction: a distance of -590 over, say, 300 ms gives -590 * 15 /
    // 300 = -29 per tick. A short distance over a long time can round to 0, and the timer would
    // then run without getting anywhere, so the step is at least one pixel.
    m_slideStep = distance * kSlideInterval / duration;
    if (m_slideStep == 0) {
        m_slideStep = distance < 0 ? -1 : 1;
    }
    m_slideTimer->start();
}

// Puts the frame's right edge on the window's: a 260 wide frame starts at 644 - 260 = 384. The
// slide counters are cleared with it.
void FloatExploreFrame::dock()
{
    m_controlFrame->move(width() - m_controlFrame->width(), 0);
    m_slideRemaining = 0;
    m_slideStep = 0;
}

// One timer tick. The steps need not divide the distance evenly, so the end is found by a change
// of sign as well as by zero: with -590 and steps of -29, 20 ticks leave -10 and the 21st gives
// 19, at which point dock sets the exact position. Until then the frame moves by one step.
void FloatExploreFrame::singleStepMove()
{
    m_slideRemaining -= m_slideStep;
    const bool crossed = (m_slideRemaining < 0) != (m_slideStep < 0);
    if (m_slideRemaining == 0 || crossed) {
        dock();
        m_slideTimer->stop();
        m_buttonRow->setEnabled(true);
        setEnabled(true);
    } else {
        m_controlFrame->move(m_controlFrame->x() + m_slideStep, m_controlFrame->y());
    }
    update();
}

void FloatExploreFrame::onHideCloudbox()
{
    // Toggling a panel that is not open would open it, hence the check.
    if (m_openPanel == CloudboxPanel) {
        toggleCloudbox();
    }
}

void FloatExploreFrame::onDocNavListHidden()
{
    // Reached when the list hides itself; the hides done while switching or collapsing are kept
    // quiet by signal blockers.
    if (m_openPanel == CoursewarePanel) {
        toggleCoursewareMgr();
    }
}

// Closes whichever panel is open by toggling it, so the button state is reset on the same path as
// a click. It also serves window deactivation, leaving the class and opening the chat.
void FloatExploreFrame::shrinkFrame()
{
    switch (m_openPanel) {
    case CloudboxPanel:
        toggleCloudbox();
        break;
    case CoursewarePanel:
        toggleCoursewareMgr();
        break;
    case StudentRankPanel:
        toggleStudentRank();
        break;
    default:
        break;
    }
    if (m_saveBlackboardPopView && m_saveBlackboardPopView->isVisible()) {
        m_saveBlackboardPopView->setPopupVisible(true, findChild<QToolButton *>(QStringLiteral("saveblackboard")));
    }
}

void FloatExploreFrame::beforeUploadFileSelecting()
{
    // Choosing a file takes the activation away from this window; the flag makes event skip the
    // shrink that would close the cloud box meanwhile.
    m_keepOnDeactivate = true;
}

// ---- Panel pages -------------------------------------------------------------

QString FloatExploreFrame::buildPageUrl(const QString &base, const QList<QPair<QString, QString>> &items)
{
    // Appends the items in order and percent-encodes the values but not the keys. The first
    // separator depends on the base: "page" with lesson "a b" gives "page?lesson=a%20b", while
    // "page?x=1" gives "page?x=1&lesson=a%20b".
    QString url = base;
    QChar separator = base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    for (const auto &item : items) {
        url += separator + item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
        separator = QLatin1Char('&');
    }
    return url;
}

// Loads the cloud box page on a teacher's client; for other roles, or without a class, it does
// nothing. The "orgid" item is added only for institution classes. The address carries the user's
// token, which is why the log gets it through maskSecrets.
void FloatExploreFrame::slot_UnfinishedClassJoin(const ClassEntry *classEntry)
{
    const User *user = currentContextUser();
    if (!classEntry || !user || !user->isTeacher()) {
        return;
    }
    QString base = HostUrlCenter::instance()->url(QStringLiteral("cloudboxUrl"));
    utility::localizeUrl(&base);
    QList<QPair<QString, QString>> items{{QStringLiteral("lesson"), classEntry->lessonId()},
                                         {QStringLiteral("token"), user->token()},
                                         {QStringLiteral("userid"), user->id()}};
    if (classEntry->isInstitutionClass()) {
        items.append({QStringLiteral("orgid"), QString::number(classEntry->institutionId())});
    }
    m_cloudboxUrl = buildPageUrl(base, items);
    qInfo().noquote() << "FloatExploreFrame::CloudUrl" << utility::maskSecrets(m_cloudboxUrl);
    createCloudBoxFrame();
    m_cloudBoxFrame->load(m_cloudboxUrl);
}

// Loads the rank page; without the rank frame, which setup makes only along with its button, there
// is nothing to load. A missing user gives empty token and userid values instead of stopping the
// load. Languages other than "en" fall back to "zh".
void FloatExploreFrame::slot_ClassboardReady()
{
    const ClassEntry *classEntry = currentContextClass();
    if (!classEntry || !m_studentRankFrame) {
        return;
    }
    const User *user = currentContextUser();
    QString base = currentContextConfig("studentRankUrl");
    utility::localizeUrl(&base);
    const QString lang =
        ClientContext::instance()->language() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
    QList<QPair<QString, QString>> items{{QStringLiteral("lesson"), classEntry->lessonId()},
                                         {QStringLiteral("token"), user ? user->token() : QString()},
                                         {QStringLiteral("userid"), user ? user->id() : QString()},
                                         {QStringLiteral("lang"), lang}};
    if (classEntry->isInstitutionClass()) {
        items.append({QStringLiteral("orgid"), QString::number(classEntry->institutionId())});
    }
    m_studentRankUrl = buildPageUrl(base, items);
    qInfo().noquote() << "FloatExploreFrame::StudentRankUrl" << utility::maskSecrets(m_studentRankUrl);
    m_studentRankFrame->loadPage(m_studentRankUrl);
}

// For a non-teacher or a null entry nothing is unloaded and an open panel stays open.
void FloatExploreFrame::slot_ClassLeave(const ClassEntry *classEntry, eLeaveFrom)
{
    if (!classEntry || !isTeacher()) {
        return;
    }
    if (m_cloudBoxFrame) {
        m_cloudBoxFrame->unload();
    }
    if (m_studentRankFrame) {
        m_studentRankFrame->unloadPage();
    }
    shrinkFrame();
}

// ---- Actions -----------------------------------------------------------------

void FloatExploreFrame::hidePopups()
{
    if (m_toolCasePopup) {
        m_toolCasePopup->hide();
    }
    if (m_rewardPopView) {
        m_rewardPopView->hide();
    }
}

// Called after a confirmation and before any member is used. It works on its arguments alone,
// since the bar itself may be deleted by then. Guarded pointers turn null on deletion, so a new
// class entry at the same address is not mistaken for the old one. A null entry fails too, so
// without a current class the confirmed action is dropped.
bool FloatExploreFrame::stillCurrent(const QPointer<FloatExploreFrame> &bar, const QPointer<const ClassEntry> &entry,
                                     const char *where)
{
    // The confirmation ran an event loop of its own, in which the page (and
    // with it this bar) can be deleted or the class left or replaced.
    if (!bar) {
        qInfo() << where << "bar gone during the confirmation";
        return false;
    }
    if (!entry || entry.data() != currentContextClass()) {
        qInfo() << where << "class changed during the confirmation";
        return false;
    }
    return true;
}

void FloatExploreFrame::toggleMuteAllAudio()
{
    qInfo() << "FloatExploreFrame::toggleMuteAllAudio:";
    TeacherClassController *controller = teacherController();
    if (!controller) {
        return;
    }
    const bool muted = controller->isMutingAllAudio();
    // Unmuting is refused while the screen is shared with speaker capture on; muting is not held
    // back.
    if (muted && controller->isSharingScreen() && controller->isSpeakerCaptureOn()) {
        popTipDialogWithKey(QStringLiteral("ShareScreenCannotMuteTipsText"));
        return;
    }
    const QPointer<FloatExploreFrame> self(this);
    const QPointer<const ClassEntry> entry(currentContextClass());
    const bool agreed = popInquiryDlgWithKey(muted ? QStringLiteral("unmuteAllAudioConfirmMsg")
                                                   : QStringLiteral("muteAllAudioConfirmMsg"));
    if (!agreed || !stillCurrent(self, entry, "FloatExploreFrame::toggleMuteAllAudio:")) {
        return;
    }
    // Looked up again, as the nested event loop may have replaced the controller fetched above.
    controller = teacherController();
    if (!controller) {
        return;
    }
    controller->toggleMuteAllAudio();
    // Emitted after the toggle, so isMutingAllAudio gives the new state. With no mute button in
    // the row the signal is left out.
    if (auto *button = findChild<QToolButton *>(QStringLiteral("muteAllAudioButton"))) {
        emit NotificationCenter::instance()->signal_micmuted(controller->isMutingAllAudio(), QStringLiteral("all"),
                                                             button);
    }
    updateMuteAllButton();
}

// Ids other than "all" are ignored here; "all" takes the same route as the button, with its
// confirmation.
void FloatExploreFrame::slot_unmuteActor(const QString &id)
{
    if (id == QLatin1String("all")) {
        toggleMuteAllAudio();
    }
}

void FloatExploreFrame::toggleAuthorizeAll()
{
    qInfo() << "FloatExploreFrame::toggleAuthorizeAll:";
    TeacherClassController *controller = teacherController();
    if (!controller) {
        return;
    }
    const bool all = controller->isAuthorizingAll();
    // The limit matters only when authorizing. With a maximum of 6, six online students pass and
    // seven bring up the tip. If the string is missing, the fallback still has a place for the
    // number and reads "error:6".
    if (!all) {
        const int maximum = controller->maxAuthNumber();
        if (maximum < UserManager::instance()->onlineStudentIds().size()) {
            QString tip = uiString(QStringLiteral("authMaxNumberTip"));
            if (tip.isEmpty()) {
                tip = QStringLiteral("error:%1");
            }
            popTipDialog(tip.arg(maximum));
            return;
        }
    }
    const QPointer<FloatExploreFrame> self(this);
    const QPointer<const ClassEntry> entry(currentContextClass());
    const bool agreed = popInquiryDlgWithKey(all ? QStringLiteral("unauthorizeAllConfirmMsg")
                                                 : QStringLiteral("authorizeAllConfirmMsg"));
    if (!agreed || !stillCurrent(self, entry, "FloatExploreFrame::toggleAuthorizeAll:")) {
        return;
    }
    controller = teacherController();
    if (!controller) {
        return;
    }
    controller->toggleAuthorizeAllUsers();
    updateAuthorizeAllButton();
}

void FloatExploreFrame::onRevokeAuthorizeAllUsers()
{
    if (TeacherClassController *controller = teacherController()) {
        controller->revokeAllAuthorizations();
    }
    updateAuthorizeAllButton();
}

void FloatExploreFrame::toggleAwardPartialUser()
{
    qInfo() << "FloatExploreFrame::toggleAwardPartialUser.";
    // hidePopups is not used here: it would also hide the reward pop-up before the test below can
    // tell whether this click is meant to close it.
    if (m_toolCasePopup) {
        m_toolCasePopup->hide();
    }
    if (m_rewardPopView && m_rewardPopView->isPopupShown()) {
        // The button toggles the pop-up.
        m_rewardPopView->hidePopup();
        return;
    }
    if (!m_rewardPopView) {
        m_rewardPopView = new RewardPopViewRight(MainWindowBase::instance());
        m_rewardPopView->setup();
        connect(m_rewardPopView.data(), &RewardPopViewRight::signal_closed, this,
                &FloatExploreFrame::onRewardPopClosed);
    }
    if (auto *anchor = findChild<QToolButton *>(QStringLiteral("awardAllUserButton"))) {
        const QPoint g = anchor->mapToGlobal(QPoint(0, 0));
        // With a 54 wide row and a 40 wide button the offsets come to -27 + 20 + 1, so the pop-up
        // ends 6 pixels left of the button; its top is 14 above the button's.
        m_rewardPopView->move(g.x() - m_rewardPopView->width() - m_buttonRow->width() / 2 + anchor->width() / 2 + 1,
                              g.y() - 14);
    }
    // Set before the pop-up is shown, because showing it can take the activation from this window,
    // and event would then close an open panel. onRewardPopClosed clears it again.
    m_keepOnDeactivate = true;
    m_rewardPopView->show();
    reportUserOperation(QStringLiteral("common"), QStringLiteral("58"), QStringLiteral("reward_all"), {},
                        QStringLiteral("click_reward_all"), 0);
}

void FloatExploreFrame::onRewardPopClosed()
{
    m_keepOnDeactivate = false;
}

// Opens the chat dialog in class modes 2 and 4, or raises it if it is already shown; in other
// modes only the pop-ups close and the unread handler runs.
void FloatExploreFrame::onChat()
{
    qInfo() << "FloatExploreFrame::onChat:" << m_openPanel;
    hidePopups();
    const int mode = currentContextClassMode(0);
    if (mode == 2 || mode == 4) {
        shrinkFrame();
        SmallClassChatView *chat = smallClassChatView();
        if (chat && chat->isHidden()) {
            QWidget *parent = chat->parentWidget();
            // The dialog gets its default place on the first opening; later it stays where it was
            // left unless the check against the parent's rectangle fails.
            bool place = !m_chatPlaced;
            if (m_chatPlaced && parent) {
                const QRect inParent(parent->mapFromGlobal(chat->geometry().topLeft()), chat->size());
                place = !parent->geometry().contains(inParent);
            }
            if (place) {
                m_chatPlaced = true;
                const QPoint p = parent ? parent->mapToGlobal(parent->rect().bottomRight()) : QPoint();
                qInfo() << "FloatExploreFrame::onChat parentWidget pos:" << p;
                // The dialog is 362 wide, so it ends 52 pixels left of the parent's right edge for
                // teachers and assistants (414 - 362) and 72 for others (434 - 362).
                const int x = p.x() - ((isTeacher() || isAssistant()) ? 414 : 434);
                chat->setGeometry(x, p.y() - 494, 362, 518);
            }
            chat->show();
            if (ChatWebView *view = chatWebView()) {
                if (std::shared_ptr<ChatwebChannel> channel = view->chatChannel()) {
                    // The count has to be read here, before slotImUnreadMsgChanged(0) at the end
                    // clears it.
                    channel->onSendUnreadMessage(channel->getUnreadMsgNum(), true);
                }
            }
        }
        if (chat) {
            chat->raise();
        }
    }
    slotImUnreadMsgChanged(0);
}

void FloatExploreFrame::slot_studentChatBtnClicked()
{
    onChat();
}

void FloatExploreFrame::showMessageFrame()
{
    if (Profile::instance()->stringList(QStringLiteral("ui.controlBar.buttons")).contains(QLatin1String("message"))) {
        onChat();
    }
}

// Reached through the connection the base made in createImFrame, when the chat dialog sends
// signal_hide.
void FloatExploreFrame::onResetUnReadMsg()
{
    ChatWebView *view = chatWebView();
    std::shared_ptr<ChatwebChannel> channel = view ? view->chatChannel() : nullptr;
    if (channel) {
        channel->clearUnreadMsgNum();
        channel->onSendUnreadMessage(0, false);
    }
}

// Teachers get the unread count on the button's badge, other roles through
// signal_unreadMsgChanged. A visible dialog, a missing one or a count below 1 means nothing is
// unread: the channel's counter is cleared and the badge hides, or the signal carries 0. For a
// teacher without the badge the call changes nothing.
void FloatExploreFrame::slotImUnreadMsgChanged(int num)
{
    ChatWebView *view = chatWebView();
    if (!view) {
        qInfo() << "FloatExploreFrame::slotImUnreadMsgChanged:imController is null";
        return;
    }
    std::shared_ptr<ChatwebChannel> channel = view->chatChannel();
    SmallClassChatView *chat = smallClassChatView();
    if (isTeacher()) {
        if (num < 0 || !m_unreadLabel) {
            num = 0;
        }
        if (!chat || chat->isVisible() || num < 1) {
            if (m_unreadLabel) {
                if (channel) {
                    channel->clearUnreadMsgNum();
                }
                m_unreadLabel->clear();
                m_unreadLabel->hide();
            }
            return;
        }
        // 99 shows as "99", 100 and above as "99+", which keeps the badge narrow.
        m_unreadLabel->setText(num <= 99 ? QStringLiteral("%1").arg(num) : QStringLiteral("%1+").arg(99));
        m_unreadLabel->show();
        return;
    }
    num = qMax(0, num);
    if (!chat || chat->isVisible() || num < 1) {
        emit NotificationCenter::instance()->signal_unreadMsgChanged(0);
        if (channel) {
            channel->clearUnreadMsgNum();
        }
    } else {
        emit NotificationCenter::instance()->signal_unreadMsgChanged(num);
    }
}

// A click while the pop-up is open closes it and must not open it again. signal_popClose arrives
// through a queued connection, so slot_onHideToolCaseBtn has not yet cleared m_toolCaseOpen when
// the test below reads it. With a direct connection the flag could be false already and a new
// pop-up would appear.
void FloatExploreFrame::slot_onClickToolCaseBtn(bool)
{
    hidePopups();
    qInfo() << "FloatExploreFrame::slot_onClickToolCaseBtn";
    if (m_toolCaseOpen) {
        // The pop-up closed because of this very click.
        m_toolCaseOpen = false;
        setButtonChecked(QStringLiteral("toolcase"), false);
        return;
    }
    qInfo() << "FloatExploreFrame::slot_onClickToolCaseBtn create";
    setButtonChecked(QStringLiteral("toolcase"), true);
    if (m_toolCasePopup) {
        m_toolCasePopup->deleteLater();
    }
    m_toolCasePopup = new ToolCasePopUp(MainWindowBase::instance());
    connect(m_toolCasePopup.data(), &BasePopupView::signal_popClose, this, &FloatExploreFrame::slot_onHideToolCaseBtn,
            Qt::QueuedConnection);
    const int mode = currentContextClassMode(0);
    m_toolCasePopup->setPopupWidth(mode == 1 ? 110 : (mode == 2 || mode == 4) ? 160 : 60);
    m_toolCasePopup->setPopupHeight(60);
    m_toolCasePopup->setupPopup();
    m_toolCasePopup->showPopUp(findChild<QToolButton *>(QStringLiteral("toolcase")), 1, -5, 2);
    m_toolCaseOpen = true;
}

void FloatExploreFrame::slot_onHideToolCaseBtn()
{
    qInfo() << "FloatExploreFrame::slot_onHideToolCaseBtn";
    setButtonChecked(QStringLiteral("toolcase"), false);
    m_toolCaseOpen = false;
}

void FloatExploreFrame::slot_saveBlackBoard()
{
    hidePopups();
    const User *user = currentContextUser();
    if (!user) {
        return;
    }
    const ClassEntry *entry = currentContextClass();
    // Only a teacher outside an experience lesson gets the choice below; for everyone else the hub
    // signal goes out at once.
    if (user->isStudent() || (entry && entry->isExperienceLesson()) || !user->isTeacher()) {
        emit NotificationCenter::instance()->signal_saveBlackBoard();
        return;
    }
    // The teacher chooses between the current page and all pages.
    if (!m_saveBlackboardPopView) {
        m_saveBlackboardPopView = new SaveBlackboradPopView(MainWindowBase::instance());
        m_saveBlackboardPopView->setup();
    }
    m_saveBlackboardPopView->setPopupVisible(true, findChild<QToolButton *>(QStringLiteral("saveblackboard")));
}

// The flag covers the time between the request and the view's report in
// slot_largeClassSignInViewVisible, so repeated clicks send one request. A click flips the
// checkable button, hence it is set to checked again even when nothing is sent.
void FloatExploreFrame::onSignIn()
{
    hidePopups();
    if (m_signInOpen) {
        setButtonChecked(QStringLiteral("signInButton"), true);
        return;
    }
    m_signInOpen = true;
    emit NotificationCenter::instance()->signal_LargeClassSignIn();
    setButtonChecked(QStringLiteral("signInButton"), true);
}

void FloatExploreFrame::slot_largeClassSignInViewVisible(bool visible)
{
    setButtonChecked(QStringLiteral("signInButton"), visible);
    // Either report, shown or hidden, ends the wait that onSignIn began.
    m_signInOpen = false;
}

void FloatExploreFrame::onShareScreen()
{
    hidePopups();
    const ClassController *controller = currentContextController();
    if (controller && controller->isSharingScreen()) {
        return;
    }
    applyShareScreenState(true);
    emit signal_shareScreen();
}

void FloatExploreFrame::onUnShareScreen()
{
    applyShareScreenState(false);
}

// Changes nothing unless the class is active. In class mode 3 just the share button reacts; in
// other modes eight buttons hide together and return when sharing ends. Names that are not in the
// row are skipped.
void FloatExploreFrame::applyShareScreenState(bool sharing)
{
    const ClassEntry *entry = currentContextClass();
    if (!entry || !entry->isActive()) {
        return;
    }
    const ClassController *controller = ClientContext::instance()->classController();
    // In a mode 3 class with needLianMai, a stream talker keeps the share button in place. A
    // "backupMixStream" setting of "true" lifts this for everyone but students, so a teacher then
    // goes on to the code below.
    if (sharing && currentContextClassMode(0) == 3 && entry->needLianMai() &&
        (currentContextConfig("backupMixStream") != QLatin1String("true") || isStudent()) && controller &&
        controller->hasStreamTalker()) {
        return;
    }
    if (currentContextClassMode(0) == 3) {
        setButtonVisible(QStringLiteral("shareScreenButton"), !sharing);
    } else {
        for (const char *name : {"snapShotButton", "authorizeAllButton", "newWhiteBoardButton", "cloudboxButton",
                                 "docmgrButton", "onlineTestButton", "shareScreenButton", "studentRankButton"}) {
            setButtonVisible(QLatin1String(name), !sharing);
        }
    }
    updateButtonRowVisibility();
}

void FloatExploreFrame::onlineTestOpened()
{
    if (auto *button = findChild<QToolButton *>(QStringLiteral("onlineTestButton"))) {
        // Disabled but checked: the button shows that the test is open and cannot ask for it again
        // until onlineTestClosed undoes both.
        button->setEnabled(false);
        button->setChecked(true);
    }
}

void FloatExploreFrame::onlineTestClosed()
{
    if (auto *button = findChild<QToolButton *>(QStringLiteral("onlineTestButton"))) {
        button->setEnabled(true);
        button->setChecked(false);
    }
}

void FloatExploreFrame::onOpenLocalMedia()
{
    emit NotificationCenter::instance()->signal_openLocalMedia();
}

// ---- Window events -------------------------------------------------------------

bool FloatExploreFrame::event(QEvent *event)
{
    // Losing the activation closes the open panel, except once after m_keepOnDeactivate was set
    // for a file choice or the reward pop-up. This event uses the flag up, and regaining the
    // activation clears it too, so that it does not carry over to a later loss.
    if (event->type() == QEvent::WindowDeactivate) {
        if (!m_keepOnDeactivate) {
            shrinkFrame();
        }
        m_keepOnDeactivate = false;
        return true;
    }
    if (event->type() == QEvent::WindowActivate) {
        m_keepOnDeactivate = false;
    }
    return ExploreFrame::event(event);
}

bool FloatExploreFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->metaObject()->className() == QByteArrayLiteral("QToolButton")) {
        auto *button = static_cast<QToolButton *>(watched);
        if (event->type() == QEvent::HoverEnter) {
            // The hovered button needs the focus to receive the Return key handled below.
            button->setFocus();
            // Activating the window runs event, which clears the m_keepOnDeactivate flag that an
            // open reward pop-up relies on; the award button therefore takes the focus only.
            if (button->objectName() != QLatin1String("awardAllUserButton")) {
                button->activateWindow();
            }
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
            // Returning true ends the event here, so the button does not also handle the key. The
            // keypad's Enter has another key code and passes through.
            button->click();
            return true;
        }
    }
    return ExploreFrame::eventFilter(watched, event);
}

// Rebuilds the mask on each paint, so a change of geometry takes effect only with the next
// repaint. With a closed bar at x 590, 600 high, and buttons from 200 to 399, the rows 0 to 199
// and 400 to 599 of the column are cut away. An open panel keeps its full height, as only the
// button column is cut.
void FloatExploreFrame::paintEvent(QPaintEvent *event)
{
    if (m_controlFrame && m_buttonRow) {
        // Above and below the buttons the board underneath stays reachable.
        const QRect container = m_controlFrame->geometry();
        const QRect buttons(m_controlFrame->mapTo(this, m_buttonRow->geometry().topLeft()), m_buttonRow->size());
        QRegion shape(container);
        if (m_buttonRow->isVisible()) {
            shape -= QRect(buttons.left(), container.top(), buttons.width(), buttons.top() - container.top());
            shape -= QRect(buttons.left(), buttons.bottom() + 1, buttons.width(), height() - buttons.bottom() - 1);
        } else if (m_openPanel == NoPanel) {
            shape = QRegion();
        }
        // An empty region would lift the mask: a pixel off the window keeps
        // the whole window see-through instead.
        setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
    }
    ExploreFrame::paintEvent(event);
}

// The control frame's height follows the window. While a slide runs the position is left to
// singleStepMove, whose final dock uses the current width; otherwise the frame goes back to the
// right edge.
void FloatExploreFrame::resizeEvent(QResizeEvent *event)
{
    ExploreFrame::resizeEvent(event);
    if (m_controlFrame && m_controlFrame->height() != height()) {
        m_controlFrame->setFixedHeight(height());
        if (!isSliding()) {
            m_controlFrame->move(width() - m_controlFrame->width(), 0);
        }
    }
}
