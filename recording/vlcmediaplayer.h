#pragma once

#include "recording/idlemediaplayer.h"

// The libvlc player. Its engine is not part of this build, so it reports no
// core player and the factory falls back to the Qt player.
class VLCMediaPlayer final : public IdleMediaPlayer
{
    Q_OBJECT

public:
    explicit VLCMediaPlayer(QObject *parent = nullptr);

    QString name() override { return QStringLiteral("VLC"); }
    bool hasCorePlayer() override { return false; }
};
