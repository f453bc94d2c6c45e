/*
 * Copies the document area out of its window's backing store and queues the pictures for the
 * window capture, which has this object as its image source. A paint seen by eventFilter sets
 * m_repainted, the timer calls grabFrame, and that fills a pooled buffer and appends it to
 * m_frames, from whose front image() serves. m_frameLock guards the queue and m_current. The
 * target and the servers must be set before start(), which does nothing without a target and
 * builds its address from the current server.
 */
#include "recording/docrecord/vedradocrecorder.h"

#include "model/clientcontext.h"
#include "stream/databuffer.h"
#include "stream/databufferpool.h"
#include "recording/docrecord/vmwindowcapture.h"
#include "widgets/uiresourcemanager.h"

#include <QBackingStore>
#include <QDebug>
#include <QEvent>
#include <QImage>
#include <QTimerEvent>
#include <QWidget>

// Qt marks this class as deprecated, so the warning is switched off just around its include and
// its use.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>
QT_WARNING_POP

#include <cstring>

namespace {

// In milliseconds, so there are at most about 16 grabs a second, however often the target
// repaints.
constexpr int GrabIntervalMs = 60;
constexpr int PoolCapacity = 10;
// Frames waiting for the publisher; a newer grab pushes out the oldest.
constexpr int MaxWaitingFrames = 3;
// The encode size is fixed and does not follow the size of the recorded area.
constexpr int EncodeWidth = 960;
constexpr int EncodeHeight = 540;
// The class controller's record mode of document recording.
constexpr int DocumentRecordMode = 2;
// Class modes whose board may hide the document area: one-to-many, small class.
constexpr int OneToManyClass = 2;
constexpr int SmallClass = 4;

// Rounds toward zero to a multiple of four: 1023 becomes 1020. Negative input stays at or below
// zero (-3 gives 0, -5 gives -4), which grabFrame relies on to detect an area outside the picture.
int downToFour(int value)
{
    return value - value % 4;
}

bool machineIsOnline()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QNetworkConfigurationManager().isOnline();
    QT_WARNING_POP
}

} // namespace

VedraDocRecorder::VedraDocRecorder()
    : m_windowCapture(new VmWindowCapture(this))
    , m_isOnline(machineIsOnline)
{
    connect(m_windowCapture, &VmWindowCapture::signal_recordStarted, this, &VedraDocRecorder::onRecordStarted);
    connect(m_windowCapture, &VmWindowCapture::signal_recordStopped, this, &VedraDocRecorder::onRecordStopped);
    connect(m_windowCapture, &VmWindowCapture::signal_networkError, this, &VedraDocRecorder::onRecordNetworkError);
    connect(m_windowCapture, &VmWindowCapture::signal_networkResumed, this, &VedraDocRecorder::onRecordNetworkResumed);
    connect(m_windowCapture, &VmWindowCapture::signal_microphoneFailed, this,
            &VedraDocRecorder::onRecordMediaObjectFailed);
}

VedraDocRecorder::~VedraDocRecorder()
{
    stop();
    if (m_target) {
        m_target->removeEventFilter(this);
    }
}

void VedraDocRecorder::setMicrophone(const QString &deviceId)
{
    // Only a changed device is passed on. stop() clears the remembered id, so the same device
    // reaches the capture again before the next recording.
    if (deviceId != m_microphoneId) {
        m_windowCapture->setMicrophoneDevice(deviceId);
        m_microphoneId = deviceId;
    }
}

void VedraDocRecorder::setSpeaker(const QString &deviceId)
{
    if (deviceId != m_speakerId) {
        m_windowCapture->setSpeakerDevice(deviceId);
        m_speakerId = deviceId;
    }
}

void VedraDocRecorder::enableMicRecord(bool enable)
{
    m_windowCapture->enableMicRecord(enable);
}

