// The teacher board's classroom tools: screen sharing, the class timer,
// rewards and the online test.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"
#include "foundation/clock.h"
#include "im/defaultimsession.h"
#include "im/timersession.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/qypreviewstatusbar.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/streamsession.h"
#include "preview/classreward.h"
#include "tools/rewards/classrewardplayer.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "tools/screenshare/sharescreenwidget.h"
#include "tools/timer/teachertimerdialog.h"
#include "widgets/confirmdialog.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <QtDebug>

namespace {

// The label is not kept in a member: placeShareScreenLabel gives it this object name and finds it
// again by it, and removeShareScreenLabel looks it up the same way, so both must use this one
// constant.
const char kShareLabelName[] = "ShareScreenOnCourseware";

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// Percent-encoding yields plain ASCII, so the Latin-1 conversion loses nothing. For example "a&b"
// becomes "a%26b", while letters, digits, "-", ".", "_" and "~" pass unchanged.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

// Places the share label again whenever the slide frame moves or is resized
// and whenever the seat strip or the board is resized, while the teacher
// shares the screen: the label covers the slide area the sharing hides.
class ShareLabelFollower : public QObject
{
public:
    // The board is also the QObject parent, so the follower is destroyed with it and the raw
    // m_board pointer needs no guard of its own.
    ShareLabelFollower(TeacherClassBoard *board)
        : QObject(board)
        , m_board(board)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool slide = watched == m_board->sliderFrame() && (type == QEvent::Move || type == QEvent::Resize);
        // The board too: the small class's label is placed against its bottom.
        const bool seats = (watched == m_board->actorsPreviewFrame() || watched == m_board) && type == QEvent::Resize;
        // The sharing state is asked at each event rather than stored. unshareScreen clears that
        // state before it touches the label, so a resize during the teardown does not bring the
        // label back.
        ClassController *controller = m_board->classController();
        if ((slide || seats) && controller && controller->isSharingScreen()) {
            m_board->placeShareScreenLabel();
        }
        // The filter just observes: returning false lets the widget handle its own move or resize
        // as usual.
        return false;
    }

private:
    TeacherClassBoard *m_board;
};

// ---------------------------------------------------------------------------
// Screen sharing

