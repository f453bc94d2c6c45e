/*
 * Plays a lesson's replay through libvlc and paints the decoded frames in the widget itself,
 * trying the urls in order until one delivers a picture. The GUI thread drives it: replay calls
 * playIndex, and an error before the first frame calls playIndex again with the next index.
 * libvlc's threads fill m_decoding, copy it to m_frame under m_frameMutex and post queued calls to
 * the GUI thread. A posted call carries the generation of its url, so that one from an earlier url
 * can be told apart. Play positions are kept per lesson outside the window, for a later replay to
 * resume at.
 */
#include "recording/replayer.h"

#include "model/classentry.h"
#include "model/clientcontext.h"

#include <vlc/vlc.h>

#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QtDebug>

CPlayPosRecorder &CPlayPosRecorder::instance()
{
    static CPlayPosRecorder recorder;
    return recorder;
}

// An empty id is ignored and a negative time is stored as 0: libvlc reports -1 as the time when it
// has no media, and that becomes a start from the beginning.
void CPlayPosRecorder::setPosition(const QString &lessonId, qint64 ms)
{
    if (!lessonId.isEmpty()) {
        m_positions.insert(lessonId, qMax<qint64>(0, ms));
    }
}

qint64 CPlayPosRecorder::position(const QString &lessonId) const
{
    return m_positions.value(lessonId, 0);
}

namespace ReplayerSpace {

namespace {

// Frames are decoded into 32-bit RGB at most this large on either side.
const unsigned MaxFrameSide = 4096;

} // namespace

Replayer::Replayer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("replayer"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    const char *const arguments[] = {"--no-xlib", "--quiet", "--no-video-title-show", "--no-stats"};
    m_vlc = libvlc_new(int(sizeof(arguments) / sizeof(arguments[0])), arguments);
    if (!m_vlc) {
        qWarning() << "Replayer::Replayer: libvlc did not start";
    }
}

Replayer::~Replayer()
{
    stopPlayer();
    if (m_vlc) {
        libvlc_release(m_vlc);
    }
}

void Replayer::replay(const QString &lessonId, const QStringList &urls)
{
    qInfo().noquote() << "Replayer::replay:" + lessonId << urls.size();
    if (m_player && lessonId == m_lessonId && urls == m_urls) {
        return;
    }
    // The old player stops before the frame is cleared, or its decoder threads could put a picture
    // back afterwards. It must stop outside m_frameMutex: stopping waits for threads whose
    // callbacks take that mutex.
    stopPlayer();
    m_lessonId = lessonId;
    m_urls = urls;
    m_loadedSent = false;
    {
        QMutexLocker lock(&m_frameMutex);
        m_frame = QImage();
    }
    update();
    playIndex(0);
}

void Replayer::playbackChannelChanged(const QStringList &urls)
{
    replay(m_lessonId, urls);
}

QString Replayer::currentUrl() const
{
    return m_player && m_index >= 0 && m_index < m_urls.size() ? m_urls.at(m_index) : QString();
}

bool Replayer::hasFrame() const
{
    QMutexLocker lock(&m_frameMutex);
    return !m_frame.isNull();
}

void Replayer::refit()
{
    update();
}

void Replayer::savePlayPosition()
{
    if (m_player) {
        CPlayPosRecorder::instance().setPosition(m_lessonId, libvlc_media_player_get_time(m_player));
    }
}

// With two urls that both fail, the index goes from 0 to 1 to 2; 2 is past the end, so
// reportNoVideo runs. An empty list or a missing libvlc instance gets there at once.
void Replayer::playIndex(int index)
{
    stopPlayer();
    m_index = index;
    if (!m_vlc || index < 0 || index >= m_urls.size()) {
        reportNoVideo();
        return;
    }
    const QByteArray location = m_urls.at(index).toUtf8();
    libvlc_media_t *media = libvlc_media_new_location(m_vlc, location.constData());
    if (!media) {
        onPlayError(m_generation);
        return;
    }
    m_player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    if (!m_player) {
        reportNoVideo();
        return;
    }
    // Done before play, while the new player has no decoder thread yet. m_frameGeneration is the
    // copy the callbacks read under the mutex; m_generation itself belongs to the GUI thread.
    ++m_generation;
    {
        QMutexLocker lock(&m_frameMutex);
        m_frameGeneration = m_generation;
    }
    libvlc_video_set_callbacks(m_player, &Replayer::lockCallback, &Replayer::unlockCallback, &Replayer::displayCallback,
                               this);
    libvlc_video_set_format_callbacks(m_player, &Replayer::formatCallback, nullptr);
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(m_player);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &Replayer::eventCallback, this);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &Replayer::eventCallback, this);
    const qint64 resumeAt = CPlayPosRecorder::instance().position(m_lessonId);
    if (libvlc_media_player_play(m_player) != 0) {
        onPlayError(m_generation);
        return;
    }
    if (resumeAt > 0) {
        libvlc_media_player_set_time(m_player, resumeAt);
    }
}

