// The main window's road into a class and back out: joining from the start
// page, a forwarded link or the command line; re-joining; leaving for every
// reason. GUI thread only. The business join waits in an event loop, so the
// flags guard against overlapping joins and leaves and the window's own
// pointer is checked again after each wait.
#include "app/mainwindow.h"

#include "model/classentry.h"
#include "app/classlink.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "app/dialogenterclassroom.h"
#include "model/currentcontext.h"
#include "model/hosturlcenter.h"
#include "app/clientwebadapter.h"
#include "app/singleapplication.h"
#include "business/businessparams.h"
#include "business/businessservice.h"
#include "im/joinstatehandler.h"
#include "business/resultstatus.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classroom/classroompage.h"
#include "classroom/exploreframe.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "model/plugincontext.h"
#include "devices/devicecontroller.h"
#include "foundation/clock.h"
#include "foundation/jsonreader.h"
#include "foundation/timeutils.h"
#include "report/logreporterproxy.h"
#include "im/connectstatehandler.h"
#include "im/defaultimsession.h"
#include "recording/recorders/recordadapter.h"
#include "store/profile.h"
#include "report/avqualityreporter.h"
#include "report/pingdataloger.h"
#include "report/reportcatalogue.h"
#include "report/streamstateregistry.h"
#include "stream/audioarrivaltracker.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamcontextsignal.h"
#include "preview/classreward.h"
#include "tools/rewards/studentrankdatas.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webadapter.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSettings>
#include <QWebView>
#include <QtDebug>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Seconds handed to the business service as the limit of the join request; when no reply comes,
// requestJoinClassRoom gets ResultStatus::NoReply.
constexpr int kJoinTimeoutSeconds = 10;
constexpr int kImAddressAttempts = 3;
// Ten minutes in milliseconds. slotLeavedClassRoom compares with a strict greater-than, so a stay
// of exactly 600000 ms uploads nothing and one of 600001 ms does.
constexpr qint64 kLeaveUploadAfterMs = 600000;
// Smallest screen a class may open on, compared with the whole screen's geometry and not the
// window's size. Exactly 1280 by 640 still passes.
constexpr int kJoinScreenWidth = 1280;
constexpr int kJoinScreenHeight = 640;

// Leave reasons with a meaning of their own here.
constexpr int kLeaveStreamOrJoinFailed = 2;
// Makes leaveClassRoom end in exitApp, as m_exitRequested does.
constexpr int kLeaveForExit = 8;
constexpr int kLeaveRefreshA = 9;
constexpr int kLeaveRefreshB = 10;
constexpr int kLeaveToStartPage = 12;
constexpr int kLeaveExperienceLesson = 15;
constexpr int kLeaveRefreshC = 16;

const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

// The two public hosts the ping diagnostics of a class follow.
const char kPingHostA[] = "www.baidu.com";
const char kPingHostB[] = "www.qq.com";

// True for the reasons after which the same class is entered again: leaveClassRoom then keeps the
// context's class record and queues reJoinCurrentClassRoom. A reason added here must leave that
// record usable, because the rejoin reads it.
bool keepsCurrentClass(int reason)
{
    return reason == kLeaveRefreshA || reason == kLeaveRefreshB || reason == kLeaveToStartPage ||
           reason == kLeaveRefreshC;
}

} // namespace

// Close callback of the dialog in StreamContextInitialFailed, which passes the window as data. The
// pointer is compared with the live instance before it is used, so a window that has gone by the
// time the dialog closes is not touched.
void streamContextFailedDialgCallback(ConfirmDialog *, int, void *data)
{
    qDebug() << "streamContextFailedDialgCallback";
    auto *window = static_cast<MainWindow *>(data);
    if (window && window == MainWindow::instance()) {
        window->leaveClassRoomByReason(eLeaveFrom(kLeaveStreamOrJoinFailed));
    }
}

void MainWindow::connectJoinAndLeave()
{
    connect(SingleApplication::instance(), &SingleApplication::signal_activeClient, this, &MainWindow::activeClient);
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeFailed, this,
            &MainWindow::StreamContextInitialFailed);
    if (ClientContext *context = ClientContext::instance()) {
        connect(context, &ClientContext::signal_currentUserSet, this, &MainWindow::currentUserChanged);
    }
}