void TeacherClassBoard::shareScreen()
{
    qInfo() << "TeacherClassBoard::shareScreen";
    if (!mClassController || mClassController->isSharingScreen()) {
        return;
    }
    // Mode 3 takes the large-class path through all the sharing code: no cover label, no muting
    // tip, no swap of the camera stream for the screen stream, but a refresh of the mixed streams.
    const bool large = currentContextClassMode(1) == 3;
    // All of these conditions must hold for the refusal. With backupMixStream set to "true", or
    // with no stream talker, a large class may share. The check comes before the sharing flag is
    // set, so a refusal leaves nothing to undo.
    if (large && mCurrentClass && mCurrentClass->needLianMai() &&
        ClientContext::instance()->configParam(QStringLiteral("backupMixStream")) != QLatin1String("true") &&
        mClassController->hasStreamTalker()) {
        showToast(QStringLiteral("forbitShareScreenOnLianMai"), 3000);
        return;
    }
    // The flag goes up before any of the work below, because other methods branch on it: a second
    // shareScreen returns at its guard, adjustScreenCapture keeps to the shared area, and the
    // label follower starts to react.
    mClassController->setSharingScreen(true);
    DeviceController *devices = mClassController->deviceController();
    if (!large && devices && !devices->isAllAudioMuted()) {
        popTipDialogWithKey(QStringLiteral("ShareScreenMuteTipsText"), true, nullptr);
    }
    const QPointer<TeacherClassBoard> self(this);
    if (!self || !mClassController || !mClassController->isSharingScreen()) {
        return;
    }
    placeShareScreenLabel();
    if (!large) {
        closeIsolatedDocs();
    }
    emit signal_revokeAuthorizeAllUsers();
    // This test and the player loop below both ask what the core video is showing now, so they
    // have to run before changeCoreVideoToPreview(nullptr) changes it.
    if (large && mCoreVideoHolder && mCoreVideoHolder->source() && mCoreVideoHolder->source() == cameraCapture()) {
        announceSlideModeStreams();
    }
    StreamSession *session = StreamSession::current();
    if (mCoreVideoHolder && mCoreVideoHolder->sourceType() == VideoHolder::PlayerSource) {
        for (PlayerEntry *entry : mStreams.entries()) {
            // The entry is recognised by pointer identity: its player must be the very object that
            // feeds the core video holder. Both sides are compared as QObject pointers.
            if (entry->player() && static_cast<QObject *>(entry->player()) == mCoreVideoHolder->source() && session) {
                User *user = entry->user();
                session->changePlayerStream(entry->streamUrl(), entry->streamType(), 2, entry->userId(),
                                            user ? user->name() : QString(), user ? user->type() : QString(), false);
            }
        }
    }
    changeCoreVideoToPreview(nullptr);
    if (large) {
        adjustCameraCapture();
    } else {
        flipContentToVideo();
    }
    if (mCoreVideoFrame) {
        // The render widget may be the frame itself. Hiding it then would also hide the share
        // label, which is a child of that frame, so only a separate render widget is hidden.
        if (QWidget *render = mCoreVideoFrame->renderWidget(); render && render != mCoreVideoFrame) {
            render->hide();
        }
    }
    if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
        frame->resetFloatPreviews();
    }
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->shareScreen();
    }
    // In an ongoing class outside mode 3 the screen stream takes the place of the camera stream:
    // the camera is withdrawn and stopped first, then the screen is added. unshareScreen makes the
    // reverse exchange. Before the class is ongoing no stream is touched here.
    if (!large && currentClassStatus() == ClassEntry::StatusOngoing && session) {
        if (cameraCapture()) {
            session->removeStream(mClassController->cameraStreamId());
            cameraCapture()->stop();
        }
        session->addStream(mClassController->screenStreamId(), 6, 1);
    }
    showShareScreenOnTeacher();

    // One widget serves one sharing session. unshareScreen clears the pointer, so the next share
    // builds a new widget and makes these connections once for it.
    if (!m_shareScreenWidget) {
        // A top-level window without a parent: it goes with the board at the
        // latest.
        auto *widget = new ShareScreenWidget();
        m_shareScreenWidget = widget;
        connect(this, &QObject::destroyed, widget, &QObject::deleteLater);
        connect(widget, &ShareScreenWidget::signal_ShareAreaChanged, this, &TeacherClassBoard::onSharedScreenUpdated);
        connect(widget, &ShareScreenWidget::signal_ShareAreaCancelled, this,
                &TeacherClassBoard::onSharedScreenCancelled);
        // A change made in the widget passes true, so the muting tip may appear. The call further
        // down for the initial checkbox state passes false, because the same tip has already had
        // its turn at the start of shareScreen.
        connect(widget, &ShareScreenWidget::signal_SetAudioSpeakerCapture, this,
                [this](bool capture) { onSetAudioSpeakerCapture(capture, true); });
        if (MainWindowBase *window = MainWindowBase::instance()) {
            centerOnParent(widget, window);
        }
        widget->show();
    }
    auto *widget = static_cast<ShareScreenWidget *>(m_shareScreenWidget.data());
    // The first area is read straight from the widget; later ones arrive through
    // onSharedScreenUpdated. It must be stored before captureSharedScreen, which takes its area
    // from this member and does nothing while it is empty.
    mSharedScreenRect = widget->shareArea();
    captureSharedScreen();
    onSetAudioSpeakerCapture(widget->isSpeakerCaptureChecked(), false);

    if (!large) {
        hideWhiteBoardPanel();
    }
    if (mCoreVideoStatusBar) {
        mCoreVideoStatusBar->hide();
    }
    // The follower is created at the first share and kept for later ones. Installing it again on
    // the same widget does not make it run twice, since Qt holds a filter object once per watched
    // object.
    if (!m_shareLabelFollower) {
        m_shareLabelFollower = new ShareLabelFollower(this);
    }
    if (mSliderFrame) {
        mSliderFrame->installEventFilter(m_shareLabelFollower);
    }
    if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
        frame->installEventFilter(m_shareLabelFollower);
    }
    // The board watches itself too, because in mode 4 the label's place is worked out from the
    // board's width and height.
    installEventFilter(m_shareLabelFollower);
    reportUserOperation(QStringLiteral("common"), QStringLiteral("52"), QStringLiteral("screen_share"),
                        {{QStringLiteral("btn_name"), QStringLiteral("startshare")}},
                        QStringLiteral("screen_share_btn_click"), 0);
}

