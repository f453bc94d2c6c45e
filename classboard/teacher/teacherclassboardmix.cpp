// The teacher board's stream mixing of the large class: which of the
// teacher's streams and the co-host's are composed into the main and the H5
// mixed streams, where, and the co-host's floating preview whose place on the
// slide decides the co-host's place in the mix.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "preview/floatpreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "stream/captureadapter.h"
#include "stream/streamcontext.h"
#include "stream/streamsession.h"

#include <QtDebug>

#include <cmath>

namespace {

// On unless the configuration says "disabled", while the H5 mix below is off unless it says
// "enabled". A value that is neither leaves the main mix running alone.
bool mainMixOn()
{
    return currentContextConfig(QStringLiteral("largeClassMixStream")) != QLatin1String("disabled");
}

bool h5MixOn()
{
    return currentContextConfig(QStringLiteral("largeClassH5MixStream")) == QLatin1String("enabled");
}

bool largeClassWithBackupMix()
{
    return currentContextClassMode(1) == 3 &&
           currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
}

// With a backup mix the H5 mix replaces the main one only while the main
// one is off.
bool h5MixSent()
{
    return h5MixOn() && (!largeClassWithBackupMix() || !mainMixOn());
}

// 0xFFFFFF00 as the service's signed colour.
constexpr int mixBackgroundColor = -256;
// The 4:3 area in which the primary picture and the co-host are placed. The H5 output is exactly
// this size; the main output is 1280 wide, which leaves a column of 320 at the right.
constexpr int primaryWidth = 960;
constexpr int primaryHeight = 720;
// A stream the service keeps missing would otherwise have the layout resent
// on every answer.
constexpr int maxMixRetries = 3;

MixStreamRegion region(const QString &streamId, int left, int top, int right, int bottom, int content)
{
    MixStreamRegion input;
    input.streamId = streamId;
    input.left = left;
    input.top = top;
    input.right = right;
    input.bottom = bottom;
    input.contentControl = content;
    return input;
}

} // namespace

bool TeacherClassBoard::isMixStreamPermitted() const
{
    return mainMixOn() || h5MixOn();
}

// Sends the layout at once, while updateMixStreams() waits for changes to settle. Both give the
// retries a fresh start.
void TeacherClassBoard::startMixStreams()
{
    if (!isMixStreamPermitted()) {
        return;
    }
    qInfo() << "TeacherClassBoard::startMixStreams";
    m_mixRetries = 0;
    doUpdateMixStreams();
}

void TeacherClassBoard::updateMixStreams()
{
    // Only the large class mixes; the co-host handling of the other classes
    // schedules nothing.
    if (!isMixStreamPermitted() || currentContextClassMode(1) != 3) {
        return;
    }
    qInfo() << "TeacherClassBoard::updateMixStreams";
    m_mixRetries = 0;
    // Restarting the timer gathers a burst of changes, such as a preview being dragged, into one
    // layout sent 100 milliseconds after the last of them.
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
    }
    m_mixTimerId = startTimer(100);
}

void TeacherClassBoard::doUpdateMixStreams()
{
    if (!isMixStreamPermitted()) {
        return;
    }
    qInfo().noquote() << "TeacherClassBoard::doUpdateMixStreams: mixStreamPerm=" +
                             QString::fromLatin1(mainMixOn() ? "true" : "false") +
                             ", h5MixStreamPerm=" + QString::fromLatin1(h5MixOn() ? "true" : "false");
    // Qt timers repeat until killed, so this makes the delay a single one. It also drops a pending
    // update when the layout is sent directly.
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
        m_mixTimerId = 0;
    }
    if (!mClassController) {
        return;
    }
    // A running screen capture is the primary, with a running camera beside it as the teacher's
    // stream. Without a screen the camera becomes the primary, but only while the core video shows
    // it. Otherwise both ids stay empty.
    QString primary;
    QString teacher;
    // Height divided by width, 0.75 being 4:3. A shared screen of 1920 x 1080 gives 0.5625; a
    // screen without a usable size keeps the default.
    float aspect = 0.75f;
    const bool cameraRunning = cameraCapture() && !cameraCapture()->isStopped();
    if (screenCapture() && !screenCapture()->isStopped()) {
        primary = mClassController->backupScreenStreamId();
        if (mScreenShareShown) {
            if (auto *screen = dynamic_cast<IScreenCapture *>(screenCapture())) {
                const QSize size = screen->captureContent().screenSize;
                if (size.width() > 0 && size.height() > 0) {
                    aspect = float(size.height()) / float(size.width());
                }
            }
        }
        if (cameraRunning) {
            teacher = mClassController->backupCameraStreamId();
        }
    } else if (cameraRunning && mCoreVideoHolder && mCoreVideoHolder->source() == cameraCapture()) {
        primary = mClassController->backupCameraStreamId();
    }
    // Both layouts may go out in one run. In the large class with a backup mix just one does,
    // because h5MixSent() then requires the main mix to be off.
    if (mainMixOn()) {
        mixStreams(primary, teacher, m_coHosting->mixedStreams(), aspect);
    }
    if (h5MixSent()) {
        mixStreamsForH5(primary, teacher, m_coHosting->mixedStreams(), aspect);
    }
}