// Entry point shared by first joins and rejoins. It checks class, user and screen size, brings the
// stream context up to date, adjusts the device test flags and then goes to the business request
// or straight to the class page. The refusals for a missing class, a missing user or a small
// screen each put the join state back to 0 and clear m_joining, so that another attempt can be
// made.
void MainWindow::joinClassRoom(const ClassEntry *classEntry, bool rejoin)
{
    qDebug() << "MainWindow::joinClassRoom";
    if (!MainWindow::instance()) {
        qDebug() << "-- mainWindow is null";
        return;
    }
    ClientContext *ctx = ClientContext::instance();
    ctx->setHasJoinedClass(true);
    ctx->setTeacherOnline(false, QString());
    // The class given is the current one (the bridge and the forwarded link
    // make it current first); the record is changed through the context's.
    ClassEntry *entry = classEntry ? ctx->currentClass() : nullptr;
    if (!entry) {
        qDebug() << "--error: you don't set class";
        popTipDialogWithKey(QStringLiteral("streamInitFailed"), true, this);
        ctx->setJoinState(0);
        reportJoinClassroomRet(2, QStringLiteral("classempty"));
        m_joining = false;
        return;
    }
    User *user = ctx->currentUser();
    if (!user) {
        qDebug() << "--error: you don't set user";
        popTipDialogWithKey(QStringLiteral("joinfaileduserempty"), true, this);
        ctx->setJoinState(0);
        reportJoinClassroomRet(3, QStringLiteral("userempty"));
        m_joining = false;
        return;
    }
    slotEnterClassRoomStart();

    // With no screen the geometry is an empty rectangle of width 0, so the join is refused like
    // one on a small screen. Sizes are Qt's logical pixels: with high-DPI scaling at factor 2, a
    // 1920 by 1080 panel counts as 960 by 540 and is refused.
    const QScreen *shownOn = screen();
    const QRect geometry = shownOn ? shownOn->geometry() : QRect();
    if (geometry.width() < kJoinScreenWidth || geometry.height() < kJoinScreenHeight) {
        popTipDialogWithKey(QStringLiteral("displayResolutionNotEnough"), true, this);
        // Left set, the join state and the class would refuse every later
        // join and log-out until a restart.
        ctx->setJoinState(0);
        ctx->clearCurrentClass();
        m_joining = false;
        return;
    }

    // Read before updateStreamContext, which may change the service; the comparison below needs
    // the old value to tell whether the device test still applies.
    const QString serviceBefore = StreamContextManager::instance()->currentStreamService();
    const QString service = StreamContextManager::instance()->updateStreamContext(rejoin);
    // No tip is shown here: StreamContextInitialFailed, connected to the context's failure signal,
    // has the dialog, and closing that dialog leaves the class with reason 2.
    if (!isStreamContextReady()) {
        qDebug() << "-- streamcontext initialize failed";
        return;
    }

    // A fresh join discards an earlier device test when the lesson is an experience lesson or the
    // stream service has changed, since the result belonged to other conditions. A rejoin keeps
    // the result and, if the devices were tested, sets the suppressed flag.
    if (ClassController *controller = ctx->classController()) {
        DeviceController *devices = controller->deviceController();
        if (!rejoin && entry->isExperienceLesson()) {
            devices->setDevicesTested(false);
        }
        if (!rejoin && service != serviceBefore) {
            devices->setDevicesTested(false);
        }
        if (rejoin && devices->devicesTested()) {
            devices->setDeviceTestSuppressed(true);
        }
    }

    // Set before the business request, because its wait runs the event loop and a forwarded link
    // may arrive meanwhile; reenterClass turns such a link away while the flag is up.
    // onClassRoomReady clears it when the class is ready, leaveClassRoom when it is left.
    m_joining = true;
    // Three routes: experience lessons are reported and then entered directly, lite-weight classes
    // and those with an institution id are entered directly, and the rest ask the business service
    // first. For example, an ordinary entry with institution id 0 takes the request, while the
    // same entry with id 57 does not.
    if (entry->isExperienceLesson()) {
        reportUserOperation(QStringLiteral("common"), QStringLiteral("43"), QStringLiteral("join_exproom"),
                            {{QStringLiteral("lessson_type"), entry->category()}},
                            QStringLiteral("experience_lesson_type"), 0);
        joinClassRoomForLightWeight(entry, user);
    } else if (entry->isLiteWeightClassEntry() || entry->institutionId() != 0) {
        joinClassRoomForLightWeight(entry, user);
    } else {
        requestJoinClassRoom(entry, user);
    }
}

// Runs before the screen check and the stream set-up, so the enter time and the ping loggers exist
// even when the join is refused after this point. slotLeavedClassRoom measures the stay and stops
// the loggers.
void MainWindow::slotEnterClassRoomStart()
{
    qDebug() << "MainWindow::slotEnterClassRoomStart";
    ClientContext *ctx = ClientContext::instance();
    if (ClassRuntimeInfo *runtime = ctx->runtimeInfo()) {
        // Read back through the same clock when the class is left.
        runtime->setEnterTime(Clock::current().currentDateTime());
        LogReporterProxy::instance()->updateReporterInfo();
    }
    // Ping logging is on unless the parameter is exactly "1"; an unset parameter leaves it on.
    if (ctx->configParam(QStringLiteral("closepingtest")) != QLatin1String("1")) {
        // One prefix, down to the second, names both files, so the two logs of one entry can be
        // paired and a later entry gets files of its own.
        const QString prefix =
            QStringLiteral("ovc_") + QDateTime::currentDateTime().toString(QStringLiteral("MM_dd_hh_mm_ss"));
        m_pingLoggerA = QSharedPointer<PingDataLoger>::create();
        m_pingLoggerB = QSharedPointer<PingDataLoger>::create();
        m_pingLoggerA->init(prefix + QStringLiteral("_ping_baidu.txt"), QLatin1String(kPingHostA));
        m_pingLoggerB->init(prefix + QStringLiteral("_ping_qq.txt"), QLatin1String(kPingHostB));
    }
}