// Takes back what shareScreen set up, and does nothing when no sharing is on. The widget, the
// label and the main window are restored in every case; streams and layout only while the board is
// not exiting.
void TeacherClassBoard::unshareScreen()
{
    qInfo() << "TeacherClassBoard::unshareScreen";
    if (!mClassController || !mClassController->isSharingScreen()) {
        return;
    }
    // Cleared first, so that a nested call returns at the guard above and adjustScreenCapture,
    // called near the end, takes the normal path instead of capturing the shared area again.
    mClassController->setSharingScreen(false);
    if (m_shareScreenWidget) {
        QWidget *widget = m_shareScreenWidget;
        // The member is emptied and the widget's signals are blocked before close(), so that
        // closing cannot report a cancelled share and lead back into this method. deleteLater is
        // used because the call may come from one of the widget's own signals.
        m_shareScreenWidget.clear();
        widget->blockSignals(true);
        widget->close();
        widget->deleteLater();
    }
    removeShareScreenLabel();
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->unshareScreen();
    }
    // A board that is going away needs no camera, slide or white board brought back, so the rest
    // is skipped.
    if (isExiting()) {
        return;
    }
    const bool large = currentContextClassMode(1) == 3;
    StreamSession *session = StreamSession::current();
    if (!large && screenCapture()) {
        if (session) {
            session->removeStream(mClassController->screenStreamId());
        }
        screenCapture()->stop();
    }
    emit signal_unShareScreen();
    hideShareScreenOnTeacher();
    // A default QRect has width and height 0, which makes captureSharedScreen return at once until
    // a new area is set.
    mSharedScreenRect = QRect();
    // For a large class the screen capture is not stopped here; it merely gives up the speaker
    // sound. adjustScreenCapture below then decides what it captures.
    if (large) {
        if (auto *screen = dynamic_cast<IScreenCapture *>(screenCapture())) {
            screen->setSpeakerCapture(false, false);
        }
    }
    // The camera is started before its stream is announced. The condition mirrors the one in
    // shareScreen: outside mode 3, and only while the class is ongoing.
    if (!large && currentClassStatus() == ClassEntry::StatusOngoing && cameraCapture()) {
        cameraCapture()->start();
        announceCameraStream(2);
    }
    flipContentToSlide();
    showWhiteBoardPanel();
    // With the sharing flag already down, this call reaches ClassBoard::adjustScreenCapture.
    adjustScreenCapture();
    if (large) {
        updateMixStreams();
    }
}

void TeacherClassBoard::onShareScreen()
{
    shareScreen();
}

// Stores the new area and then applies it, in that order, since captureSharedScreen reads the
// member. In a large class the mixed streams are refreshed here even when captureSharedScreen gave
// up early, for instance on an area of zero width.
void TeacherClassBoard::onSharedScreenUpdated(int x, int y, int width, int height)
{
    qInfo().nospace() << "TeacherClassBoard::onSharedScreenUpdated: x=" << x << ",y=" << y << ",width=" << width
                      << ",height=" << height;
    mSharedScreenRect = QRect(x, y, width, height);
    captureSharedScreen();
    if (currentContextClassMode(1) == 3) {
        updateMixStreams();
    }
}