void Replayer::stopPlayer()
{
    if (!m_player) {
        return;
    }
    libvlc_media_player_t *player = m_player;
    m_player = nullptr;
    // Stopping joins the decoder threads: no callback runs after it.
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
}

void Replayer::reportNoVideo()
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (entry && entry->lessonId() != m_lessonId) {
        entry = nullptr;
    }
    qInfo().noquote() << "Replayer::noReplayVideo:" + m_lessonId;
    emit signal_noReplayVideo(entry);
}

void Replayer::onFrameReady(int generation)
{
    if (generation != m_generation || !m_player) {
        return;
    }
    update();
    if (!m_loadedSent) {
        m_loadedSent = true;
        emit signal_loaded(m_lessonId);
    }
}

// Reached queued from libvlc's events and directly from playIndex when a url cannot be opened or
// started. An end reached before any frame counts as a failure too and moves on to the next url.
void Replayer::onPlayError(int generation)
{
    if (generation != m_generation) {
        return;
    }
    // An ended replay that drew frames is a finished one, not a failure.
    if (m_loadedSent) {
        return;
    }
    qInfo().noquote() << "Replayer::onPlayError:" + m_urls.value(m_index);
    playIndex(m_index + 1);
}

void Replayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QMutexLocker lock(&m_frameMutex);
    if (m_frame.isNull()) {
        return;
    }
    const QRect area = rect().marginsRemoved(m_margins);
    // The frame keeps its shape and is centred: a 1920x1080 frame in an 800x600 area becomes
    // 800x450, with 75 pixels left free above and below.
    const QSize fitted = m_frame.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.topLeft()
                           + QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                       fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

void Replayer::setLayoutMargins(int left, int top, int right, int bottom)
{
    m_margins = QMargins(left, top, right, bottom);
    update();
}

void Replayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refit();
}

unsigned Replayer::formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
                                  unsigned *lines)
{
    auto *self = static_cast<Replayer *>(*opaque);
    *width = qMin(*width, MaxFrameSide);
    *height = qMin(*height, MaxFrameSide);
    if (*width == 0 || *height == 0) {
        return 0;
    }
    // RV32 takes four bytes per pixel, as Format_RGB32 does, so libvlc can write straight into the
    // image. The code is four characters without a terminator. The pitch comes from the image,
    // whose lines Qt may pad.
    memcpy(chroma, "RV32", 4);
    QMutexLocker lock(&self->m_frameMutex);
    self->m_decoding = QImage(int(*width), int(*height), QImage::Format_RGB32);
    *pitches = unsigned(self->m_decoding.bytesPerLine());
    *lines = *height;
    return 1;
}

void *Replayer::lockCallback(void *opaque, void **planes)
{
    auto *self = static_cast<Replayer *>(opaque);
    // Stays locked until unlockCallback, so that m_decoding is neither replaced nor copied while
    // libvlc writes into it. Both callbacks must therefore remain a pair.
    self->m_frameMutex.lock();
    planes[0] = self->m_decoding.bits();
    return nullptr;
}

void Replayer::unlockCallback(void *opaque, void *, void *const *)
{
    static_cast<Replayer *>(opaque)->m_frameMutex.unlock();
}

void Replayer::displayCallback(void *opaque, void *)
{
    auto *self = static_cast<Replayer *>(opaque);
    int generation = 0;
    {
        QMutexLocker lock(&self->m_frameMutex);
        // A deep copy, because libvlc writes the next frame into the same m_decoding buffer while
        // the window may still paint this one.
        self->m_frame = self->m_decoding.copy();
        generation = self->m_frameGeneration;
    }
    QMetaObject::invokeMethod(
        self, [self, generation] { self->onFrameReady(generation); }, Qt::QueuedConnection);
}

void Replayer::eventCallback(const libvlc_event_t *event, void *opaque)
{
    auto *self = static_cast<Replayer *>(opaque);
    int generation = 0;
    {
        QMutexLocker lock(&self->m_frameMutex);
        generation = self->m_frameGeneration;
    }
    if (event->type == libvlc_MediaPlayerEncounteredError || event->type == libvlc_MediaPlayerEndReached) {
        // Queued, because onPlayError may stop and release the player, which libvlc does not allow
        // from inside its own event callback.
        QMetaObject::invokeMethod(
            self, [self, generation] { self->onPlayError(generation); }, Qt::QueuedConnection);
    }
}

} // namespace ReplayerSpace
