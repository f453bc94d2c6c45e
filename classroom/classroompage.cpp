/*
 * Assembles the classroom from parts chosen by class mode and user role, then keeps them in step.
 * setup() builds in a fixed order, since the video frame needs the board and the side frame, and
 * docking needs the header bar. The parts are held in QPointers, which turn null when a part is
 * deleted, so later handlers test them first. Leaving is asynchronous: leave() stores the reason
 * and asks the IM session to go, leftImSession() resets the parts, and only then is the leave
 * signalled.
 */
#include "classroom/classroompage.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "business/businessservice.h"
#include "classboard/assistant/assistantclassboard.h"
#include "classboard/student/studentclassboard.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classroom/cobalt/cobaltexploreframe.h"
#include "classroom/floatexploreframe.h"
#include "classroom/ibl/iblexploreframe.h"
#include "classroom/largeclass/largeclassexploreframe.h"
#include "classroom/largeclass/studentlargeclassexploreframe.h"
#include "model/plugincontext.h"
#include "classroom/qy/qyclassboardheaderbar.h"
#include "im/defaultimsession.h"
#include "preview/actors1vs1previewframe.h"
#include "preview/actors1vsnpreviewframe.h"
#include "preview/actorsiblpreviewframe.h"
#include "preview/actorslargeclasspreviewframe.h"
#include "preview/smallclassframefactory.h"
#include "preview/videolayerwindow.h"
#include "store/profile.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QMetaMethod>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Read at each call; the side frame and the video frame of mode 1 both depend on it.
bool isCobaltStyle()
{
    return Profile::instance()->stringValue(QStringLiteral("ui.style")) == QLatin1String("cobalt");
}

// Connects when both ends have the named members: the role boards grow their
// teacher actions over time, and the bar must not depend on each of them.
void connectWhenPresent(QObject *sender, const char *signal, QObject *receiver, const char *slot)
{
    const QMetaObject *from = sender->metaObject();
    const QMetaObject *to = receiver->metaObject();
    // Normalizing removes the spacing differences that would make a lookup by text fail. An index
    // of -1 means the member is absent, and the pair is then skipped silently, so a misspelt name
    // in a caller shows up only as a missing reaction.
    const int signalIndex = from->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    const int slotIndex = to->indexOfMethod(QMetaObject::normalizedSignature(slot).constData());
    if (signalIndex < 0 || slotIndex < 0) {
        return;
    }
    QObject::connect(sender, from->method(signalIndex), receiver, to->method(slotIndex));
}

} // namespace

// Builds nothing: the parts depend on the current class and user, which setup() reads.
ClassRoomPage::ClassRoomPage(QWidget *parent)
    : QFrame(parent)
{}

ClassRoomPage::~ClassRoomPage()
{
    // Cut before the parts are deleted, so a late signal_left cannot start leftImSession() on a
    // page that is being torn down.
    if (DefaultImSession *session = DefaultImSession::instance()) {
        disconnect(session, &ImSession::signal_left, this, &ClassRoomPage::leftImSession);
    }
    // The floating bar is a window of its own: it goes with the page.
    delete m_floatExploreFrame.data();
    // Nobody took the videos only when set-up stopped early.
    if (m_actorsPreviewFrame && !m_actorsPreviewFrame->parent()) {
        // A frame with a parent is deleted by that parent; deleting it here is only for the
        // parentless case.
        delete m_actorsPreviewFrame.data();
    }
}