void TeacherClassBoard::mixStreams(const QString &primaryStream, const QString &teacherStream,
                                   const QStringList &studentStreams, float primaryStreamAspectRatio)
{
    qInfo().noquote() << "TeacherClassBoard::mixStreams: primaryStream=" + primaryStream +
                             ", teacherStream=" + teacherStream + ", studentStreams=" +
                             studentStreams.join(QLatin1Char(',')) +
                             ", primaryStreamAspectRatio=" + QString::number(double(primaryStreamAspectRatio));
    // The two mixes share one composition and differ in address, output width, background,
    // sequence number and the place of the teacher's camera.
    mixStreamsInto(false, primaryStream, teacherStream, studentStreams, primaryStreamAspectRatio);
}

void TeacherClassBoard::mixStreamsForH5(const QString &primaryStream, const QString &teacherStream,
                                        const QStringList &studentStreams, float primaryStreamAspectRatio)
{
    qInfo().noquote() << "TeacherClassBoard::mixStreamsForH5: primaryStream=" + primaryStream +
                             ", teacherStream=" + teacherStream + ", studentStreams=" +
                             studentStreams.join(QLatin1Char(',')) +
                             ", primaryStreamAspectRatio=" + QString::number(double(primaryStreamAspectRatio));
    mixStreamsInto(true, primaryStream, teacherStream, studentStreams, primaryStreamAspectRatio);
}

void TeacherClassBoard::mixStreamsInto(bool h5, const QString &primaryStream, const QString &teacherStream,
                                       const QStringList &studentStreams, float primaryStreamAspectRatio)
{
    if (!mClassController) {
        return;
    }
    const QString server = currentContextConfig(QStringLiteral("streamServerUrl"));
    MixStreamConfig request;
    request.mixStreamUrl = h5 ? QStringLiteral("%1/%2").arg(server, mClassController->h5MixStreamId())
                              : QStringLiteral("%1/%2_7").arg(server, mClassController->makeRecordStreamId());
    request.outputIsUrl = true;
    request.frameRate = mClassController->captureFps();
    request.bitrate = mClassController->captureBitrate();
    request.audioBitrate = 0;
    // The main mix is 320 wider than the primary area to make room for the teacher's camera beside
    // it; the H5 mix has no such column.
    request.width = h5 ? primaryWidth : 1280;
    request.height = primaryHeight;
    request.backgroundColor = mixBackgroundColor;
    if (!h5) {
        request.background = largeClassWithBackupMix() ? QStringLiteral(":/bkg/images/largeclass_background_720P.jpg")
                                                       : QStringLiteral("preset-id://drn-xbk-bg");
    }
    // The two mixes keep separate numbers, and stopMixStreams() uses the same ones, 1 for the main
    // mix and 2 for H5.
    request.sequence = h5 ? 2 : 1;

    // The primary keeps its picture's shape inside 960 x 720: a wider picture
    // is letterboxed, a taller one pillarboxed.
    int left = 0;
    int top = 0;
    int right = primaryWidth;
    int bottom = primaryHeight;
    const float a = primaryStreamAspectRatio;
    // The tolerance keeps a picture that is 4:3 but for rounding at full size. A square one, a =
    // 1, gets a span of 720 and lies between x = 120 and x = 840.
    if (a - 0.75f > 0.001f) {
        const int span = int(primaryHeight / a);
        left = (primaryWidth - span) / 2;
        right = qMin(left + span, primaryWidth);
    } else if (a - 0.75f < -0.001f) {
        // For 16:9, a = 0.5625, the span is 540 and the picture lies between y = 90 and y = 630.
        const int span = int(primaryWidth * a);
        top = (primaryHeight - span) / 2;
        bottom = qMin(top + span, primaryHeight);
    }
    int content = teacherStream.isEmpty() ? 0 : 2;
    // With a backup mix the value depends on whether the screen share is shown and no longer on
    // the teacher's stream.
    if (largeClassWithBackupMix()) {
        content = mScreenShareShown ? 1 : 0;
    }
    request.regions.append(region(primaryStream, left, top, right, bottom, content));
    // A stream without a picture still brings its sound: a 16 x 16 input under
    // the primary's corner.
    const MixStreamRegion silentCorner = region(QString(), left, top, left + 16, top + 16, 0);

    DeviceController *devices = mClassController->deviceController();
    if (!teacherStream.isEmpty()) {
        // With the camera working, the main mix shows it at 320 x 240 in the column beside the
        // primary. The H5 mix has no column, so there it covers the upper right 240 x 180 of the
        // primary area.
        if (devices && devices->cameraState(currentContextUserId()) == 1) {
            request.regions.append(h5 ? region(teacherStream, 720, 0, 960, 180, 0)
                                      : region(teacherStream, 960, 0, 1280, 240, 0));
        } else if (!largeClassWithBackupMix()) {
            MixStreamRegion corner = silentCorner;
            corner.streamId = teacherStream;
            // Put in front of the primary in the list so that the primary covers it. Appended, the
            // small square would lie over the picture. With a backup mix a teacher without a
            // working camera is left out altogether.
            request.regions.prepend(corner);
        }
    }

    // The co-host's place is read from the floating frame, so without that frame or a slide of
    // some width the student streams are left out of the mix, sound included.
    if (mFloatPreviewFrame && mSliderFrame && mSliderFrame->width() > 0) {
        // One factor, taken from the widths, serves both axes and keeps the preview's shape. On a
        // slide 1920 wide it is 0.5, so a frame of 480 x 360 at 1440,0 becomes 240 x 180 at 720,0.
        const double scale = double(primaryWidth) / double(mSliderFrame->width());
        const QRect frame = mFloatPreviewFrame->geometry();
        const int w = int(frame.width() * scale);
        const int h = int(frame.height() * scale);
        // The frame's geometry is in screen coordinates, so it is brought into the slide's own
        // before scaling.
        const QPoint onSlide = mSliderFrame->mapFromGlobal(frame.topLeft());
        const int x = int(std::lround(onSlide.x() * scale));
        const int y = int(std::lround(onSlide.y() * scale));
        const User *coHost = mFloatVideoHolder ? mFloatVideoHolder->user() : nullptr;
        const bool cameraWorks = coHost && devices && devices->cameraState(coHost->id()) == 1;
        for (const QString &streamId : studentStreams) {
            // The user in the floating holder decides for all the student streams, and those with
            // a picture share one rectangle. Without a working camera they go under the primary's
            // corner for their sound.
            if (cameraWorks) {
                request.regions.append(region(streamId, x, y, x + w, y + h, 0));
            } else {
                MixStreamRegion corner = silentCorner;
                corner.streamId = streamId;
                request.regions.prepend(corner);
            }
        }
    }
    StreamContext::mixStream(request);
}

