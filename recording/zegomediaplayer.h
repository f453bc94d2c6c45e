#pragma once

#include "recording/idlemediaplayer.h"

// The media player of the Zego large-class SDK, which has no engine on this
// platform: a play reports a resource error from the event loop.
class ZegoMediaPlayer final : public IdleMediaPlayer
{
    Q_OBJECT

public:
    explicit ZegoMediaPlayer(QObject *parent = nullptr);

    QString name() override { return QStringLiteral("Zego"); }
    void play() override;
};