void VedraDocRecorder::setCaptureWidget(QWidget *target, QWidget *area)
{
    // The event filter moves only when the target changes; a call with the same target just
    // refreshes the sizes.
    if (target != m_target) {
        if (m_target) {
            m_target->removeEventFilter(this);
        }
        m_target = target;
        if (target) {
            target->installEventFilter(this);
        }
    }
    m_area = area;
    if (area) {
        m_captureRect = area->geometry();
    } else if (target) {
        m_captureRect = target->geometry();
    } else {
        m_captureRect = QRect();
    }
    const int w = m_captureRect.width();
    const int h = m_captureRect.height();
    // An area of 1023 by 770 is recorded as 1020 by 768. The size is fixed here, while grabFrame
    // works out the position anew for each picture: a moved area is followed, a resized one needs
    // another call.
    m_frameRect = QRect(0, 0, downToFour(w), downToFour(h));
    m_windowCapture->setCaptureSize(m_frameRect.width(), m_frameRect.height());
    m_windowCapture->setEncodeSize(EncodeWidth, EncodeHeight);
}

void VedraDocRecorder::setRecordServers(const QString &servers, const QString &preferred)
{
    // Empty entries are dropped, so "a;;b" gives two servers. An unlisted preferred server yields
    // to the first one, and an empty list leaves an empty current server.
    m_servers = servers.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (m_servers.contains(preferred)) {
        m_currentServer = preferred;
    } else {
        m_currentServer = m_servers.value(0);
    }
}

void VedraDocRecorder::setFrameRateAndBitrate(int fps, int bitrate)
{
    m_windowCapture->setFrameRateAndBitrate(fps, bitrate);
}

void VedraDocRecorder::setOnlineCheck(std::function<bool()> check)
{
    // An empty function brings the machine's own check back.
    m_isOnline = check ? std::move(check) : std::function<bool()>(machineIsOnline);
}

QString VedraDocRecorder::publishUrl() const
{
    return m_currentServer.trimmed() + QLatin1Char('/') + m_streamName;
}

// The size is read when the pool needs a new buffer, not when the pool is made, so m_grabWidth and
// m_grabHeight must be up to date before acquire(). A buffer whose allocation failed is deleted
// here and reported as null.
DataBuffer *VedraDocRecorder::createBuffer(void *recorder)
{
    const auto *self = static_cast<const VedraDocRecorder *>(recorder);
    auto buffer = std::make_unique<DataBuffer>(self->m_grabWidth, self->m_grabHeight, 32);
    return buffer->allocationFailed() ? nullptr : buffer.release();
}

void VedraDocRecorder::destroyBuffer(void *, DataBuffer *buffer)
{
    delete buffer;
}

void VedraDocRecorder::start(const QString &streamName)
{
    if (m_recording || !m_target) {
        return;
    }
    m_windowCapture->init();
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_pool = std::make_unique<DataBufferPool>(this, createBuffer, destroyBuffer, PoolCapacity);
    }
    // Lets the first tick grab a picture even if the target does not paint again after the start.
    m_repainted = true;
    m_grabTimerId = startTimer(GrabIntervalMs, Qt::CoarseTimer);
    m_streamName = streamName;
    const QString url = publishUrl();
    m_windowCapture->setUrl(url);
    m_windowCapture->setImageSource(this);
    m_windowCapture->start();
    qInfo().noquote() << QStringLiteral("VedraDocRecorder::start:") + url;
    m_recording = true;
}

void VedraDocRecorder::stop()
{
    qInfo("VedraDocRecorder::stop");
    if (!m_recording) {
        return;
    }
    killTimer(m_grabTimerId);
    m_grabTimerId = -1;
    m_windowCapture->stop();
    m_windowCapture->uninit();
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // The frames have to go back while the pool still exists, since its destructor frees only
        // what was returned. An image() call after this finds an empty queue and returns false.
        releaseFramesLocked();
        m_pool.reset();
    }
    // Cleared before the signal, so a slot that calls stop() again returns early.
    m_recording = false;
    m_microphoneId.clear();
    m_speakerId.clear();
    emit signal_recordStopped(DocumentRecordMode);
}

// The caller holds m_frameLock, and m_pool must exist if frames are queued.
void VedraDocRecorder::releaseFramesLocked()
{
    for (DataBuffer *frame : qAsConst(m_frames)) {
        m_pool->release(frame);
    }
    m_frames.clear();
    // m_current needs its own release only after image() took it off the queue. Otherwise the loop
    // has already returned it, and a second release would put the same buffer into the pool twice.
    if (m_currentWaiting) {
        m_pool->release(m_current);
    }
    m_current = nullptr;
    m_currentWaiting = false;
}

