#include "tools/rewards/classrewardplayer.h"

#include "model/usermanager.h"
#include "preview/actorspreviewframe.h"
#include "preview/floatpreviewframe.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/previewframe.h"
#include "tools/rewards/previewrewardplayer.h"
#include "widgets/animationbutton.h"
#include "widgets/classboardview.h"
#include "widgets/mainwindowbase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPainter>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The counts that have an animation over the tiles.
constexpr int MinimumCount = 1;
constexpr int MaximumCount = 5;

} // namespace

ClassRewardPlayer::ClassRewardPlayer(const QString &animationFile, QWidget *parent)
    : QFrame(parent)
    , m_animationFile(animationFile)
{
    setup();
}

ClassRewardPlayer::~ClassRewardPlayer() = default;

void ClassRewardPlayer::setup()
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    // A separate frameless window owned by the main window, over all of it.
    // It only shows: a click goes through it to what lies beneath, so that a
    // question open as the reward begins takes its answer rather than the
    // overlay swallowing it.
    setWindowFlags(Qt::CoverWindow | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    loadFrames();
    m_frameIndex = 0;
}

void ClassRewardPlayer::loadFrames()
{
    QFile file(m_animationFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "[ERROR]: PNGA file open failed";
        return;
    }
    // Stored as read: each tick decodes the frame it shows (a frame that does
    // not decode shows as an empty pixmap).
    AnimationButton::readPngaFrames(&file, &m_frameInterval, &m_frames);
}

void ClassRewardPlayer::playRewards(const QList<QString> &targetUserIds, int count)
{
    // The count comes from the room: one without an animation would hold the
    // queue, since the next reward waits for the end of a count's animation.
    if (count < MinimumCount || count > MaximumCount) {
        qInfo().noquote() << QStringLiteral("ClassRewardPlayer::playRewards:refused the count %1").arg(count);
        return;
    }
    m_targetQueue.enqueue(targetUserIds);
    m_countQueue.enqueue(count);
    if (QWidget *host = parentWidget()) {
        move(host->x(), host->y());
        setFixedSize(host->size());
    }
    playNext();
}

void ClassRewardPlayer::playNext()
{
    if (m_targetQueue.isEmpty() || m_countQueue.isEmpty()) {
        onPlayFinished();
        return;
    }
    if (m_frameTimerId != 0) {
        return;
    }
    // A damaged file's zero interval must not spin the loop.
    m_frameTimerId = startTimer(qMax(1, m_frameInterval), Qt::CoarseTimer);
    m_frameIndex = 0;
    playRewardSound();
    if (!parentMinimized()) {
        show();
        raise();
    }
}

bool ClassRewardPlayer::parentMinimized() const
{
    const QWidget *host = parentWidget();
    return host && host->isMinimized();
}

void ClassRewardPlayer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_frameTimerId || m_frameTimerId == 0) {
        QFrame::timerEvent(event);
        return;
    }
    showNextFrame();
}

void ClassRewardPlayer::showNextFrame()
{
    // A main window restored from minimized gets the overlay back.
    if (!parentMinimized() && isHidden()) {
        show();
        raise();
    }
    if (m_frameIndex < m_frames.size()) {
        // Only the frame's place changes: the dimmed rest of the overlay
        // stays as painted.
        const QRect previous = currentFrameRect();
        AnimationButton::decodePngaFrame(m_frames.at(m_frameIndex), &m_currentFrame);
        update(QRegion(previous) | currentFrameRect());
        ++m_frameIndex;
        return;
    }
    playRewardNumbers();
    onPlayFinished();
}

void ClassRewardPlayer::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 200));
        if (!m_currentFrame.isNull()) {
            painter.drawImage(currentFrameRect().topLeft(), m_currentFrame);
        }
    }
    QFrame::paintEvent(event);
}

QRect ClassRewardPlayer::currentFrameRect() const
{
    if (m_currentFrame.isNull()) {
        return QRect();
    }
    return QRect((width() - m_currentFrame.width()) / 2, (height() - m_currentFrame.height()) / 2,
                 m_currentFrame.width(), m_currentFrame.height());
}