// Asks the business service for the class, waits for the answer and copies it into the current
// class record before the page is built. No reply leads to leaving the class; a status other than
// Ok or NoReply ends the application.
void MainWindow::requestJoinClassRoom(ClassEntry *entry, User *user)
{
    ClientContext *ctx = ClientContext::instance();
    JoinClassParams params;
    params.appId = ctx->appId();
    // The lesson id goes out here, not id(): the entry's own id is filled from the reply below,
    // and reenterClass may have emptied it.
    params.classEntryId = entry->lessonId();
    params.roomId = entry->roomId();
    params.roomName = entry->title();
    params.roomType = entry->type();
    params.userId = user->id();
    params.userType = user->type();
    // Start and end travel as plain text without a time zone or offset, in the zone the QDateTime
    // values already carry.
    params.startTime = entry->startTime().toString(QLatin1String(kTimeFormat));
    params.endTime = entry->endTime().toString(QLatin1String(kTimeFormat));
    params.token = user->token();
    // The window can be destroyed during the wait below. The QPointer then turns null, and it has
    // to be tested before a member is touched, since this would dangle.
    QPointer<MainWindow> self(this);
    const ClassStatusResult result = ctx->businessService()->joinClassRoom(params, kJoinTimeoutSeconds);
    if (!self || !MainWindow::instance() || !ClientContext::instance()) {
        return;
    }
    // The wait ran the event loop: the class may have gone meanwhile.
    entry = ClientContext::instance()->currentClass();
    if (!entry) {
        m_joining = false;
        return;
    }
    if (result.status == ResultStatus::Ok) {
        qDebug().noquote() << "--API: joinClassRoom BSRC_OK: classId=" + result.id;
        entry->setId(result.id);
        entry->setRoomId(result.roomId);
        entry->setType(result.type);
        entry->setCategory(result.category);
        entry->setTeacherName(result.teacherName);
        entry->setTeacherId(result.teacherId);
        entry->setStatus(result.classStatus);
        entry->setInitialStatus(result.classStatus);
        // Both times must be valid, otherwise the elapsed seconds stay as they were. The running
        // time is measured up to the time in the reply and not this machine's clock, so a wrong
        // local clock does not shift it.
        if (result.actualStartTime.isValid() && result.time.isValid()) {
            entry->setElapsedSeconds(utility::runningSeconds(result.actualStartTime, result.time));
        }
        entry->setActualStartTime(result.actualStartTime);
        entry->setActualEndTime(result.actualEndTime);
        entry->setLocalStartTime(result.startTime, result.time);
        entry->setLocalEndTime(result.endTime, result.time);
        entry->setRecordMode(result.recordMode);
        // Must follow the line that stores the reply's record mode: an active class in class mode
        // 3 gets record mode 4 whatever the service returned.
        if (entry->isActive() && ctx->classMode() == 3) {
            entry->setRecordMode(4);
        }
        UserManager::instance()->setStudentList(result.students);
        qDebug().noquote() << "--API: returned category:" + result.category +
                                  ",AccurateStartTime:" + result.actualStartTime.toString(QLatin1String(kTimeFormat)) +
                                  ",AccurateEndTime:" + result.actualEndTime.toString(QLatin1String(kTimeFormat)) +
                                  ",status:" + QString::number(result.classStatus) +
                                  ",recordMode:" + QString::number(entry->recordMode()) +
                                  ", ElapsedSeconds:" + QString::number(entry->elapsedSeconds());
        if (const QSharedPointer<ClassReward> reward = ctx->classReward()) {
            reward->getRewardFromServer();
        }
        // Comes after the record is filled in, because what follows reads it: setupClassRoomPage
        // looks at the lesson kind, and getChannelServerAddress sends the id stored above.
        enterClassRoomPage();
        return;
    }
    // The state is reset and the attempt reported before leaving. Reason 2 is not one that keeps
    // the class, so leaveClassRoom drops the record and does not try to rejoin.
    if (result.status == ResultStatus::NoReply) {
        maskScreen(false, QString());
        popTipDialogWithKey(QStringLiteral("networkTimeout"), true, this);
        ctx->setJoinState(0);
        reportJoinClassroomRet(1, QStringLiteral("APItimeout"));
        m_joining = false;
        leaveClassRoomByReason(eLeaveFrom(kLeaveStreamOrJoinFailed));
        return;
    }
    qDebug() << "--API: joinClassRoom error";
    reportJoinClassroomRet(1, QStringLiteral("APIerror"));
    popTipDialogWithKey(QStringLiteral("joinfailed"), true, this);
    exitApp();
}

// Enters without a business request, so nothing from a server overwrites the entry here. Only an
// active class in class mode 3 has its record adjusted.
void MainWindow::joinClassRoomForLightWeight(ClassEntry *entry, User *)
{
    qDebug() << "MainWindow::joinClassRoomForLightWeight";
    if (entry->isActive() && ClientContext::instance()->classMode() == 3) {
        entry->setRecordMode(4);
        // Fills in the running time just when the class is ongoing and has none yet: 0 is
        // replaced, 300 is left alone. With no reply to take a time from, the local clock serves.
        if (entry->status() == ClassEntry::StatusOngoing && entry->elapsedSeconds() < 1) {
            entry->setElapsedSeconds(utility::runningSeconds(entry->actualStartTime(), QDateTime::currentDateTime()));
        }
    }
    enterClassRoomPage();
}

