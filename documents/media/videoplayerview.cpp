#include "documents/media/videoplayerview.h"

#include "documents/media/changemediaplayerpopupview.h"
#include "stream/mediaplayer.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

constexpr double AspectWidth = 16.0;
constexpr double AspectHeight = 9.0;
constexpr int MinimumWidth = 368;
constexpr int MinimumHeight = int(MinimumWidth / AspectWidth * AspectHeight); // 207
constexpr int Border = 5;

} // namespace

VideoPlayerView::HitArea VideoPlayerView::hitTest(const QPoint &pos, const QSize &size, bool onChild)
{
    if (onChild) {
        return HitDefault;
    }
    HitArea area = HitCaption;
    if (pos.x() > size.width() - Border) {
        area = HitRight;
    }
    if (pos.y() > size.height() - Border) {
        area = HitBottom;
    }
    if (pos.y() > 0 && pos.y() < Border) {
        area = HitTop;
    }
    if (pos.x() > 0 && pos.x() < Border) {
        area = HitLeft;
    }
    return area;
}

QRect VideoPlayerView::constrainSizing(HitArea edge, const QPoint &cursor, const QRect &current, const QRect &bounds)
{
    // Edges as coordinates of the lines, not of the last pixels.
    const int bLeft = bounds.left();
    const int bTop = bounds.top();
    const int bRight = bounds.left() + bounds.width();
    const int bBottom = bounds.top() + bounds.height();
    int left = current.left();
    int top = current.top();
    int right = current.left() + current.width();
    int bottom = current.top() + current.height();
    switch (edge) {
    case HitLeft:
        left = right - cursor.x() <= MinimumWidth ? right - MinimumWidth : cursor.x();
        left = qMax(left, bLeft);
        top = bottom - int((right - left) / AspectWidth * AspectHeight);
        if (top < bTop) {
            top = current.top();
            left = current.left();
        }
        break;
    case HitRight:
        right = cursor.x() - left <= MinimumWidth ? left + MinimumWidth : cursor.x();
        right = qMin(right, bRight);
        bottom = top + int((right - left) / AspectWidth * AspectHeight);
        if (bottom > bBottom) {
            bottom = bBottom;
            right = left + int((bottom - top) / AspectHeight * AspectWidth);
        }
        break;
    case HitTop:
        top = bottom - cursor.y() <= MinimumHeight ? bottom - MinimumHeight : cursor.y();
        top = qMax(top, bTop);
        left = right - int((bottom - top) / AspectHeight * AspectWidth);
        if (left < bLeft) {
            top = current.top();
            left = current.left();
        }
        break;
    case HitBottom:
        bottom = cursor.y() - top <= MinimumHeight ? top + MinimumHeight : cursor.y();
        bottom = qMin(bottom, bBottom);
        right = left + int((bottom - top) / AspectHeight * AspectWidth);
        if (right > bRight) {
            right = bRight;
            bottom = top + int((right - left) / AspectWidth * AspectHeight);
        }
        break;
    default:
        return current;
    }
    return QRect(left, top, right - left, bottom - top);
}

QRect VideoPlayerView::fullScreenGeometry(const QSize &container)
{
    const int height = container.height();
    int w = int(height * AspectWidth / AspectHeight);
    int h = height;
    if (container.width() < w) {
        w = container.width();
        h = int(container.width() * AspectHeight / AspectWidth);
    }
    return QRect((container.width() - w) / 2, (container.height() - h) / 2, w, h);
}

VideoPlayerView::VideoPlayerView(QWidget *parent, bool master)
    : AVPlayerBaseView(parent, master)
{}

VideoPlayerView::~VideoPlayerView() = default;

