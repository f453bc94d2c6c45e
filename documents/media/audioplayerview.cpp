/*
 * Builds and runs the small audio panel on top of the playing logic in AVPlayerBaseView.
 * setupView() has to run before the view is used: it loads the background, then makes the top bar,
 * the control bar and the hint overlay, and stores their widgets in members through which the base
 * class later updates them. The master flag decides the wiring: a master view can be dragged,
 * played and sought, while a follower gets disabled controls and a refresh button. loaded(),
 * showHint() and onRetry() let the base class act first and then adjust the panel.
 */
#include "documents/media/audioplayerview.h"

#include "documents/media/changemediaplayerpopupview.h"
#include "foundation/fileutils.h"
#include "widgets/ninepatch.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// No widgets are made here. The owner calls setupView() on the finished object, as
// AVDocItem::ensurePlayerView() and AVDocAdapter::setPlayerView() do.
AudioPlayerView::AudioPlayerView(QWidget *parent, bool master)
    : AVPlayerBaseView(parent, master)
{}

// Defined here because the header only forward declares NinePatch, and the unique_ptr member needs
// the complete type to delete it.
AudioPlayerView::~AudioPlayerView() = default;

void AudioPlayerView::setupView()
{
    // With these flags the panel is a frameless window of its own; without them it stays a child
    // widget inside its parent. moveWithinContainer() tests the same window flag to choose between
    // global and parent coordinates.
    if (!isLargeClassWithoutMix()) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    setAttribute(Qt::WA_TranslucentBackground);
    // The view filters its own events, because the base eventFilter() handles close, activation,
    // move and resize only when the watched object is the view itself.
    installEventFilter(this);
    m_background = QImage(QStringLiteral(":/bkg/qy_images/bg_qy_audio_background.png"));
    if (!m_background.isNull()) {
        // NinePatch throws its exception as a pointer, so the handler has to delete it. After a
        // throw m_backgroundPainter stays null and paintEvent() draws nothing. The painter is
        // given the address of m_background, which the class declares first and therefore destroys
        // last.
        try {
            m_backgroundPainter = std::make_unique<NinePatch>(&m_background);
        } catch (NinePatchException *error) {
            qDebug().noquote() << "AudioPlayerView::setupUi:" << error->what();
            delete error;
        }
    }
    auto *mainLayout = new QVBoxLayout(this);
    // The panel keeps its designed size even where a font makes the bars wider.
    mainLayout->setSizeConstraint(QLayout::SetNoConstraint);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    auto *content = new QFrame(this);
    content->setObjectName(QStringLiteral("contentWindow"));
    content->setAttribute(Qt::WA_TranslucentBackground, false);
    content->setStyleSheet(QStringLiteral("background-color:transparent;"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_contentWindow = content;
    mainLayout->addWidget(content);
    // This frame covers the whole view, so mouse and key events arrive here; eventFilter() picks
    // the drag and the Ctrl+Q key out of them.
    content->installEventFilter(this);

    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The fixed parts add up to the panel height: 10 + 20 + 20 + 10 = 60, so at the size set below
    // the stretch between the bars gets no room.
    contentLayout->addSpacing(10);
    contentLayout->addWidget(createTopBar());
    contentLayout->addStretch(1);
    contentLayout->addWidget(createControlBar());
    contentLayout->addSpacing(10);
    // The hint lies over the content and is not part of its layout, so resizeEvent() has to place
    // it. It is made before resize() so that the frame exists when that event arrives.
    setupHint(content);
    resize(353, 60);
    setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/audio_player.qss")));
}

QWidget *AudioPlayerView::createTopBar()
{
    auto *bar = new QFrame(m_contentWindow);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(20);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    m_titleLabel = new QLabel(bar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // The document's name, as the teacher or the document service gave it.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The fixed width keeps a long name from pushing the time labels aside; setTitle() puts an
    // elided text into the label.
    m_titleLabel->setFixedWidth(190);
    layout->addWidget(m_titleLabel);
    layout->addStretch(1);
    m_positionLabel = new QLabel(QStringLiteral("00:00"), bar);
    m_positionLabel->setObjectName(QStringLiteral("positionLabel"));
    auto *separator = new QLabel(QStringLiteral("/"), bar);
    m_durationLabel = new QLabel(QStringLiteral("00:00"), bar);
    m_durationLabel->setObjectName(QStringLiteral("durationLabel"));
    for (QLabel *label : {m_positionLabel, separator, m_durationLabel}) {
        label->setStyleSheet(QStringLiteral("background-color:transparent;"));
        layout->addWidget(label);
    }
    layout->addSpacing(10);
    // When isLargeClassWithoutMix() holds, createPlayer() uses one fixed engine whatever name it
    // is asked for, so there is nothing to switch to and the button and popup are left out. The
    // base class tests the popup pointer before it uses it.
    if (!isLargeClassWithoutMix()) {
        m_changeCoreButton = createButton(QStringLiteral("changeCorePlayerButton"), QSize(13, 13),
                                          QStringLiteral("icon_audio_change_engine"),
                                          QStringLiteral("icon_audio_change_engine_hover"));
        // createButton() makes the view the parent; the button has to live in the bar that lays it
        // out.
        m_changeCoreButton->setParent(bar);
        connect(m_changeCoreButton, &QPushButton::clicked, this, &AVPlayerBaseView::onChangeCorePlayerByUser);
        layout->addWidget(m_changeCoreButton);
        layout->addSpacing(20);
        m_changeCorePopup = new ChangeMediaPlayerPopupView(this);
        connect(m_changeCorePopup, &ChangeMediaPlayerPopupView::signal_changeMediaPlayer, this,
                &AVPlayerBaseView::onChangeCorePlayerByUser);
        m_changeCorePopup->setLabelText(uiText(QStringLiteral("audioPlayerLabelText")));
        m_changeCorePopup->setLinkText(uiText(QStringLiteral("audioPlayerLinkText")));
        m_changeCorePopup->setShowInterval(5000);
        m_changeCorePopup->setup();
    }
    // Minimising hides the view and emits signal_hidden, on which AVDocItem removes the document
    // for the class. A follower must not do that, so it gets a refresh button that asks for the
    // teacher's state again.
    if (isMaster()) {
        m_minimizeButton = createButton(QStringLiteral("minimizeVideoButton"), QSize(13, 13),
                                        QStringLiteral("icon_qy_audio_minimize"),
                                        QStringLiteral("icon_qy_audio_minimize_hover"));
        m_minimizeButton->setParent(bar);
        connect(m_minimizeButton, &QPushButton::clicked, this, &AVPlayerBaseView::minimize);
        layout->addWidget(m_minimizeButton);
    } else {
        m_refreshButton = createButton(QStringLiteral("refreshAudioButton"), QSize(13, 13),
                                       QStringLiteral("icon_qy_audio_refresh"),
                                       QStringLiteral("icon_qy_audio_refresh_hover"));
        m_refreshButton->setParent(bar);
        connect(m_refreshButton, &QPushButton::clicked, this, &AVPlayerBaseView::refresh);
        layout->addWidget(m_refreshButton);
    }
    return bar;
}

QWidget *AudioPlayerView::createControlBar()
{
    auto *bar = new QFrame(m_contentWindow);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(20);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 0, 20, 0);
    m_playButton = createButton(QStringLiteral("qyTogglePlayButton"), QSize(13, 13),
                                QStringLiteral("icon_qy_audio_play"), QStringLiteral("icon_qy_audio_play_hover"));
    m_playButton->setParent(bar);
    if (isMaster()) {
        connect(m_playButton, &QPushButton::clicked, this, &AVPlayerBaseView::togglePlay);
    } else {
        // A follower's button only mirrors the teacher's state: it has no click connection, and
        // the same icon serves as normal and hover image so that it does not react to the mouse.
        setButtonStyle(m_playButton, QStringLiteral("icon_qy_audio_play_disabled"),
                       QStringLiteral("icon_qy_audio_play_disabled"));
        m_playButton->setEnabled(false);
    }
    layout->addWidget(m_playButton);
    layout->addSpacing(5);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("audioPlayerSlider"));
    m_slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_slider->setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/audio_player_slider.qss")));
    m_slider->setValue(0);
    // The slider counts in seconds, as durationChanged() sets its maximum in seconds. A click
    // beside the handle makes QSlider move by one page, here one second; the jump to the clicked
    // point comes from filterSliderEvent() on release.
    m_slider->setPageStep(1);
    if (isMaster()) {
        // Seeking depends on this filter, so a follower, whose slider is disabled, goes without
        // it.
        m_slider->installEventFilter(this);
    } else {
        m_slider->setEnabled(false);
    }
    layout->addWidget(m_slider);
    return bar;
}

QFrame *AudioPlayerView::setupHint(QWidget *parent)
{
    // The base class creates the frame, label and button without a layout, so it has to run before
    // they can be arranged here.
    QFrame *frame = AVPlayerBaseView::setupHint(parent);
    frame->setStyleSheet(QStringLiteral("border-image: url(':/bkg/qy_images/bg_qy_hint_frame');"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_hintLabel, 0, Qt::AlignVCenter);
    layout->addWidget(m_hintActionButton, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_hintActionButton->setStyleSheet(
        QStringLiteral("QPushButton {border-image: url(':/bkg/qy_images/bg_audio_action');}QPushButton:hover "
                       "{border-image: url(':/bkg/qy_images/bg_audio_action_hover');}"));
    return frame;
}

// The icon shows what a click would do, so a playing view shows the pause icon. Followers get the
// disabled variants of the same pair.
void AudioPlayerView::updatePlayButton()
{
    const bool playing = isPlaying();
    if (isMaster()) {
        setButtonStyle(m_playButton, playing ? QStringLiteral("icon_qy_audio_pause") : QStringLiteral("icon_qy_audio_play"),
                       playing ? QStringLiteral("icon_qy_audio_pause_hover") : QStringLiteral("icon_qy_audio_play_hover"));
    } else {
        const QString icon =
            playing ? QStringLiteral("icon_qy_audio_pause_disabled") : QStringLiteral("icon_qy_audio_play_disabled");
        setButtonStyle(m_playButton, icon, icon);
    }
}

void AudioPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_hintFrame && m_contentWindow) {
        const QRect content = m_contentWindow->rect();
        // Leaves a margin of 5 pixels on each side: content of 353 x 60 gives a hint of 343 x 50
        // at (5, 5).
        m_hintFrame->setGeometry(5, 5, content.width() - 10, content.height() - 10);
    }
}

void AudioPlayerView::paintEvent(QPaintEvent *)
{
    if (!m_backgroundPainter) {
        return;
    }
    QPainter painter(this);
    try {
        // The size is set before each drawing, so the stretched background follows the current
        // size of the view.
        m_backgroundPainter->setImageSize(width(), height());
        m_backgroundPainter->draw(painter, 0, 0);
    } catch (NinePatchException *error) {
        qDebug().noquote() << "AudioPlayerView::paintEvent:" << error->what();
        delete error;
    }
}

bool AudioPlayerView::eventFilter(QObject *watched, QEvent *event)
{
    // Followers cannot drag, seek or ask for progress, so they skip straight to the base class
    // handling.
    if (!isMaster()) {
        return AVPlayerBaseView::eventFilter(watched, event);
    }
    if (watched == m_container && event->type() == QEvent::Resize) {
        // A filter sees the event before the container has handled it. Waiting one turn of the
        // event loop lets the resize finish before the view checks whether it still fits.
        QTimer::singleShot(0, this, &AudioPlayerView::adjustNormalSize);
    }
    if (watched == m_contentWindow) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The modifiers must be exactly Ctrl; Ctrl+Shift+Q does not count.
            if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
                emit signal_requestProgress();
            }
        } else if (filterDrag(event, false)) {
            return true;
        }
    }
    if (watched == m_slider) {
        // The event is not consumed here, so QSlider still does its own handling after the filter
        // has acted.
        filterSliderEvent(event);
    }
    return AVPlayerBaseView::eventFilter(watched, event);
}

// The base class leaves the time label and slider alone on loading, and positionChanged() ignores
// progress up to the resume position. They are therefore set here: a resume position of 75 shows
// as 01:15 with the slider at 75.
void AudioPlayerView::loaded()
{
    AVPlayerBaseView::loaded();
    if (m_positionLabel) {
        m_positionLabel->setText(timeText(m_resumePosition));
    }
    if (m_slider) {
        m_slider->setValue(m_resumePosition);
    }
}

// The base class shows an "ok" button for hints that cannot be retried; the panel hides it and
// leaves just the text.
void AudioPlayerView::showHint(const QString &hintKey, bool canRetry)
{
    AVPlayerBaseView::showHint(hintKey, canRetry);
    if (!canRetry && m_hintActionButton) {
        m_hintActionButton->hide();
    }
}

// The base class goes first because it reads the button's text to decide what to do. Hiding the
// frame afterwards uncovers the controls at once instead of at the next progress report.
void AudioPlayerView::onRetry()
{
    AVPlayerBaseView::onRetry();
    if (m_hintFrame) {
        m_hintFrame->hide();
    }
}

void AudioPlayerView::adjustNormalSize()
{
    AVPlayerBaseView::adjustNormalSize();
}