// Styles the layer behind the videos with the profile's colour or, failing that, a picture chosen
// by class mode, and derives the plain colour used while windows resize. Does nothing when there
// is no video layer window.
void MainWindow::applyVideoLayerBackground()
{
    if (!m_videoLayerWindow) {
        return;
    }
    const QString colour = Profile::instance()->stringValue(QStringLiteral("ui.classBoard.background.color"));
    // Only a hex colour goes into the style sheet; anything else would be
    // style sheet text of the profile's choosing.
    static const QRegularExpression hexColour(QStringLiteral("^[0-9A-Fa-f]{3,8}$"));
    // Stays empty when the profile's colour is used, and so also tells the code below which of the
    // two fills was taken.
    QString picture;
    if (!colour.isEmpty() && hexColour.match(colour).hasMatch()) {
        m_videoLayerWindow->setStyleSheet(QStringLiteral("#HuxWindow {background-color: #%1;}").arg(colour));
    } else {
        picture = ClientContext::instance()->classMode() == 3 ? QStringLiteral(":/bkg/images/large_class_background")
                                                              : QStringLiteral(":/bkg/images/classboard_background");
        m_videoLayerWindow->setStyleSheet(QStringLiteral("#HuxWindow {border-image: url('%1');}").arg(picture));
    }
    // The windows' fill while they change size: the backdrop's colour, or
    // the picture's mean colour (a small picture).
    QColor backdrop(QLatin1Char('#') + colour);
    if (!picture.isEmpty()) {
        const QImage image(picture);
        // Smooth scaling to a single pixel averages the picture. A picture that fails to load
        // gives an invalid colour, and m_resizeFill then keeps its earlier value.
        backdrop = image.isNull()
                       ? QColor()
                       : image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    }
    if (backdrop.isValid()) {
        // Masks off the alpha byte: 0xFF1E90FF is stored as 0x1E90FF.
        m_resizeFill = backdrop.rgb() & 0xffffffu;
    }
}

// Turns the window from start page to class. The class page is built while page 0 of the stack is
// still current, the window gets its final size, and then page 1 is shown. Hiding the web view
// also matters to activeClient, which reads it as a sign that a class is showing.
void MainWindow::enterClassRoomPage()
{
    delayInitChannelLocalPage();
    applyVideoLayerBackground();
    m_webView->hide();
    setupClassRoomPage();
    // The window takes the size the class shows in before the class shows
    // in it: laid out and drawn first at the start page's size, the class
    // would show half-drawn, then again full screen.
    if (classRoomShowsFullScreen()) {
        showFullScreen();
    }
    m_stackedWidget->setCurrentIndex(1);
    ClientContext::instance()->setJoinState(2);
    // classRoomJoined may wait on the business service, so it runs from the event loop after this
    // call has returned to the join code.
    QTimer::singleShot(1, this, &MainWindow::classRoomJoined);
}

// Leaves m_classRoomPage ready for the current class, either by keeping the page of the last class
// with its chat count and board reset, or by building a new one.
void MainWindow::setupClassRoomPage()
{
    ClientContext *ctx = ClientContext::instance();
    const ClassEntry *entry = ctx->currentClass();
    const User *user = ctx->currentUser();
    if (m_classRoomPage) {
        // A page is kept only if its class mode and small class mode still fit and neither class
        // is an experience lesson. Mode 3 and assistants get a new page each time. The small class
        // mode counts in mode 4 alone; in other modes the page is expected to hold an empty
        // string.
        const bool rebuild =
            ctx->classMode() == 3 || m_classRoomPage->classMode() != ctx->classMode() ||
            m_classRoomPage->smallClassMode() != (ctx->classMode() == 4 ? ctx->smallClassMode() : QString()) ||
            m_classRoomPage->isExperienceLesson() || (entry && entry->isExperienceLesson()) ||
            (user && user->isAssistant());
        if (rebuild) {
            // Sets m_classRoomPage to null, which is what makes the block further down build the
            // replacement.
            destroyClassRoomPage();
        } else {
            // The kept page starts the new class with no unread messages.
            ExploreFrame *explore = m_classRoomPage->exploreFrame();
            ChatWebView *chat = explore ? explore->chatWebView() : nullptr;
            if (const std::shared_ptr<ChatwebChannel> channel = chat ? chat->chatChannel() : nullptr) {
                channel->clearUnreadMsgNum();
                channel->onRecvUnreadMsg(0);
            }
            if (ClassBoard *board = m_classRoomPage->classBoard()) {
                // A kept board starts the new class from the state after its set-up.
                board->reset();
                board->setContentAreaVisible(true);
            }
        }
    }
    if (!m_classRoomPage) {
        m_classRoomPage = new ClassRoomPage(this);
        m_classRoomPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(m_classRoomPage, &ClassRoomPage::signal_leaveClassRoom, this, &MainWindow::classRoomLeft);
        // Sender and receiver both outlive the page, so without the unique flag each rebuilt page
        // would add another connection and one signal would minimize several times. The connection
        // above needs no such flag because it goes with its page.
        connect(NotificationCenter::instance(), &NotificationCenter::signal_minimize, this, &MainWindow::minimize,
                Qt::UniqueConnection);
        m_nativePage->layout()->addWidget(m_classRoomPage);
        m_classRoomPage->setup();
    }
}