void TeacherClassBoard::stopMixStreams()
{
    if (!isMixStreamPermitted()) {
        return;
    }
    qInfo().noquote() << "TeacherClassBoard::stopMixStreams: mixStreamPerm=" +
                             QString::fromLatin1(mainMixOn() ? "true" : "false") +
                             ", h5MixStreamPerm=" + QString::fromLatin1(h5MixOn() ? "true" : "false");
    // A pending update has to be cancelled first, or its layout would be sent after the stop and
    // start the mix again.
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
        m_mixTimerId = 0;
    }
    if (!mClassController) {
        return;
    }
    const QString server = currentContextConfig(QStringLiteral("streamServerUrl"));
    // This request carries only an address and a sequence number. It names no inputs, unlike the
    // layouts built in mixStreamsInto().
    MixStreamConfig request;
    request.sequence = 1;
    if (mainMixOn()) {
        request.mixStreamUrl = QStringLiteral("%1/%2").arg(server, mClassController->mixStreamId());
        StreamContext::mixStream(request);
    }
    if (h5MixOn()) {
        request.sequence = 2;
        request.mixStreamUrl = QStringLiteral("%1/%2").arg(server, mClassController->h5MixStreamId());
        // The same test as for sending, so the H5 request is left out where the backup mix rule
        // kept that mix from being sent.
        if (h5MixSent()) {
            StreamContext::mixStream(request);
        }
    }
}