void TeacherClassBoard::onSharedScreenCancelled()
{
    // The window is told here as well, because unshareScreen returns before its own call to the
    // window when the board is no longer marked as sharing.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->unshareScreen();
    }
    unshareScreen();
}

// Switches the speaker sound of the screen capture on or off. Outside mode 3, switching it on also
// mutes all audio; switching it off does not lift that mute. "tootip" allows the tip to be shown,
// which happens only if not everyone is muted already.
void TeacherClassBoard::onSetAudioSpeakerCapture(bool capture, bool tootip)
{
    auto *screen = dynamic_cast<IScreenCapture *>(screenCapture());
    if (!screen) {
        return;
    }
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    if (capture && currentContextClassMode(1) != 3 && devices) {
        if (tootip && !devices->isAllAudioMuted()) {
            // The guard is taken before the tip is shown, since the board or its screen capture
            // may be gone by the time the tip returns. "self" is tested first, so no member of a
            // destroyed board is reached.
            const QPointer<TeacherClassBoard> self(this);
            popTipDialogWithKey(QStringLiteral("ShareScreenMuteTipsText"), true, nullptr);
            if (!self || !screenCapture()) {
                return;
            }
        }
        devices->setAllAudioMuted(true);
    }
    screen->setSpeakerCapture(capture, false);
    if (mClassController) {
        mClassController->setSpeakerCaptureOn(capture);
    }
}

// Applies mSharedScreenRect to the screen capture. It is used for the first area, for each later
// change and by adjustScreenCapture, so it must cope with a capture that is stopped and with one
// already running.
void TeacherClassBoard::captureSharedScreen()
{
    if (mSharedScreenRect.width() < 1 || mSharedScreenRect.height() < 1 || !screenCapture()) {
        return;
    }
    auto *screen = dynamic_cast<IScreenCapture *>(screenCapture());
    if (!screen) {
        return;
    }
    qInfo() << "TeacherClassBoard::captureSharedScreen";
    const bool large = currentContextClassMode(1) == 3;
    // In a large class the capture may be fed by a snapshot provider. That provider is stopped and
    // detached first, so that the pictures come from the shared area instead.
    if (large) {
        if (mScreenSnapshotProvider) {
            mScreenSnapshotProvider->stop();
        }
        screen->setExternalScreenProvider(nullptr);
    }
    // A stopped capture gets its microphone and content before start(). A running one is only
    // given the new position and size, so dragging the shared area does not restart it.
    if (screenCapture()->isStopped()) {
        DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
        screenCapture()->setDeviceId(QString(), devices ? devices->currentMicrophoneId() : QString());
        ScreenCaptureContent content;
        content.screenPosition = mSharedScreenRect.topLeft();
        content.screenSize = mSharedScreenRect.size();
        screen->setCaptureContent(content);
        screenCapture()->start();
    } else {
        screen->updateCaptureScreen(mSharedScreenRect.topLeft(), mSharedScreenRect.size());
    }
    if (large) {
        updateMixStreams();
    }
}

// While the screen is shared, a request to adjust the capture just applies the shared area again,
// so the base class cannot switch it to something else. Otherwise the base class decides.
void TeacherClassBoard::adjustScreenCapture()
{
    if (mClassController && mClassController->isSharingScreen()) {
        captureSharedScreen();
        return;
    }
    ClassBoard::adjustScreenCapture();
}

