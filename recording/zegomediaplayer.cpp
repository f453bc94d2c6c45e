#include "recording/zegomediaplayer.h"

#include <QDebug>
#include <QTimer>

ZegoMediaPlayer::ZegoMediaPlayer(QObject *parent)
    : IdleMediaPlayer(parent)
{}

void ZegoMediaPlayer::play()
{
    qWarning().noquote() << "ZegoMediaPlayer::play: no media engine";
    // Queued so that the caller sees the error after its own play returns,
    // as it would from the SDK's callback thread.
    QTimer::singleShot(0, this, [this] {
        emit signal_error(QMediaPlayer::ResourceError, QStringLiteral("Zego media player is not available"));
    });
}