void ClassRoomPage::setup()
{
    ClientContext *context = ClientContext::instance();
    qInfo() << "ClassRoomPage::setup";
    // Comes before the check below, so a kept page is disabled again for its next class until
    // classBoardReady() enables it.
    setEnabled(false);
    if (m_isSetup) {
        return;
    }
    const User *user = currentContextUser();
    m_classMode = currentContextClassMode(0);
    // Stays empty in every mode but 4.
    m_smallClassMode = m_classMode == 4 && context ? context->smallClassMode() : QString();
    m_isExperienceLesson = currentContextClass() && currentContextClass()->isExperienceLesson();

    // First, because the code below uses both frames without a null check; after this call both
    // are set, possibly to the same object.
    createExploreFrames(user && user->isStudent());
    m_exploreFrame->setup();
    m_floatExploreFrame->setup();
    connect(m_exploreFrame, &ExploreFrame::signal_widthChanged, this, &ClassRoomPage::exploreFrameWidthChanged);
    // A sent snapshot lands in the chat: the side panels show their messages.
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_snapshotSendHandled, m_exploreFrame, &ExploreFrame::showMessageFrame);
    // In modes 2 and 4 both pointers name the floating bar; a second connection would run
    // showMessageFrame() twice for each snapshot.
    if (m_floatExploreFrame.data() != m_exploreFrame.data()) {
        connect(hub, &NotificationCenter::signal_snapshotSendHandled, m_floatExploreFrame.data(),
                &ExploreFrame::showMessageFrame);
    }

    auto *headerBar = new QyClassBoardHeaderBar(this);
    headerBar->setup();
    m_headerBar = headerBar;

    createClassBoard();
    // The board gets its header bar before its own setup() runs.
    m_classBoard->setHeaderBar(headerBar);
    m_classBoard->setup();
    m_classBoard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Needs the board and the side frame, as it hands the video frame to them.
    createActorsPreviewFrame();
    connectParts();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(headerBar);
    layout->addWidget(m_classBoard);
    // Needs m_headerBar, whose height gives the bar its top edge; without it the call returns at
    // once.
    dockFloatExploreFrame();
    m_classBoard->setExploreFrame(m_exploreFrame, m_floatExploreFrame);
    // Hidden until classBoardReady() shows it. In modes 2 and 4 this hides the side frame as well,
    // being the same widget.
    m_floatExploreFrame->hide();

    connect(NotificationCenter::instance(), &NotificationCenter::signal_userDeleted, this, &ClassRoomPage::userDeleted);
    if (MainWindowBase *window = MainWindowBase::instance()) {
        connect(window, &MainWindowBase::signal_windowMoved, this, &ClassRoomPage::onWindowMoved);
    }
    // As a child widget the page gets no move event when its top-level window moves, so it watches
    // that window through eventFilter().
    if (window() != this) {
        window()->installEventFilter(this);
    }
    connect(this, &ClassRoomPage::signal_newcomerGuid, this, &ClassRoomPage::onNewcomerGuid);

    if (PluginContext *plugin = context ? context->pluginContext() : nullptr) {
        plugin->attachClassBoard(m_classBoard);
    }
    // Set last; reset() leaves it true, so widgets and connections are made once and serve later
    // classes.
    m_isSetup = true;
}

// Sets both frame pointers. Modes 2 and 4 have no side frame and fall back to the floating bar, so
// other code must compare the two pointers before it treats them as separate widgets.
void ClassRoomPage::createExploreFrames(bool studentUser)
{
    switch (m_classMode) {
    case 1:
        qInfo() << "ClassRoomPage::setup:1vs1 mode";
        if (isCobaltStyle()) {
            qInfo() << "ClassRoomPage::setup:1vs1 mode:new CobaltExploreFrame";
            m_exploreFrame = new CobaltExploreFrame(this);
        } else {
            qInfo() << "ClassRoomPage::setup:1vs1 mode:new ExploreFrame";
            m_exploreFrame = new ExploreFrame(this);
        }
        // Starts hidden; onClassStatusUpdated() shows it once a status other than finished or
        // expired arrives.
        m_exploreFrame->hide();
        break;
    case 3:
        qInfo() << "ClassRoomPage::setup:largeclass mode";
        // Only here does the user's role change the side frame; the other modes go by the class
        // mode and, in mode 1, the style.
        if (studentUser) {
            m_exploreFrame = new StudentLargeClassExploreFrame(this);
            break;
        }
        m_exploreFrame = new LargeClassExploreFrame(this);
        break;
    case 1000:
        qInfo() << "ClassRoomPage::setup:Sprig ibl mode";
        m_exploreFrame = new IBLExploreFrame(this);
        break;
    case 2:
    case 4:
        qInfo() << "ClassRoomPage::setup:small class mode";
        break;
    default:
        qInfo() << "ClassRoomPage::setup:default mode";
        m_exploreFrame = new ExploreFrame(this);
        break;
    }
    m_floatExploreFrame = new FloatExploreFrame(this);
    // The pointer is still null only when the switch made no frame, that is in modes 2 and 4.
    if (!m_exploreFrame) {
        m_exploreFrame = m_floatExploreFrame.data();
    }
}