// Creates the cover label or moves the existing one, so it can be called for every resize. Large
// classes have no such label, and nothing happens until both the core video frame and the slide
// frame exist.
void TeacherClassBoard::placeShareScreenLabel()
{
    if (currentContextClassMode(1) == 3 || !mCoreVideoFrame || !mSliderFrame) {
        return;
    }
    auto *label = mCoreVideoFrame->findChild<QLabel *>(QLatin1String(kShareLabelName));
    if (!label) {
        label = new QLabel(mCoreVideoFrame);
        label->setObjectName(QLatin1String(kShareLabelName));
        label->setAttribute(Qt::WA_TranslucentBackground);
    }
    label->setAlignment(Qt::AlignCenter);
    const QSize size = mSliderFrame->size();
    QRect place;
    if (currentContextClassMode(1) == 4) {
        // The slide size is centred across the board and ends 10 pixels above its bottom. With a
        // board of 1280 x 800 and a slide of 960 x 540, x is (1280 - 960) / 2 = 160 and y is 800 -
        // 10 - 540 = 250.
        const QPoint onBoard((width() - size.width()) / 2, height() - 10 - size.height());
        // setGeometry expects coordinates of the label's parent, so the point goes from the board
        // to the screen and from there into the core video frame.
        place = QRect(mCoreVideoFrame->mapFromGlobal(mapToGlobal(onBoard)), size);
    } else {
        place = QRect(mCoreVideoFrame->mapFromGlobal(mSliderFrame->mapToGlobal(QPoint(0, 0))), size);
    }
    label->setGeometry(place);
    // The picture is scaled to the whole core video frame, not to the label. As the label centres
    // its pixmap, the text drawn in the middle of the picture still lands in the middle of the
    // label.
    QPixmap picture = QPixmap(QStringLiteral(":/bkg/images/classboard_background"))
                          .scaled(mCoreVideoFrame->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The result is null when the image cannot be loaded or the frame has an empty size. A plain
    // white picture of at least 1 x 1 replaces it, because QPainter cannot paint on a null pixmap.
    if (picture.isNull()) {
        picture = QPixmap(mCoreVideoFrame->size().expandedTo(QSize(1, 1)));
        picture.fill(Qt::white);
    }
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&picture);
        painter.setPen(QColor(QStringLiteral("#333333")));
        painter.drawText(picture.rect(), Qt::AlignCenter, uiString(QStringLiteral("ShareScreenOnCoursewareText")));
    }
    label->setPixmap(picture);
    label->show();
    label->raise();
}

// Detaches the follower and disposes of the label. The filters come off before the mode check,
// because shareScreen installs them in large classes too, where there is no label to remove.
void TeacherClassBoard::removeShareScreenLabel()
{
    if (m_shareLabelFollower) {
        if (mSliderFrame) {
            mSliderFrame->removeEventFilter(m_shareLabelFollower);
        }
        if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
            frame->removeEventFilter(m_shareLabelFollower);
        }
        removeEventFilter(m_shareLabelFollower);
    }
    if (currentContextClassMode(1) == 3 || !mCoreVideoFrame) {
        return;
    }
    if (auto *label = mCoreVideoFrame->findChild<QLabel *>(QLatin1String(kShareLabelName))) {
        // deleteLater leaves the label a child of the frame until the event loop runs. Without its
        // name it can no longer be found, so a share started in the meantime creates a new label
        // instead of reusing the dying one.
        label->setObjectName(QString());
        label->close();
        label->deleteLater();
    }
}

// ---------------------------------------------------------------------------
// The class timer