void ClassRewardPlayer::onPlayFinished()
{
    m_frameIndex = 0;
    m_currentFrame = QImage();
    if (m_frameTimerId != 0) {
        killTimer(m_frameTimerId);
        m_frameTimerId = 0;
    }
    update();
    hide();
    // The hidden overlay's window keeps a picture buffer of the main
    // window's size (8 MB on a full-HD screen): it is made again when the
    // next reward shows the overlay.
    if (testAttribute(Qt::WA_WState_Created)) {
        destroy();
    }
    releaseFreedMemory();
}

void ClassRewardPlayer::playRewardNumbers()
{
    const MainWindowBase *window = MainWindowBase::instance();
    const ClassBoardView *board = window ? window->classBoardView() : nullptr;
    auto *previews = board ? qobject_cast<ActorsPreviewFrame *>(board->actorsArea()) : nullptr;
    if (!previews) {
        // The reward stays at the head of the queue for the next call.
        return;
    }
    const QList<QString> targets = m_targetQueue.dequeue();
    const int count = m_countQueue.dequeue();
    bool flying = false;
    for (const QString &userId : targets) {
        flying = playRewardNumberForUser(previews, board, userId, count) || flying;
    }
    if (!flying) {
        // No rewarded student has a video to fly over: the next reward must
        // not wait for a count's end. After this reward's own end, which
        // runs next.
        QTimer::singleShot(0, this, &ClassRewardPlayer::playNext);
    }
}

bool ClassRewardPlayer::playRewardNumberForUser(ActorsPreviewFrame *previews, const ClassBoardView *board,
                                                const QString &userId, int count)
{
    if (!UserManager::instance()->getUserState(userId)) {
        return false;
    }
    QWidget *target = nullptr;
    if (FloatPreviewFrame *floating = previews->findFloatPreviewFrame(userId)) {
        target = floating->previewFrame();
    }
    if (!target) {
        target = board->mainPreviewOfUser(userId);
    }
    if (!target) {
        target = previews->activePreviewFrame(userId);
    }
    if (!target) {
        return false;
    }
    auto *number = new PreviewRewardPlayer(target);
    connect(number, &PreviewRewardPlayer::signal_finished, this, &ClassRewardPlayer::onPlayRewardNumberMovieFinished);
    number->play(count);
    return true;
}

void ClassRewardPlayer::onPlayRewardNumberMovieFinished()
{
    playNext();
}

void ClassRewardPlayer::playRewardSound()
{
    if (!m_soundPlayer) {
        m_soundPlayer = new QMediaPlayer(this);
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/class_reward_sound.mp3");
        if (!QFileInfo::exists(path)) {
            // Logged once: the player stays without media from now on.
            qDebug().noquote() << "diamond mp3 file path:" << path;
            return;
        }
        m_soundPlayer->setMedia(QUrl::fromLocalFile(path));
        m_soundPlayer->setVolume(80);
        // A played sound keeps its decoding pipeline (several MB) until its
        // player goes: it goes once the sound is over, and the next reward
        // makes a new one.
        connect(m_soundPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
                releaseSoundPlayer();
            }
        });
    }
    m_soundPlayer->stop();
    m_soundPlayer->play();
}

void ClassRewardPlayer::releaseSoundPlayer()
{
    if (!m_soundPlayer) {
        return;
    }
    m_soundPlayer->disconnect(this);
    m_soundPlayer->deleteLater();
    m_soundPlayer = nullptr;
    QTimer::singleShot(0, this, &ClassRewardPlayer::releaseFreedMemory);
}

void ClassRewardPlayer::releaseFreedMemory()
{
#ifdef __GLIBC__
    // glibc keeps freed blocks of its heaps for reuse, those of the threads'
    // arenas as well: a celebration's megabytes stay resident unless they are
    // handed back.
    malloc_trim(0);
#endif
}