// Deletes the page at once, not through deleteLater, so it must not be reached from inside one of
// the page's own signals. Calling it without a page is harmless.
void MainWindow::destroyClassRoomPage()
{
    qDebug() << "MainWindow::destroyClassRoomPage";
    if (m_classRoomPage) {
        m_nativePage->layout()->removeWidget(m_classRoomPage);
        delete m_classRoomPage.data();
        m_classRoomPage = nullptr;
    }
}

// The page was built for the previous user, and setupClassRoomPage compares modes but not user
// identity, so the page is dropped and the next join builds a fresh one.
void MainWindow::currentUserChanged()
{
    qDebug() << "MainWindow::currentUserChanged";
    destroyClassRoomPage();
}

// Second half of the entry, run from the timer in enterClassRoomPage: finds the IM server address,
// starts the recorder if needed, shows the page and joins the IM session. Returns early if the
// class or the page has gone since the timer was set.
void MainWindow::classRoomJoined()
{
    ClientContext *ctx = ClientContext::instance();
    const ClassEntry *entry = ctx ? ctx->currentClass() : nullptr;
    qDebug().noquote() << "MainWindow::classRoomJoined: classId=" + (entry ? entry->lessonId() : QString());
    if (!entry) {
        return;
    }
    const bool experience = entry->isExperienceLesson();
    if (!experience) {
        getChannelServerAddress();
    }
    // Looked at again because the address request above may have waited. The static instance is
    // tested before m_classRoomPage is read.
    if (!MainWindow::instance()) {
        qDebug() << "MainWindow-classRoomJoined,mainWindow is null";
        return;
    }
    if (!m_classRoomPage) {
        qDebug() << "MainWindow-classRoomJoined,classRoomPage is null";
        return;
    }
    if (!experience && ctx->classController() && ctx->classController()->recordMode() == 1) {
        RecordAdapter::instance()->initialize();
    }
    if (classRoomShowsFullScreen()) {
        m_classRoomPage->showFullScreen();
    } else {
        m_classRoomPage->showNormal();
    }
    // The board may be ready already, as on a kept page, and then the handler is called directly
    // since no signal need follow. Otherwise the signal is awaited; the unique flag prevents a
    // second connection, and leaveClassRoom takes the connection away.
    if (m_classRoomPage->isClassBoardReady()) {
        onClassRoomReady();
    } else {
        connect(m_classRoomPage, &ClassRoomPage::signal_classRoomReady, this, &MainWindow::onClassRoomReady,
                Qt::UniqueConnection);
    }
    const User *user = ctx->currentUser();
    if (experience) {
        // An experience lesson has no IM server address and joins no session, so the joined signal
        // is emitted by hand for those who listen to it.
        emit DefaultImSession::instance()->signal_joined(entry->lessonId());
    } else if (user && DefaultImSession::instance()) {
        DefaultImSession::instance()->join(user->id(), user->name(), user->type(), ctx->appId(), entry->lessonId());
    }
    m_inClassRoom = true;
}

// Full screen is the default. A normal window needs both a saved choice other than "true" and
// enableNormalWindow set to "true": "false" with "true" gives a window, "false" with an unset
// parameter stays full screen. enterClassRoomPage and classRoomJoined both ask here, so window and
// page agree.
bool MainWindow::classRoomShowsFullScreen() const
{
    const ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return true;
    }
    const QString fullScreen = ctx->localData(QStringLiteral("classRoomFullScreen"));
    return fullScreen.isEmpty() || fullScreen == QLatin1String("true") ||
           ctx->configParam(QStringLiteral("enableNormalWindow")) != QLatin1String("true");
}

void MainWindow::getChannelServerAddress()
{
    ClientContext *ctx = ClientContext::instance();
    const ClassEntry *entry = ctx->currentClass();
    if (!entry) {
        qDebug() << "MainWindow::getChannelServerAddress error:ClassEntry empty";
        return;
    }
    QString address;
    QString time;
    bool ok = false;
    // Stops at the first success, after three tries at most. The context is checked after each
    // call because the application may be shutting down by the time it returns.
    for (int attempt = 0; attempt < kImAddressAttempts && !ok; ++attempt) {
        ok = ctx->businessService()->getImServerAddr(entry->institutionId(), entry->classType(), entry->id(), address,
                                                     time);
        if (!ClientContext::instance()) {
            return;
        }
    }
    if (!ok) {
        qDebug() << "MainWindow:getChannelServerAddress failed";
        return;
    }
    // Guarantees a closing separator on a non-empty address, so "abc" becomes "abc/" while "abc/"
    // and an empty address are unchanged.
    if (!address.isEmpty() && !address.endsWith(QLatin1Char('/')) && !address.endsWith(QLatin1Char('\\'))) {
        address.append(QLatin1Char('/'));
    }
    qDebug().noquote() << "MainWindow:getChannelServerAddress:" + address;
    // An address already in the configuration wins, including one stored by an earlier call.
    if (ctx->configParam(QStringLiteral("imserverUrl")).isEmpty()) {
        ctx->setConfigParam(QStringLiteral("imserverUrl"), address);
    }
}