void TeacherClassBoard::restoreTimer()
{
    ClientContext *ctx = ClientContext::instance();
    const User *user = ctx ? ctx->currentUser() : nullptr;
    if (!ctx || !mCurrentClass || !user) {
        return;
    }
    // The key separates timers by lesson, institution and user: lesson "L1", institution 7 and
    // user "u9" give "timer_L1_7_u9".
    const QString key = QStringLiteral("timer_%1_%2_%3")
                            .arg(mCurrentClass->lessonId(), QString::number(mCurrentClass->institutionId()), user->id());
    const QString value = ctx->localData(key);
    qInfo().noquote() << "TeacherClassBoard::restoreTimer: key = " + key + ", value = " + value;
    if (value.isEmpty()) {
        qInfo() << "TeacherClassBoard::restoreTimer: no timer data";
        return;
    }
    const QJsonObject stored = QJsonDocument::fromJson(value.toUtf8()).object();
    // The index is stored as a JSON string, unlike the other values; a JSON number here would read
    // as 0.
    const int index = stored.value(QStringLiteral("index")).toString().toInt();
    const int seconds = stored.value(QStringLiteral("seconds")).toInt();
    // Read as a double because a time in milliseconds does not fit into the int that toInt()
    // returns.
    const qint64 startMs = qint64(stored.value(QStringLiteral("starttime")).toDouble());
    const int state = stored.value(QStringLiteral("state")).toInt();
    TimerSession *timers = TimerSession::instance();
    if (!timers) {
        return;
    }
    if (state == TimerDialog::Running) {
        // A running timer kept counting while the board was away. With 300 seconds stored and a
        // start 100 seconds ago, 200 are left. From 300 elapsed seconds on it is over, and a
        // "close" with 0 seconds is sent instead of opening a dialog.
        const qint64 elapsed = (Clock::nowMs() - startMs) / 1000;
        if (elapsed >= seconds) {
            timers->sendSync(index, 0, QStringLiteral("close"), QString());
            return;
        }
        // A timer dialog that is already open wins over the stored state and is left alone.
        if (mTimerDialog) {
            return;
        }
        const int left = int(seconds - elapsed);
        TeacherTimerDialog *dialog = openRestoredTimer(left);
        dialog->startCountdown();
        timers->sendSync(index, left, QStringLiteral("start"), QString());
    } else if (state == TimerDialog::Paused) {
        if (mTimerDialog) {
            return;
        }
        // A paused timer loses no time, so the stored seconds are used as they are, without
        // subtracting anything.
        TeacherTimerDialog *dialog = openRestoredTimer(seconds);
        dialog->pauseCountdown();
        timers->sendSync(index, seconds, QStringLiteral("pause"), QString());
    }
}

// Builds and shows the timer dialog, for a restored timer as well. mTimerDialog is set at the
// start, as syncTimerToUser reads the timer's state from it.
TeacherTimerDialog *TeacherClassBoard::openTimerDialog()
{
    auto *dialog = new TeacherTimerDialog(this);
    mTimerDialog = dialog;
    if (TimerSession *timers = TimerSession::instance()) {
        dialog->setTimerIndex(timers->nextRequestId());
    }
    dialog->setAnchorWidget(mSliderFrame);
    dialog->initFrame();
    dialog->showCentered();
    // The teacher's own window: it takes the keyboard (Escape closes it).
    dialog->activateWindow();
    // The queued connection lets the code that emitted the signal finish first, so the sync reads
    // the dialog's state and seconds after the change.
    connect(dialog, &TeacherTimerDialog::signal_peridNotify, this, &TeacherClassBoard::slot_timeToSyncTimerState,
            Qt::QueuedConnection);
    return dialog;
}

TeacherTimerDialog *TeacherClassBoard::openRestoredTimer(int seconds)
{
    TeacherTimerDialog *dialog = openTimerDialog();
    dialog->setSeconds(seconds);
    return dialog;
}

// Sends the present timer state to the given user; the id is handed on unchanged. Without a dialog
// a close with index 0 is sent, so a timer still showing at the other end does not linger.
void TeacherClassBoard::syncTimerToUser(const QString &userId)
{
    TimerSession *timers = TimerSession::instance();
    if (!timers) {
        return;
    }
    auto *dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
    if (!dialog) {
        timers->sendClose(0, userId);
        return;
    }
    switch (dialog->state()) {
    case TimerDialog::Running:
        timers->sendSync(dialog->timerIndex(), dialog->seconds(), QStringLiteral("start"), userId);
        break;
    case TimerDialog::Paused:
        timers->sendSync(dialog->timerIndex(), dialog->seconds(), QStringLiteral("pause"), userId);
        break;
    default:
        // A dialog that is neither running nor paused is reported as "close", except in a large
        // class, where nothing is sent.
        if (currentContextClassMode(1) != 3) {
            timers->sendSync(dialog->timerIndex(), dialog->seconds(), QStringLiteral("close"), userId);
        }
        break;
    }
}