void TeacherClassBoard::onMixStreamResult(int resultCode, const QStringList &streamIds)
{
    qInfo().noquote() << "TeacherClassBoard::onMixStreamResult:code=" + QString::number(resultCode) +
                             ", errorStreams=" + streamIds.join(QLatin1Char(','));
    // An answer can still arrive after the class has ended, when republishing or resending would
    // be out of place.
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    if (resultCode == 0) {
        m_mixRetries = 0;
        return;
    }
    // Only code 1 names streams that can be republished. Other failures are shown to the teacher
    // and not retried.
    if (resultCode != 1) {
        showToast(QStringLiteral("mixStreamError"), 3000);
        return;
    }
    // A stream named as failing is published again by stopping and starting its capture. A capture
    // that is already stopped stays stopped, and ids that belong to neither capture, such as a
    // co-host's, are passed over.
    for (const QString &streamId : streamIds) {
        if (cameraCapture() && cameraCapture()->isPublishStream(streamId)) {
            if (!cameraCapture()->isStopped()) {
                cameraCapture()->stop();
                cameraCapture()->start();
            }
            qInfo().noquote() << "-- republish camera stream:" + streamId;
        } else if (screenCapture() && screenCapture()->isPublishStream(streamId)) {
            if (!screenCapture()->isStopped()) {
                screenCapture()->stop();
                screenCapture()->start();
            }
            qInfo().noquote() << "-- republish screen stream:" + streamId;
        }
    }
    // Three resends are allowed; on the fourth failure in a row the captures are still restarted
    // above, but the layout is not sent.
    if (m_mixRetries >= maxMixRetries) {
        qInfo() << "-- the inputs keep failing, the layout is not sent again";
        return;
    }
    ++m_mixRetries;
    // Sent directly and not through updateMixStreams(), which would set the count back to zero and
    // so defeat the limit.
    doUpdateMixStreams();
}

void TeacherClassBoard::onTeacherKickOff(const QString &userId)
{
    qInfo().noquote() << "TeacherClassBoard::onTeacherKickOff:" + userId;
    // Concerns only the teacher's own id in an ongoing class of mode 3. The layout is scheduled
    // again and the mixed stream is pushed anew.
    if (userId != currentContextUserId() || currentContextClassMode(1) != 3 ||
        currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    updateMixStreams();
    if (StreamSession *session = StreamSession::current(); session && mClassController) {
        session->repushStream(mClassController->mixStreamId());
    }
}

// ---------------------------------------------------------------------------
// The co-host's floating preview

PreviewVideoHolder *TeacherClassBoard::showFloatPreview(User *user, QObject *source, int sourceType,
                                                        StreamType streamType)
{
    // The base goes first, since showLianPreview() needs the frame to exist in order to follow it.
    PreviewVideoHolder *holder = ClassBoard::showFloatPreview(user, source, sourceType, streamType);
    showLianPreview();
    return holder;
}

void TeacherClassBoard::showLianPreview()
{
    if (!mFloatPreviewFrame) {
        return;
    }
    // This runs at every showing of the preview, and the unique connection keeps one move from
    // being handled several times.
    connect(mFloatPreviewFrame.data(), &FloatPreviewFrame::signal_onGeometryChanged, this,
            &TeacherClassBoard::onLianPreviewGeometryChanged, Qt::UniqueConnection);
    // Called once by hand because a frame that has not moved yet sends no signal. The co-host and
    // the mix learn the first position this way.
    onLianPreviewGeometryChanged(mFloatPreviewFrame.data(), mFloatPreviewFrame->geometry());
}

void TeacherClassBoard::placeFloatPreview()
{
    placeLianPreview();
}

void TeacherClassBoard::placeLianPreview()
{
    if (!mFloatPreviewFrame || !mSliderFrame) {
        return;
    }
    // A quarter of the slide's width, rounded down to a multiple of 4 so that three quarters of it
    // is a whole number. A slide 1000 wide gives 248 x 186.
    const int width = mSliderFrame->width() / 4 / 4 * 4;
    const int height = int(width * 0.75);
    mFloatPreviewFrame->resize(width, height);
    // Starts at the slide's upper left corner, given in screen coordinates as the frame's geometry
    // is elsewhere.
    mFloatPreviewFrame->move(mSliderFrame->mapToGlobal(QPoint(0, 0)));
}

void TeacherClassBoard::onLianPreviewGeometryChanged(const FloatPreviewFrame *frame, const QRect &rect)
{
    // A signal from a frame that is no longer the current one must not move the co-host in the
    // mix.
    if (!frame || frame != mFloatPreviewFrame.data()) {
        return;
    }
    const User *user = mFloatVideoHolder ? mFloatVideoHolder->user() : nullptr;
    if (!user || !mSliderFrame) {
        return;
    }
    const QRect onSlide(mSliderFrame->mapFromGlobal(rect.topLeft()), rect.size());
    // The rectangle is sent in slide coordinates together with the slide's size, and only to the
    // co-host whose preview it is.
    sendFloatPreviewGeometry(user->id(), StreamType(mFloatVideoHolder->streamTypes()), onSlide, mSliderFrame->size(),
                             user->id());
    // A drag brings many of these signals, and the delay in updateMixStreams() turns them into one
    // new layout.
    updateMixStreams();
}

FloatPreviewFrame *TeacherClassBoard::lianPreviewFrame() const
{
    return mFloatPreviewFrame.data();
}