// End of a join: with m_joining cleared, reenterClass accepts forwarded links again.
void MainWindow::onClassRoomReady()
{
    qDebug() << "MainWindow::onClassRoomReady";
    checkDiskSpace();
    m_joining = false;
}

// Shows the failure dialog and waits in exec until it is closed. The leaving itself is done by the
// close callback, which gets this window as its data; the report goes out after that.
void MainWindow::StreamContextInitialFailed()
{
    ConfirmDialog *dialog = ConfirmDialog::create(this, 1, true);
    dialog->setText(UiResourceManager::instance()->getString(QStringLiteral("streamInitFailed")));
    dialog->setCloseCallback(streamContextFailedDialgCallback, this);
    dialog->exec();
    dialog->deleteLater();
    reportAVEventRet(QStringLiteral("av_init_ret"), QStringLiteral("1000"), QStringLiteral("av_init_ret"), 1,
                     QStringLiteral("StreamContextInitialFailed"), QString());
}

// Chooses who starts the leaving. Without a page there is nothing to close and leaveClassRoom runs
// directly; otherwise the board, or the page if it has no board, is asked first. The page's own
// leave signal arrives in classRoomLeft.
void MainWindow::leaveClassRoomByReason(eLeaveFrom reason)
{
    if (!m_classRoomPage) {
        leaveClassRoom(reason);
    } else if (ClassBoard *board = m_classRoomPage->classBoard()) {
        board->exitClassRoom(reason);
    } else {
        m_classRoomPage->leave(currentContextClass(), reason);
    }
}

// Handles a second start of the client that was forwarded to this one. The entry in the signal is
// unused; the command type, room id and arguments are read from SingleApplication.
void MainWindow::activeClient(const ClassEntry *)
{
    SingleApplication *single = SingleApplication::instance();
    ClientContext *ctx = ClientContext::instance();
    // While a class is showing, command type 1 does not switch classes: the user is told to leave
    // first, or nothing happens if the link names the room already open. With the web view visible
    // the command goes on to reenterClass.
    if (m_webView->isHidden() && single->commandType() == 1) {
        const ClassEntry *entry = ctx->currentClass();
        if (!entry || single->forwardedClassId() != entry->roomId()) {
            popTipDialogWithKey(QStringLiteral("leaveAndJoinAgain"), true, this);
        }
        return;
    }
    if (single->commandType() == 2) {
        const User *user = ctx->currentUser();
        if (!user || !user->isAssistant()) {
            popTipDialogWithKey(QStringLiteral("detectUnWatchingProcess"), true, this);
            return;
        }
    }
    reenterClass();
}