bool VedraDocRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // The paint is only noted; the event goes on to the target as usual.
    if (watched == m_target && event->type() == QEvent::Paint) {
        m_repainted = true;
    }
    return DocRecorder::eventFilter(watched, event);
}

void VedraDocRecorder::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_grabTimerId) {
        grabFrame();
    }
}

void VedraDocRecorder::grabFrame()
{
    if (!m_recording || !m_repainted || !m_target) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    // Without a context the mode is 0, and the visibility test below does not apply.
    const int classMode = context ? context->classMode() : 0;
    if ((classMode == OneToManyClass || classMode == SmallClass) && !m_target->isVisible()) {
        return;
    }
    QWidget *window = m_target->window();
    QBackingStore *store = window->backingStore();
    // Only a backing store that paints into a QImage can be read; with any other paint device the
    // cast gives null and the tick is skipped.
    auto *image = store ? dynamic_cast<QImage *>(store->paintDevice()) : nullptr;
    // The window's pixels are read as packed 32-bit rows.
    if (!image || image->isNull() || image->depth() != 32 || image->bytesPerLine() != image->width() * 4 ||
        m_frameRect.isEmpty()) {
        return;
    }
    // Where the area shows in the window, however deep inside the target it
    // sits (the one-to-one core video frame lies in a frame of the board);
    // the target's own corner when there is no area.
    QPoint origin;
    if (!m_area) {
        origin = m_target->mapTo(window, QPoint(0, 0));
    } else if (m_area->window() == window) {
        origin = m_area->mapTo(window, QPoint(0, 0));
    } else {
        origin = window->mapFromGlobal(m_area->mapToGlobal(QPoint(0, 0)));
    }

    const DataBuffer windowPixels(image->bits(), image->width(), image->height(), 32);
    int width = m_frameRect.width();
    int height = m_frameRect.height();
    if (image->height() < origin.y() + height) {
        // Cuts the copy at the picture's lower edge: with the area at y 200 and 600 high in a
        // picture 703 high, 503 rows are left and 500 are copied.
        height = downToFour(image->height() - origin.y());
    }
    if (image->width() < origin.x() + width) {
        width = downToFour(image->width() - origin.x());
    }
    // An area below or right of the window's picture has nothing to copy:
    // the tick is skipped and the repaint stays pending.
    if (width <= 0 || height <= 0) {
        return;
    }

    if (width != m_grabWidth || height != m_grabHeight) {
        {
            // No frame of the old size may be filled or handed out again.
            std::lock_guard<std::mutex> lock(m_frameLock);
            // Queued frames return to the old pool first, so they are destroyed together with it
            // when the next line replaces it.
            releaseFramesLocked();
            m_pool = std::make_unique<DataBufferPool>(this, createBuffer, destroyBuffer, PoolCapacity);
        }
        qInfo().noquote() << QStringLiteral("VedraRecorder::image: cw=") + QString::number(width) +
                                 QStringLiteral(", ch=") + QString::number(height);
        qInfo().noquote() << QStringLiteral("VedraRecorder::image: x=") + QString::number(origin.x()) +
                                 QStringLiteral(", y=") + QString::number(origin.y());
        // Must be set before the acquire below, because createBuffer takes the size of new buffers
        // from here.
        m_grabWidth = width;
        m_grabHeight = height;
    }

    DataBuffer *frame = m_pool->acquire();
    if (!frame) {
        qWarning("VedraRecorder: new DataBuffer is Fail,have any memery leak?");
        return;
    }
    if (!frame->copyRegion(windowPixels, QRect(origin, QSize(width, height)))) {
        // The repaint flag is still set, so the next tick tries again.
        m_pool->release(frame);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // With three frames waiting, the new one pushes out the first. If image() last served that
        // frame and left it queued, m_current is cleared so that it does not point to a returned
        // buffer.
        if (m_frames.size() >= MaxWaitingFrames) {
            DataBuffer *oldest = m_frames.takeFirst();
            if (oldest == m_current) {
                m_current = nullptr;
            }
            m_pool->release(oldest);
        }
        m_frames.append(frame);
    }
    // Reached only once a frame is queued; every early return above leaves the repaint pending.
    m_repainted = false;
}