// Without a current user the student board is used. The assistant board is for a user who is
// neither teacher nor student.
void ClassRoomPage::createClassBoard()
{
    const User *user = currentContextUser();
    if (user && user->isTeacher()) {
        qInfo() << "ClassRoomPage::setup:new TeacherClassBoard";
        m_classBoard = new TeacherClassBoard(this);
    } else if (!user || user->isStudent()) {
        qInfo() << "ClassRoomPage::setup:new StudentClassBoard";
        m_classBoard = new StudentClassBoard(this);
    } else {
        qInfo() << "ClassRoomPage::setup:new AssistantClassBoard";
        m_classBoard = new AssistantClassBoard(this);
    }
}

// Makes the video frame for the mode and hands it over. Call it after createExploreFrames() and
// createClassBoard(), whose results it uses unchecked.
void ClassRoomPage::createActorsPreviewFrame()
{
    ActorsPreviewFrame *frame = nullptr;
    switch (m_classMode) {
    case 1:
        if (isCobaltStyle()) {
            frame = new CobaltActors1vs1PreviewFrame;
        } else {
            frame = new Actors1vs1PreviewFrame;
        }
        break;
    case 3:
        frame = new ActorsLargeClassPreviewFrame;
        break;
    case 1000:
        frame = new ActorsIBLPreviewFrame;
        break;
    case 4:
        // Lays itself out and clears its background.
        frame = createSmallClassActorsFrame();
        break;
    default:
        frame = new Actors1vsNPreviewFrame;
        break;
    }
    // Mode 4 is left out because its factory has already done both steps.
    if (m_classMode != 4) {
        frame->setupLayout();
        frame->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 0);"));
    }
    m_actorsPreviewFrame = frame;
    // In modes 1, 3 and 1000 the board and the side frame both receive the frame, the board with
    // false. In the others, such as 2 and 4, only the board gets it, with true.
    if (m_classMode == 1 || m_classMode == 3 || m_classMode == 1000) {
        m_classBoard->setActorsPreviewFrame(frame, false);
        m_exploreFrame->setActorsPreviewFrame(frame);
    } else {
        m_classBoard->setActorsPreviewFrame(frame, true);
    }
}

// Called once, from setup(), as a second call would double most of the connections and their
// effects.
void ClassRoomPage::connectParts()
{
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStarted, this, &ClassRoomPage::classStarted);
    connect(hub, &NotificationCenter::signal_classEnd, this, &ClassRoomPage::classEnd);
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &ClassRoomPage::onClassStatusUpdated);
    ClassBoard *board = m_classBoard;
    FloatExploreFrame *bar = m_floatExploreFrame;
    // Qt runs directly connected slots in the order of connection, so on signal_ready the page
    // enables itself and shows the bar before the bar's own slot runs. The same holds for
    // signal_leave below.
    connect(board, &ClassBoard::signal_ready, this, &ClassRoomPage::classBoardReady);
    connect(board, &ClassBoard::signal_fullScreenToggleRequested, this, &ClassRoomPage::toggleFullScreen);
    // Signal to signal: the page passes the board's request on to its own listeners.
    connect(board, &ClassBoard::signal_newcomerGuideDue, this, &ClassRoomPage::signal_newcomerGuid);
    connect(board, &ClassBoard::signal_leave, this, &ClassRoomPage::leave);
    connect(bar, &FloatExploreFrame::signal_takeSnapshot, board, &ClassBoard::slot_takeSnapShoot);
    connect(board, &ClassBoard::signal_unfinishedClassJoin, bar, &FloatExploreFrame::slot_UnfinishedClassJoin);
    connect(board, &ClassBoard::signal_leave, bar, &FloatExploreFrame::slot_ClassLeave);
    connect(board, &ClassBoard::signal_ready, bar, &FloatExploreFrame::slot_ClassboardReady);

    const User *user = currentContextUser();
    // Bound by name for teachers only; for other roles these bar signals are not connected to the
    // board here.
    if (user && user->isTeacher()) {
        connectWhenPresent(bar, "signal_newWhiteboard()", board, "newWhiteBoard()");
        connectWhenPresent(bar, "signal_onlineTest()", board, "openOnlineTest()");
        connectWhenPresent(bar, "signal_shareScreen()", board, "onShareScreen()");
        connectWhenPresent(board, "signal_unShareScreen()", bar, "onUnShareScreen()");
        connectWhenPresent(board, "signal_revokeAuthorizeAllUsers()", bar, "onRevokeAuthorizeAllUsers()");
        connectWhenPresent(board, "signal_onlineTestOpened()", bar, "onlineTestOpened()");
        connectWhenPresent(board, "signal_onlineTestClosed()", bar, "onlineTestClosed()");
    }
}