void TeacherClassBoard::slot_timeToSyncTimerState()
{
    syncTimerToUser(QString());
}

// ---------------------------------------------------------------------------
// The online test

void TeacherClassBoard::openOnlineTest()
{
    qInfo() << "TeacherClassBoard::openOnlineTest";
    const int mode = currentContextClassMode(1);
    const QString address = currentContextConfig(QStringLiteral("onlinetestUrl"));
    if (address.isEmpty() || (mode != 3 && mode != 4)) {
        return;
    }
    if (!mOnlineTest) {
        // The test object is made at the first use and kept, so reopening the test does not
        // connect the room's signal a second time.
        mOnlineTest = std::make_shared<WebOnlineTest>();
        // The students' reports come back through the room.
        if (ImSession *im = DefaultImSession::instance()) {
            connect(im, &ImSession::signal_onRecivedOnlineTestCmd, mOnlineTest.get(),
                    &WebOnlineTest::onRecivedOnlineTestCmd);
        }
    }
    if (mode == 3) {
        auto *popup = new WebOnlineTestPopup(mOnlineTest.get(), this);
        const int height = 200;
        // Puts the popup along the lower edge of the board. geometry().bottom() - geometry().top()
        // is the height less one, so a board 800 pixels high gives y = 799 - 200 = 599.
        popup->move(mapToGlobal(QPoint(0, geometry().bottom() - height - geometry().top())));
        popup->setFixedSize(mContentFrame ? mContentFrame->width() : width(), height);
        popup->loadUrl(address);
        emit signal_onlineTestOpened();
        connect(popup, &WebOnlineTestPopup::signal_close, this, &TeacherClassBoard::signal_onlineTestClosed);
        mOnlineTestPopup = popup;
        popup->showPopup();
        return;
    }
    // The open test blocks nothing: a second press brings it to the front
    // instead of opening another over it.
    if (mOnlineTestDialog && mOnlineTestDialog->isVisible()) {
        mOnlineTestDialog->raise();
        mOnlineTestDialog->activateWindow();
        return;
    }
    // The address for mode 4 carries values of the class, so without a current class no dialog is
    // opened. The mode 3 popup above loads the bare address and does not need one.
    const ClassEntry *entry = mCurrentClass;
    if (!entry) {
        return;
    }
    // Every value is encoded, so that a lesson id or a language with "&",
    // "#" or a space cannot add, cut or drop keys; plain values stay as they
    // are.
    const QString url =
        QStringLiteral("%1?deviceName=pc&classType=%2&userRole=teacher&language=%3&cid=%4&tid=%5"
                       "&onlinecnt=%6")
            .arg(address, encoded(QString::number(entry->classType())), encoded(ClientContext::instance()->language()),
                 encoded(entry->lessonId()), encoded(entry->teacherId()),
                 encoded(QString::number(UserManager::instance()->onlineStudentIds().size())));
    // The dialog goes when it has closed, or with the test object.
    auto *dialog = new WebOnlineTestDialog(mOnlineTest.get());
    dialog->setFixedHeight(1);
    dialog->loadUrl(url);
    emit signal_onlineTestOpened();
    connect(dialog, &WebOnlineTestDialog::signal_close, this, &TeacherClassBoard::signal_onlineTestClosed);
    mOnlineTestDialog = dialog;
    // Once the dialog is over, the class's test windows close with it.
    const std::weak_ptr<WebOnlineTest> test = mOnlineTest;
    // The handler holds neither object alive: the guard turns null if the dialog is deleted first,
    // and the weak pointer fails to lock once the test object is gone.
    const QPointer<WebOnlineTestDialog> guard(dialog);
    connect(dialog, &WebOnlineTestDialog::signal_ended, this, [test, guard] {
        if (guard) {
            // The dialog is still emitting signal_ended at this point, so it must not be deleted
            // directly.
            guard->deleteLater();
        }
        if (const std::shared_ptr<WebOnlineTest> running = test.lock()) {
            running->closeDialog(-1);
        }
    });
    dialog->showModal();
}

