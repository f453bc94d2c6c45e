#include "model/streammessagecache.h"

namespace {

StreamMessageCache *s_cache = nullptr;

[[maybe_unused]] const bool s_created = (StreamMessageCache::instance(), true);

} // namespace

StreamMessageCache *StreamMessageCache::instance()
{
    if (!s_cache) {
        s_cache = new StreamMessageCache();
    }
    return s_cache;
}

void StreamMessageCache::clear()
{
    ownStreams.clear();
    receivedStreams.clear();
    deviceStatus.clear();
    audioMutedUsers.clear();
    videoMutedUsers.clear();
    selfAudioMuted = false;
    selfVideoMuted = false;
}

void StreamMessageCache::removeStream(const QString &url)
{
    // Only this url's own keys: a bare prefix test would also drop the states
    // of every url that merely begins with this one.
    const QString prefix = QLatin1Char('_') + url + QLatin1Char('_');
    for (auto it = deviceStatus.begin(); it != deviceStatus.end();) {
        bool isType = false;
        if (it.key().startsWith(prefix)) {
            it.key().midRef(prefix.size()).toInt(&isType);
        }
        if (isType) {
            it = deviceStatus.erase(it);
        } else {
            ++it;
        }
    }
}

QString StreamMessageCache::deviceStatusKey(const QString &url, int streamType)
{
    return QLatin1Char('_') + url + QLatin1Char('_') + QString::number(streamType);
}
