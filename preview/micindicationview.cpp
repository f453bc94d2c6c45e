/*
 * Builds a floating prompt whose microphone picture is still or animated depending on a volume
 * level. A level arrives at the view's slot and is passed straight to the wave panel, which
 * switches picture only when the level crosses between zero and positive. The panel ignores levels
 * while it is invisible, so closing has to reset the level before hiding.
 */
#include "preview/micindicationview.h"

#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char kStillImage[] = "image: url(':/icon/images/icon_mic_slience');";

} // namespace

WavePanel::WavePanel(QWidget *parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
    , m_movie(new QMovie(QStringLiteral(":/gif/images/gif_mic_wave.gif"), QByteArray(), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QLatin1String(kStillImage));
    layout->addWidget(m_label);
}

bool WavePanel::isWaving() const
{
    // The movie's own state is the record of which picture is showing, so no separate flag has to
    // be kept in step.
    return m_movie->state() == QMovie::Running;
}

void WavePanel::setLevel(int level)
{
    if (!isVisible()) {
        return;
    }
    // Acts on changes only, so a run of positive levels does not restart the animation. Levels 0,
    // 5, 7, 0 give: nothing, start, nothing, stop.
    if (level > 0 && !isWaving()) {
        m_label->setStyleSheet(QStringLiteral("image:url('');"));
        m_label->setMovie(m_movie);
        m_movie->start();
    } else if (level <= 0 && isWaving()) {
        // The label does not own the movie, which stays a child of the panel and can be started
        // again at the next positive level.
        m_movie->stop();
        m_label->setMovie(nullptr);
        m_label->clear();
        m_label->setStyleSheet(QLatin1String(kStillImage));
    }
}

MicIndicationView::MicIndicationView(QWidget *parent)
    : QFrame(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QFrame(this);
    panel->setStyleSheet(QStringLiteral("background-color:rgba(255, 255, 255, 224);"));
    outer->addWidget(panel);

    auto *layout = new QVBoxLayout(panel);
    auto *top = new QHBoxLayout;
    top->addStretch();
    auto *closeButton = new QPushButton(panel);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setFixedSize(20, 20);
    closeButton->setStyleSheet(
        QStringLiteral("QPushButton {background-color: transparent;border: none;image: url(':/icon/images/%1'); }"
                       "QPushButton:hover { image: url(':/icon/images/%2');}")
            .arg(QStringLiteral("icon_close_mic_indication"), QStringLiteral("icon_close_mic_indication_hover")));
    connect(closeButton, &QPushButton::clicked, this, &MicIndicationView::closeView);
    top->addWidget(closeButton);
    layout->addLayout(top);

    m_wavePanel = new WavePanel(panel);
    m_wavePanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_wavePanel->setFixedHeight(100);
    m_wavePanel->setStyleSheet(QStringLiteral("background-color: transparent;"));
    layout->addWidget(m_wavePanel);

    auto *hint = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("speakHint")), panel);
    hint->setObjectName(QStringLiteral("speakHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("background-color: transparent; color: #8e9caa; font-size: 14px;"));
    layout->addWidget(hint);
    layout->addSpacing(20);
}

void MicIndicationView::onMicVolumeChanged(int volumeLevel)
{
    m_wavePanel->setLevel(volumeLevel);
}

void MicIndicationView::closeView()
{
    // Must come before hide(): setLevel() returns early on an invisible panel, and the movie would
    // be left running.
    m_wavePanel->setLevel(0);
    // Hiding does not trigger the delete-on-close attribute, so the object still exists when the
    // signal goes out.
    hide();
    emit signal_close();
}
