/*
 * Picks the media player for a name and builds it. "Zego" and "VmOverlay" are taken literally; any
 * other name goes through the stored setting and the configuration and ends in VLC or Qt. A maker
 * set through setMediaPlayerMaker replaces each of these constructions. The caller owns the player
 * it gets.
 */
#include "documents/media/mediaplayerfactory.h"

#include "model/clientcontext.h"
#include "recording/players/qtmediaplayer.h"
#include "recording/players/vlcmediaplayer.h"
#include "recording/players/zegomediaplayer.h"
#include "stream/vm/vmoverlaymediaplayer.h"

#include <memory>

namespace {

MediaPlayerMaker &testMaker()
{
    static MediaPlayerMaker maker;
    return maker;
}

MediaPlayer *made(const QString &name, MediaPlayer *(*real)())
{
    if (testMaker()) {
        return testMaker()(name);
    }
    return real();
}

} // namespace

void setMediaPlayerMaker(MediaPlayerMaker maker)
{
    testMaker() = std::move(maker);
}

MediaPlayer *createMediaPlayer(const QString &name)
{
    if (name == QLatin1String("Zego")) {
        return made(name, []() -> MediaPlayer * { return new ZegoMediaPlayer; });
    }
    if (name == QLatin1String("VmOverlay")) {
        return made(name, []() -> MediaPlayer * { return new VmOverlayMediaPlayer; });
    }
    QString chosen = name;
    ClientContext *context = ClientContext::instance();
    if (context) {
        const QString stored = context->localData(QStringLiteral("coreMediaPlayer"));
        if (chosen.isEmpty()) {
            chosen = stored;
        }
        if (chosen.isEmpty()) {
            chosen = context->configParam(QStringLiteral("mediaPlayer"));
        }
        // A named player is remembered too: "VLC" asked for over a stored "Qt" is saved, and a
        // later call with an empty name then gives VLC.
        if (chosen != stored) {
            context->setLocalData(QStringLiteral("coreMediaPlayer"), chosen);
            context->saveLocalData();
        }
    }
    if (chosen == QLatin1String("VLC")) {
        if (testMaker()) {
            return testMaker()(chosen);
        }
        auto vlc = std::make_unique<VLCMediaPlayer>();
        // Without a working libvlc the unique_ptr drops this player and Qt takes over; the stored
        // choice stays "VLC".
        if (vlc->hasCorePlayer()) {
            return vlc.release();
        }
    }
    return made(QStringLiteral("Qt"), []() -> MediaPlayer * { return new QtMediaPlayer; });
}