ClassBoard *ClassRoomPage::classBoard() const
{
    return m_classBoard.data();
}

ExploreFrame *ClassRoomPage::exploreFrame() const
{
    return m_exploreFrame.data();
}

FloatExploreFrame *ClassRoomPage::floatExploreFrame() const
{
    return m_floatExploreFrame.data();
}

ClassBoardHeaderBar *ClassRoomPage::headerBar() const
{
    return m_headerBar.data();
}

ActorsPreviewFrame *ClassRoomPage::actorsPreviewFrame() const
{
    return m_actorsPreviewFrame.data();
}

// Ends the disabled phase begun by setup(): enables the page, shows the floating bar and fills the
// video frame before announcing readiness.
void ClassRoomPage::classBoardReady()
{
    qInfo() << "ClassRoomPage::classBoardReady";
    setEnabled(true);
    if (m_exploreFrame) {
        m_exploreFrame->classBoardReady();
    }
    if (m_floatExploreFrame) {
        m_floatExploreFrame->show();
    }
    const ClassEntry *entry = currentContextClass();
    // A missing entry counts as not finished, so the students are still set; only a finished class
    // leaves the video frame without them.
    if (m_actorsPreviewFrame && !(entry && entry->status() == ClassEntry::StatusFinished)) {
        m_actorsPreviewFrame->setStudents(UserManager::instance()->students());
    }
    // Set before the signal, so a slot that asks isClassBoardReady() gets true.
    m_classBoardReady = true;
    emit signal_classRoomReady();
}

void ClassRoomPage::classStarted(const ClassEntry *)
{
    qInfo() << "ClassRoomPage::classStarted";
    if (DefaultImSession *session = DefaultImSession::instance()) {
        session->enableSend(true);
    }
}

void ClassRoomPage::classEnd(const ClassEntry *)
{
    qInfo() << "ClassRoomPage::classEnd";
    // Only modes 1 and 1000 tie the side frame to the class status; elsewhere it stays as it is.
    if ((m_classMode == 1 || m_classMode == 1000) && m_exploreFrame) {
        m_exploreFrame->hide();
    }
    if (DefaultImSession *session = DefaultImSession::instance()) {
        session->enableSend(false);
    }
}

void ClassRoomPage::onClassStatusUpdated(const ClassEntry *classEntry)
{
    const int status = classEntry ? classEntry->status() : 0;
    // Repeats the start step for a class reported as ongoing, so IM sending is enabled even when
    // no separate start signal arrives. Enabling it again passes the same value.
    if (status == ClassEntry::StatusOngoing) {
        classStarted(classEntry);
    }
    if ((m_classMode != 1 && m_classMode != 1000) || !m_exploreFrame) {
        return;
    }
    if (status == ClassEntry::StatusFinished || status == ClassEntry::StatusExpired) {
        m_exploreFrame->hide();
    } else if (m_exploreFrame->isHidden()) {
        // Reached only when the frame was hidden, so repeated status updates do not reposition the
        // video canvases each time.
        m_exploreFrame->show();
        // The board's content area narrowed: the canvases follow it.
        MainWindowBase *window = MainWindowBase::instance();
        // The cast yields null for a missing window or another widget type, and the repositioning
        // is then skipped.
        if (auto *layer = qobject_cast<VideoLayerWindow *>(window ? window->videoLayerWindow() : nullptr)) {
            layer->repositionVideoCanvases();
        }
    }
}

void ClassRoomPage::onNewcomerGuid() {}