// ---------------------------------------------------------------------------
// Rewards

void TeacherClassBoard::connectClassReward()
{
    ClientContext *ctx = ClientContext::instance();
    if (!mCurrentClass || !ctx) {
        return;
    }
    ClassReward *reward = ctx->classReward().data();
    // Calling this again with the same reward object changes nothing. Without the check the
    // signals would be connected twice and one reward would be played two times.
    if (reward == m_classReward.data()) {
        return;
    }
    // The former object's signals are cut before the new one is taken over, so rewards of a class
    // context left behind no longer play on this board.
    if (m_classReward) {
        disconnect(m_classReward.data(), nullptr, this, nullptr);
    }
    m_classReward = reward;
    if (reward) {
        connect(reward, &ClassReward::onRewardFired, this, &TeacherClassBoard::playClassReward);
        connect(reward, &ClassReward::onSendRewardFailed, this, &TeacherClassBoard::onSendClassRewardFailed);
    }
}

void TeacherClassBoard::playClassReward(const QList<QString> &targetUserIds, int count)
{
    if (m_autoLayoutView) {
        m_autoLayoutView->hide();
    }
    // The player is created at the first reward and reused. It lies over the main window if there
    // is one, otherwise over the board.
    if (!mRewardPlayer) {
        QWidget *host = MainWindowBase::instance() ? static_cast<QWidget *>(MainWindowBase::instance()) : this;
        mRewardPlayer = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), host);
    }
    mRewardPlayer->playRewards(targetUserIds, count);
}

// Turns the failure code into a message and shows it in a blocking dialog. Codes other than 1 to 4
// have no text, so they can be logged but open no dialog.
void TeacherClassBoard::onSendClassRewardFailed(int code)
{
    QString message;
    switch (code) {
    case 1:
        message = uiString(QStringLiteral("classreward_too_frequency"));
        break;
    case 2:
        message = uiString(QStringLiteral("classreward_max_reward"));
        break;
    case 3:
        message = uiString(QStringLiteral("classreward_not_supported"));
        break;
    case 4:
        message = uiString(QStringLiteral("classreward_neterror"));
        break;
    default:
        break;
    }
    // Code 1, sending too often, is not logged, and neither is a failure in an institution class.
    // With no current class the failure counts as not from an institution and is logged.
    if (code != 1 && !(mCurrentClass && mCurrentClass->isInstitutionClass())) {
        qCritical().noquote() << QStringLiteral("onSendClassRewardFailed: code=%1, msg=%2").arg(code).arg(message);
    }
    if (message.isEmpty()) {
        return;
    }
    auto *dialog = ConfirmDialog::create(mContentFrame ? static_cast<QWidget *>(mContentFrame) : this, 1, false);
    dialog->setText(message);
    if (QWidget *over = mContentFrame ? static_cast<QWidget *>(mContentFrame) : this) {
        centerOnParent(dialog, over);
    }
    // exec() runs its own event loop, in which the dialog may be destroyed along with its parent.
    // After it returns only this local guard is used and no member of the board, so the board may
    // be gone as well.
    const QPointer<ConfirmDialog> guard(dialog);
    dialog->exec();
    if (guard) {
        guard->deleteLater();
    }
}