// Enters the class of the forwarded link, in two passes if a class is open. The first pass only
// asks for the open class to be left; leaveClassRoom then calls this again, and the second pass
// reads the link, which is still held by SingleApplication.
void MainWindow::reenterClass()
{
    if (m_leaving) {
        qDebug() << "MainWindow::reenterClass: last classroom is on leave";
        return;
    }
    if (m_joining) {
        qDebug() << "MainWindow::reenterClass: last classroom is on join";
        return;
    }
    ClientContext *ctx = ClientContext::instance();
    // The pending flag keeps a second pass from asking to leave once more. For an assistant it
    // stays set until the new class is about to be joined below.
    if (!m_reenterPending && ctx->currentClass() && m_classRoomPage) {
        qDebug().noquote() << "MainWindow::reenterClass: leave last class, id=" + ctx->currentClass()->lessonId();
        closeModalDialog();
        // Both flags go up before the signal is emitted, since directly connected slots run inside
        // the emit and may already look at them.
        m_reenterPending = true;
        m_leaving = true;
        emit NotificationCenter::instance()->signal_leaveRoom(ctx->currentClass(),
                                                              eLeaveFrom(kLeaveStreamOrJoinFailed));
        return;
    }
    qDebug() << "MainWindow::reenterClass: threaid-" << QThread::currentThreadId();
    // value(1) gives an empty string when there is no second argument, and the scheme check then
    // ends the attempt.
    const QUrl url(SingleApplication::instance()->forwardedArguments().value(1));
    if (!classlink::hasClassLinkScheme(url)) {
        qDebug() << "--parseCommandLineFromWeb ovcr fail";
        return;
    }
    // Must be read before the link's usign is stored: the branch further down decides by whether
    // the client had one before this link.
    const QString usignBefore = ctx->usign();
    if (!url.hasQuery()) {
        return;
    }
    const QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("usign"))) {
        const QString usign = classlink::itemJson(query.queryItemValue(QStringLiteral("usign")));
        qDebug().noquote() << "--usign:" + QString(usign.isEmpty() ? QString() : QStringLiteral("***"));
        ctx->setUsign(usign, true);
    }
    if (query.hasQueryItem(QStringLiteral("app"))) {
        const QString app = query.queryItemValue(QStringLiteral("app"));
        // A literal pair of single quotes stands for no app id, and the present one is kept.
        if (app != QLatin1String("''")) {
            qDebug().noquote() << "--app:" + app;
            ctx->setAppId(classlink::itemJson(app));
        }
    }
    if (query.hasQueryItem(QStringLiteral("user"))) {
        const QString userText = classlink::itemJson(query.queryItemValue(QStringLiteral("user")));
        qDebug().noquote() << classlink::maskedForLog(QStringLiteral("--userStr:") + userText);
        const QString token = JsonReader(userText).getString(QStringLiteral("token"));
        qDebug().noquote() << "--userStr,token:" + QString(token.isEmpty() ? QString() : QStringLiteral("***"));
        User *user = ctx->currentUser();
        // A link with a user item is followed only for a current user who is an assistant, and
        // only if it carries a token. In the other cases the whole link is dropped before its
        // class is looked at.
        if (!user || !user->isAssistant() || token.isEmpty()) {
            qCritical().noquote() << "failed to current user is null,userStr" + classlink::maskedForLog(userText);
            return;
        }
        user->setToken(token);
    }
    // Without a class item nothing is joined, though the values taken from the link so far stay
    // stored.
    if (query.hasQueryItem(QStringLiteral("class"))) {
        const QString classText = classlink::itemJson(query.queryItemValue(QStringLiteral("class")));
        qDebug().noquote() << "--class:" + classText;
        // Raised around setCurrentClass so that another link is refused meanwhile, and lowered
        // again on each path below; joinClassRoom raises it for itself.
        m_joining = true;
        ctx->setCurrentClass(classText);
        ClassEntry *entry = ctx->currentClass();
        if (!entry) {
            m_joining = false;
            qDebug() << "--failed to set current class";
            return;
        }
        const User *user = ctx->currentUser();
        if (!user || !user->isAssistant()) {
            // For a user who is not an assistant the lesson id serves as room id and the entry's
            // id is emptied: lesson "123" gives room "123" and no id. activeClient relies on this
            // when it compares a forwarded class id with the room id.
            entry->setRoomId(entry->lessonId());
            entry->setId(QString());
            m_joining = false;
            if (usignBefore.isEmpty()) {
                // The start page takes the class over: it is loaded with the
                // class's values and enters it itself. The page's join is
                // refused while a class is current, so the client lets go of
                // its own record once the page's address is made.
                qDebug() << "MainWindow::reenterClass: the start page enters the class";
                reloadStartPageForWeb();
                ctx->clearCurrentClass();
                return;
            }
            joinClassRoom(entry, false);
        } else {
            m_reenterPending = false;
            m_joining = false;
            joinClassRoom(entry, false);
        }
    }
}

// Enters the kept class again after a refresh. If there is no class, or the context cannot rejoin
// it, control falls through to postLeaveClassRoom, as after an ordinary leave.
void MainWindow::reJoinCurrentClassRoom()
{
    qDebug() << "MainWindow::reJoinCurrentClassRoom";
    maskScreen(false, QString());
    ClientContext *ctx = ClientContext::instance();
    if (ctx->currentClass()) {
        if (ctx->reJoinCurrentClassRoom()) {
            joinClassRoom(ctx->currentClass(), true);
            return;
        }
        qDebug() << "--failed to rejoin current classroom";
        ctx->setJoinState(0);
        popTipDialogWithKey(QStringLiteral("joinfailedclassreason"), true, nullptr);
    } else {
        qDebug() << "--current class is null";
    }
    postLeaveClassRoom();
}

// The signal comes from the page, and leaveClassRoom may delete that page, so the work waits until
// the page's code has returned.
void MainWindow::classRoomLeft(eLeaveFrom leaveReason)
{
    qDebug() << "MainWindow::classRoomLeft:" << int(leaveReason);
    QTimer::singleShot(1, this, [this, leaveReason] { leaveClassRoom(leaveReason); });
}