void ClassRoomPage::toggleFullScreen()
{
    MainWindowBase *window = MainWindowBase::instance();
    // Ignores the request when the main window shows another page, which would otherwise have its
    // window mode switched from here.
    if (!window || window->classRoomPage() != this) {
        return;
    }
    // The main window is asked for the present mode; the page keeps no copy that could fall out of
    // step.
    if (window->isInFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void ClassRoomPage::exploreFrameWidthChanged()
{
    // Applies the new width at once instead of at the next layout event. A width change during
    // setup() can come before the layout exists, hence the check.
    if (layout()) {
        layout()->activate();
    }
}

// Example: a page of 1200 by 800 with a header 40 high, a bar 60 wide and a side frame 300 wide
// gives the bar a height of 760 and x = 1200 - 60 - 301 = 839, y = 40.
void ClassRoomPage::dockFloatExploreFrame()
{
    // Resize events can arrive before setup() has made these parts.
    if (!m_floatExploreFrame || !m_headerBar) {
        return;
    }
    const int top = m_headerBar->height();
    // The limit of 0 covers a page lower than its header bar.
    m_floatExploreFrame->setFixedHeight(qMax(0, height() - top));
    int x = width() - m_floatExploreFrame->width();
    // When the bar is also the side frame, there is no second width to leave room for.
    if (m_exploreFrame && m_exploreFrame != m_floatExploreFrame) {
        x -= m_exploreFrame->width() + 1;
    }
    // A top-level window is placed in screen coordinates, so the point within the page is
    // converted first.
    m_floatExploreFrame->move(mapToGlobal(QPoint(x, top)));
}

void ClassRoomPage::onWindowMoved()
{
    dockFloatExploreFrame();
}

void ClassRoomPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    dockFloatExploreFrame();
}

bool ClassRoomPage::eventFilter(QObject *watched, QEvent *event)
{
    // The main window reports its moves only in full screen; a moved normal
    // window must take the bar along as well.
    if (event->type() == QEvent::Move && watched == window() && watched != this) {
        dockFloatExploreFrame();
    }
    // The event is only observed: the base result lets the window handle its own move.
    return QFrame::eventFilter(watched, event);
}

// Starts the leave and returns before it is complete. The services are told first, then the
// session is asked to leave; both paths, with and without a session, end in leftImSession().
void ClassRoomPage::leave(const ClassEntry *classEntry, eLeaveFrom leaveFrom)
{
    qInfo() << "ClassRoomPage::leave:" << int(leaveFrom);
    // Kept in a member because leftImSession() runs later and takes no argument.
    m_leaveFrom = leaveFrom;
    const User *user = currentContextUser();
    if (user && classEntry) {
        if (BusinessService *service = ClientContext::instance()->businessService()) {
            service->notifyLeaveClass(ClientContext::instance()->appId(), user->id(), classEntry->lessonId());
        }
        if (classEntry->isInstitutionClass()) {
            NotificationCenter *hub = NotificationCenter::instance();
            const int reason = int(leaveFrom);
            // Reasons 9, 10 and 16 send a refresh request that carries the reason; any other, such
            // as 6, sends the plain leave request. Exactly one of the two goes out.
            if (reason == 9 || reason == 10 || reason == 16) {
                emit hub->signal_refreshClassRoomReq(classEntry->id(), user->id(), leaveFrom);
            } else {
                emit hub->signal_leaveClassRoomReq(classEntry->id(), user->id());
            }
        }
    }
    DefaultImSession *session = DefaultImSession::instance();
    if (!session) {
        // Without an IM session there is no room to leave.
        QTimer::singleShot(1, this, &ClassRoomPage::leftImSession);
        return;
    }
    // The unique connection keeps a second leave(), made before the session has answered, from
    // running leftImSession() twice for one signal.
    connect(session, &ImSession::signal_left, this, &ClassRoomPage::leftImSession, Qt::UniqueConnection);
    // After the current delivery: the board that asked is still in its signal.
    QTimer::singleShot(1, session, &ImSession::leave);
}

void ClassRoomPage::leftImSession()
{
    qInfo() << "ClassRoomPage::leftImSession";
    if (DefaultImSession *session = DefaultImSession::instance()) {
        // The connection lasts for one leave only; the next leave() makes it again.
        disconnect(session, &ImSession::signal_left, this, &ClassRoomPage::leftImSession);
    }
    // The parts are reset before signal_leaveClassRoom, so its receivers find a page ready for
    // reuse.
    reset();
    m_classBoardReady = false;
    UserManager::instance()->removeOtherUsers();
    // Reason 1 shows a tip before the leave is signalled. The stored reason is set to 0 first, so
    // the signal after the tip carries 0 unless another leave() has changed it; other reasons are
    // emitted at once, unchanged.
    if (m_leaveFrom == eLeaveFrom(1)) {
        m_leaveFrom = eLeaveFrom(0);
        // Posted with the page as context: a page destroyed meanwhile drops it.
        QTimer::singleShot(1, this, &ClassRoomPage::showForceLogoutTip);
    } else {
        emit signal_leaveClassRoom(m_leaveFrom);
    }
    qInfo() << "-- ClassRoomPage Left";
}

void ClassRoomPage::showForceLogoutTip()
{
    // The tip's modal loop may run a class join forwarded by a second start,
    // which destroys this page (and the tip with it).
    const QPointer<ClassRoomPage> alive(this);
    popTipDialog(UiResourceManager::instance()->getString(QStringLiteral("forcelogout")), true, this);
    // After the dialog returns, no member may be touched before this check, as the page may be
    // gone.
    if (alive) {
        emit signal_leaveClassRoom(m_leaveFrom);
    }
}

void ClassRoomPage::userDeleted(const QString &userId)
{
    qInfo().noquote() << "ClassRoomPage::userDeleted: " + userId;
    const User *user = currentContextUser();
    // Deletions of other users are ignored here; only the current user's own id makes the board
    // exit.
    if (user && user->id() == userId && m_classBoard) {
        m_classBoard->exitClassRoom(eLeaveFrom(6));
    }
}

// Clears the content but keeps the widgets, the connections and m_isSetup, so the next setup()
// builds nothing again.
void ClassRoomPage::reset()
{
    qInfo() << "ClassRoomPage::reset";
    if (ClientContext *context = ClientContext::instance()) {
        context->setTeacherOnline(false, QString());
    }
    if (m_classBoard) {
        m_classBoard->reset();
    }
    if (m_exploreFrame) {
        m_exploreFrame->reset();
        if (m_floatExploreFrame) {
            // Avoids resetting the shared widget of modes 2 and 4 twice; hiding it is needed in
            // every mode.
            if (m_floatExploreFrame.data() != m_exploreFrame.data()) {
                m_floatExploreFrame->reset();
            }
            m_floatExploreFrame->hide();
        }
        // Back to the hidden start that createExploreFrames() gives the mode 1 side frame.
        if (m_classMode == 1) {
            m_exploreFrame->hide();
        }
    }
    if (m_actorsPreviewFrame) {
        m_actorsPreviewFrame->reset();
    }
    m_classBoardReady = false;
}

// Hides QWidget's non-virtual function of the same name: a call through a QWidget pointer would
// miss this one and leave the parts unswitched.
void ClassRoomPage::showFullScreen()
{
    qInfo() << "ClassRoomPage::showFullScreen";
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->showFullScreen();
    }
    if (m_exploreFrame) {
        m_exploreFrame->showFullScreen();
        // The shared widget has been switched just above, so it is left out here.
        if (m_floatExploreFrame && m_floatExploreFrame != m_exploreFrame) {
            m_floatExploreFrame->showFullScreen();
        }
        // Docked after the frames have switched, so their present widths are used.
        dockFloatExploreFrame();
    }
    if (m_actorsPreviewFrame) {
        m_actorsPreviewFrame->showFullScreen();
    }
    if (m_classBoard) {
        m_classBoard->showFullscreen();
    }
    // Stored whenever a context exists, even if some parts are missing.
    storeFullScreen(true);
}

// The counterpart of showFullScreen(), with the main window again first. It does not dock the bar
// itself; resizeEvent() does that when the page changes size.
void ClassRoomPage::showNormal()
{
    qInfo() << "ClassRoomPage::showNormal";
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->showNormal();
    }
    if (m_exploreFrame) {
        m_exploreFrame->showNormal();
        if (m_floatExploreFrame && m_floatExploreFrame != m_exploreFrame) {
            m_floatExploreFrame->showNormal();
        }
    }
    if (m_actorsPreviewFrame) {
        m_actorsPreviewFrame->showNormal();
    }
    if (m_classBoard) {
        m_classBoard->showNormal();
    }
    storeFullScreen(false);
}

// Written as the text "true" or "false", so a reader must compare strings.
void ClassRoomPage::storeFullScreen(bool fullScreen)
{
    if (ClientContext *ctx = ClientContext::instance()) {
        ctx->setLocalData(QStringLiteral("classRoomFullScreen"),
                          fullScreen ? QStringLiteral("true") : QStringLiteral("false"));
    }
}