void VideoPlayerView::setupView()
{
    if (!isLargeClassWithoutMix()) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    installEventFilter(this);
    setStyleSheet(QStringLiteral("VideoPlayerView {background-color:#000000;} QLabel {color:#ffffff;}"));
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    auto *topBar = new QFrame(this);
    topBar->setFixedHeight(24);
    auto *top = new QHBoxLayout(topBar);
    top->setContentsMargins(10, 0, 10, 0);
    m_titleLabel = new QLabel(topBar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    top->addWidget(m_titleLabel, 1);
    // The large class plays through the Zego core only, unless a backup
    // mixed stream lets its members switch.
    if (!isLargeClassWithoutMix()) {
        m_changeCoreButton =
            createButton(QStringLiteral("changeCorePlayerButton"), QSize(13, 13),
                         QStringLiteral("icon_video_change_engine"), QStringLiteral("icon_video_change_engine_hover"));
        m_changeCoreButton->setParent(topBar);
        connect(m_changeCoreButton, &QPushButton::clicked, this, &AVPlayerBaseView::onChangeCorePlayerByUser);
        top->addWidget(m_changeCoreButton);
        top->addSpacing(20);
        m_changeCorePopup = new ChangeMediaPlayerPopupView(this);
        connect(m_changeCorePopup, &ChangeMediaPlayerPopupView::signal_changeMediaPlayer, this,
                &AVPlayerBaseView::onChangeCorePlayerByUser);
        UiResourceManager *strings = UiResourceManager::instance();
        if (strings) {
            m_changeCorePopup->setLabelText(strings->getString(QStringLiteral("videoPlayerLabelText")));
            m_changeCorePopup->setLinkText(strings->getString(QStringLiteral("videoPlayerLinkText")));
        }
        m_changeCorePopup->setShowInterval(5000);
        m_changeCorePopup->setup();
    }
    if (isMaster()) {
        m_minimizeButton =
            createButton(QStringLiteral("minimizeVideoButton"), QSize(13, 13), QStringLiteral("icon_qy_audio_minimize"),
                         QStringLiteral("icon_qy_audio_minimize_hover"));
        connect(m_minimizeButton, &QPushButton::clicked, this, &AVPlayerBaseView::minimize);
        top->addWidget(m_minimizeButton);
    } else {
        m_refreshButton =
            createButton(QStringLiteral("refreshAudioButton"), QSize(13, 13), QStringLiteral("icon_qy_audio_refresh"),
                         QStringLiteral("icon_qy_audio_refresh_hover"));
        connect(m_refreshButton, &QPushButton::clicked, this, &AVPlayerBaseView::refresh);
        top->addWidget(m_refreshButton);
    }
    mainLayout->addWidget(topBar);

    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("contentWindow"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content->installEventFilter(this);
    m_contentWindow = content;
    mainLayout->addWidget(content, 1);
    setupHint(content);
    auto *hintLayout = new QHBoxLayout(m_hintFrame);
    hintLayout->addStretch(1);
    hintLayout->addWidget(m_hintLabel);
    hintLayout->addWidget(m_hintActionButton);
    hintLayout->addStretch(1);

    auto *controlBar = new QFrame(this);
    controlBar->setFixedHeight(24);
    auto *controls = new QHBoxLayout(controlBar);
    controls->setContentsMargins(10, 0, 10, 0);
    m_playButton = createButton(QStringLiteral("qyTogglePlayButton"), QSize(13, 13),
                                QStringLiteral("icon_qy_audio_play"), QStringLiteral("icon_qy_audio_play_hover"));
    m_playButton->setEnabled(isMaster());
    if (isMaster()) {
        connect(m_playButton, &QPushButton::clicked, this, &AVPlayerBaseView::togglePlay);
    }
    controls->addWidget(m_playButton);
    m_slider = new QSlider(Qt::Horizontal, controlBar);
    m_slider->setEnabled(isMaster());
    if (isMaster()) {
        connect(m_slider, &QSlider::sliderReleased, this, [this] { seek(m_slider->value()); });
    }
    controls->addWidget(m_slider, 1);
    m_positionLabel = new QLabel(QStringLiteral("00:00"), controlBar);
    m_durationLabel = new QLabel(QStringLiteral("00:00"), controlBar);
    controls->addWidget(m_positionLabel);
    controls->addWidget(new QLabel(QStringLiteral("/"), controlBar));
    controls->addWidget(m_durationLabel);
    mainLayout->addWidget(controlBar);
    resize(640, 360);
}

void VideoPlayerView::setFullScreen(bool fullScreen)
{
    if (fullScreen != m_fullScreen) {
        toggleFullScreen();
    }
}

void VideoPlayerView::toggleFullScreen()
{
    if (!m_container) {
        return;
    }
    qInfo().noquote() << "VideoPlayerView::toggleFullScreen: " << m_fullScreen;
    if (m_fullScreen) {
        resize(m_normalSize);
        move(m_normalPosition);
        m_fullScreen = false;
    } else {
        m_normalPosition = pos();
        m_normalSize = size();
        const QRect area = fullScreenGeometry(m_container->size());
        qInfo().noquote() << "VideoPlayerView::setFullScreenGeometry: " << area;
        resize(area.size());
        move(m_container->mapToGlobal(area.topLeft()));
        m_fullScreen = true;
    }
    notifyGeometry();
}

void VideoPlayerView::notifyGeometry()
{
    emit signal_geometryUpdated(m_fullScreen, geometry());
}

bool VideoPlayerView::eventFilter(QObject *watched, QEvent *event)
{
    // Keys reach the floating window only; playback of the other view follows
    // the class.
    if (isMaster() && (watched == this || watched == m_contentWindow) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && m_fullScreen) {
            toggleFullScreen();
        } else if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
            emit signal_requestProgress();
        }
    }
    return AVPlayerBaseView::eventFilter(watched, event);
}

void VideoPlayerView::attachCanvas()
{
    if (MediaPlayer *player = corePlayer(); player && m_contentWindow) {
        player->setCanvas(m_contentWindow);
    }
}

void VideoPlayerView::updatePlayButton()
{
    const bool playing = isPlaying();
    const QString icon = playing ? QStringLiteral("icon_qy_audio_pause") : QStringLiteral("icon_qy_audio_play");
    setButtonStyle(m_playButton, icon, icon + QStringLiteral("_hover"));
}

void VideoPlayerView::onVideoDataOutput(const char *data, int width, int height, int format)
{
    WindowSnapShotProvider *provider = snapshotProvider();
    if (provider && format == 4) {
        provider->pushVideoFrame(data, width, height);
    }
}