// Serves the oldest frame but leaves the last one queued, so the publisher gets the same picture
// again while nothing is repainted. With A and B waiting, the first call takes A off the queue,
// the second returns A to the pool and serves B, and the third serves B again.
bool VedraDocRecorder::image(void **data, int *width, int *height)
{
    if (!data || !width || !height) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_frameLock);
    if (m_frames.isEmpty()) {
        return false;
    }
    // A frame taken off the queue goes back only at the following call, so a pointer handed out
    // for it is not refilled in the meantime.
    if (m_currentWaiting) {
        m_pool->release(m_current);
        m_currentWaiting = false;
    }
    m_current = m_frames.first();
    if (m_frames.size() > 1) {
        m_frames.removeFirst();
        m_currentWaiting = true;
    }
    // A null *data receives a pointer to the frame's own memory. A caller's buffer is filled only
    // if its size matches exactly; otherwise the real size is reported with false.
    if (!*data) {
        *data = m_current->data();
    } else if (m_current->width() == *width && m_current->height() == *height) {
        // The dimensions were compared just before, and the copy runs under the lock, so grabFrame
        // cannot recycle the frame meanwhile.
        std::memcpy(*data, m_current->data(), size_t(m_current->length()));
    } else {
        *width = m_current->width();
        *height = m_current->height();
        return false;
    }
    *width = m_current->width();
    *height = m_current->height();
    return true;
}

void VedraDocRecorder::onRecordStarted()
{
    if (m_recording) {
        emit signal_recordStarted(DocumentRecordMode);
    }
}

// Passes the news on but leaves m_recording set; only stop() clears it and ends the grab timer.
void VedraDocRecorder::onRecordStopped()
{
    qInfo("VedraDocRecorder::onRecordStopped");
    if (m_recording) {
        emit signal_recordStopped(DocumentRecordMode);
    }
}

void VedraDocRecorder::onRecordMediaObjectFailed()
{
    if (!m_recording) {
        return;
    }
    // Listeners hear that recording stopped before they get the error and its text.
    onRecordStopped();
    emit signal_recordError(
        2, UiResourceManager::instance()->getString(QStringLiteral("vm_failedToOpenMicrophoneOrSpeaker")));
}

void VedraDocRecorder::onRecordNetworkResumed()
{
    if (m_recording) {
        emit signal_recordStarted(DocumentRecordMode);
    }
}

// Reports the stop, then tries again, on the next server if there are several. With servers A and
// B, a failure on A moves to B without an error; a failure on B reports code 1 and goes round to
// A. A single server is also the last one, so each failure while online reports the error and
// retries it.
void VedraDocRecorder::onRecordNetworkError()
{
    if (!m_recording) {
        return;
    }
    qInfo("VedraDocRecorder::onRecordNetworkError:stop record");
    emit signal_recordStopped(DocumentRecordMode);
    // While the machine is offline another server would not help, so neither the server nor the
    // capture is touched.
    if (!m_isOnline()) {
        return;
    }
    if (!m_servers.isEmpty() && m_currentServer == m_servers.last()) {
        emit signal_recordError(
            1, UiResourceManager::instance()->getString(QStringLiteral("obs_failedToConnectRTMPServer")));
    }
    if (m_servers.size() >= 2) {
        changeRecordServerUrl();
    }
    // The capture is restarted without uninit(), and the new address is set between stop and
    // start. The grab timer and the queue carry on.
    m_windowCapture->stop();
    m_windowCapture->setUrl(publishUrl());
    m_windowCapture->start();
}

void VedraDocRecorder::changeRecordServerUrl()
{
    // The list must not be empty, which the caller's size check ensures. With two servers, index 1
    // leads to (1 + 1) % 2, which is 0.
    const int next = (m_servers.indexOf(m_currentServer) + 1) % m_servers.size();
    m_currentServer = m_servers.at(next);
    emit signal_recordSeverChanged(m_currentServer);
    qInfo().noquote() << QStringLiteral("VedraDocRecorder::changeRecordServerUrl:") + m_currentServer;
}