// Central end of a class. It first stops what followed the class and lowers the flags, then picks
// one way on, in this order: a pending new class, exit, rejoining the same class, or the ordinary
// return through postLeaveClassRoom.
void MainWindow::leaveClassRoom(eLeaveFrom leaveReason)
{
    int reason = int(leaveReason);
    qDebug() << "MainWindow::leaveClassRoom:" << reason;
    ClientContext *ctx = ClientContext::instance();
    StudentRankDatas::instance()->stopTracking();
    WebAdapter::restoreNetworkAccessible();
    if (isScreenSharing()) {
        unshareScreen();
    }
    if (ctx) {
        ctx->setJoinState(0);
    }
    StreamStateRegistry::instance()->clearHolders();
    AVQualityReporter::instance()->reset();
    AudioArrivalTracker::instance()->leaveClassRoom();
    JoinStateHandler::instance()->reset();
    ConnectStateHandler::instance()->reset();
    if (m_classRoomPage) {
        // A board that finishes loading after the class was left must not run onClassRoomReady,
        // which would clear the m_joining flag of a later join.
        disconnect(m_classRoomPage, &ClassRoomPage::signal_classRoomReady, this, &MainWindow::onClassRoomReady);
    }
    m_joining = false;
    m_leaving = false;
    m_inClassRoom = false;
    if (!ctx) {
        return;
    }
    if (!keepsCurrentClass(reason)) {
        // Asked before the record is cleared, since the kind of lesson is unknown afterwards.
        // Leaving an experience lesson with reason 2, for example, goes on as reason 15 and so
        // takes the start page branch below.
        if (ctx->currentClass() && ctx->currentClass()->isExperienceLesson()) {
            reason = kLeaveExperienceLesson;
        }
        ctx->clearCurrentClass();
    }
    // Comes before the exit and start page branches, so a waiting link is followed first. The flag
    // is lowered here unless the user is an assistant, for whom reenterClass lowers it later.
    if (m_reenterPending) {
        qDebug() << "-- reenter new class";
        const User *user = ctx->currentUser();
        if (!user || !user->isAssistant()) {
            m_reenterPending = false;
        }
        reenterClass();
        return;
    }
    if (m_exitRequested || reason == kLeaveForExit) {
        exitApp();
        return;
    }
    // Reason 12 also keeps the class: the start page is shown and the class page deleted here,
    // then the rejoin is queued further down.
    if (reason == kLeaveToStartPage || reason == kLeaveExperienceLesson) {
        m_webView->show();
        m_stackedWidget->setCurrentIndex(0);
        showNormal();
        destroyClassRoomPage();
        if (reason == kLeaveToStartPage) {
            resize(1080, 650);
            if (const QScreen *shownOn = screen()) {
                // Must follow resize, because rect() has to give the new size. On a 1920 by 1080
                // screen at the origin the centres are (959, 539) and (539, 324), so the window
                // moves to (420, 215).
                move(shownOn->geometry().center() - rect().center());
            }
        }
    }
    if (keepsCurrentClass(reason)) {
        QTimer::singleShot(1, this, &MainWindow::reJoinCurrentClassRoom);
        return;
    }
    postLeaveClassRoom();
}

void MainWindow::releaseClassMemory()
{
    // The class's web pages are gone, but WebKit keeps what they decoded and
    // ran in its memory and page caches (ten pages, as the bridge sets it)
    // until another page needs the room: a class's worth at every entry.
    QWebSettings::clearMemoryCaches();
#ifdef __GLIBC__
    // glibc keeps the freed blocks of its heaps for reuse: hand the class's
    // megabytes back rather than let each entry's scatter add to them.
    malloc_trim(0);
#endif
}

// Decides what the client shows once no class follows. Without a user, or when the plugin context
// asks for it, the application ends; otherwise the start mode chooses between the start page and
// the test dialog.
void MainWindow::postLeaveClassRoom()
{
    // Queued for the event loop rather than run on the spot, so that the page deletions made while
    // leaving can come first and their memory is released too.
    QTimer::singleShot(0, this, &MainWindow::releaseClassMemory);
    qDebug() << "MainWindow::postLeaveClassRoom";
    ClientContext *ctx = ClientContext::instance();
    const PluginContext *plugin = ctx->pluginContext();
    if (!ctx->currentUser() || (plugin && plugin->exitOnLeave())) {
        qDebug() << "--exit app for assistant client";
        exitApp();
        return;
    }
    const QString startMode = ctx->configParam(QStringLiteral("startMode"));
    if (startMode == QLatin1String("isolated") || startMode == QLatin1String("web")) {
        qDebug() << "--leaveClassRoom:isolated or web mode";
        // A class entered from a web link had no start page yet.
        if (!m_bridge) {
            createWebAdapter();
        }
        showWebview();
        if (ctx->appId().isEmpty()) {
            // A view that never held the start page gets it; one that did reloads it.
            if (m_pageUrl.isEmpty()) {
                m_pageUrl = HostUrlCenter::instance()->mainLineUrl(QStringLiteral("startPageUrl"));
                loadWebPage(m_pageUrl);
            } else {
                loadWebPage(QString());
            }
        }
        // A user without a token cannot carry over to the next class here: the class page and the
        // user data are dropped together. The user is read again because loading the page comes in
        // between.
        if (ctx->currentUser() && ctx->currentUser()->token().isEmpty()) {
            destroyClassRoomPage();
            UserManager::instance()->clear();
        }
    } else if (startMode == QLatin1String("testisolated")) {
        DialogEnterClassRoom dialog;
        dialog.exec();
        if (!ctx->isReadyForClass()) {
            exitApp();
            return;
        }
        joinClassRoom(ctx->currentClass(), false);
        return;
    }
    slotLeavedClassRoom();
}

// Last step of a leave that leads to no other class: uploads logs after a long stay and stops the
// ping loggers. These are null when closepingtest was "1", hence the checks.
void MainWindow::slotLeavedClassRoom()
{
    qDebug() << "MainWindow::slotLeavedClassRoom,but reenter room,like refresh room,will not run here";
    const ClassRuntimeInfo *runtime = ClientContext::instance()->runtimeInfo();
    if (runtime && runtime->msecsSinceEnterClassRoom() > kLeaveUploadAfterMs) {
        LogReporterProxy::instance()->launchProxy(LogReporterProxy::LeaveRoom);
    }
    if (m_pingLoggerA) {
        m_pingLoggerA->stop();
    }
    if (m_pingLoggerB) {
        m_pingLoggerB->stop();
    }
}
