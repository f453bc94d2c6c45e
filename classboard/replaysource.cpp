/*
 * Builds the addresses a class replay is played from and keeps the small state around loading one:
 * a toast id, the chosen channel and the load's start time. Class mode 3 has one file whose path
 * is made from ids, while other modes join a server with a play path. serverUrls() gives the first
 * addresses and urlsOnChannel() moves the kept ones to another server. A load is timed by
 * startLoad() followed by finishLoad().
 */
#include "classboard/replaysource.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"

#include <QUrl>
#include <QtDebug>

namespace {

// One hour in milliseconds, the upper limit of what finishLoad() returns.
const qint64 MaxReportedLoadMs = 3600000;

// An id placed in a path: a "/", "%" or "?" in it must not change the path.
QString pathSegment(const QString &id)
{
    // The id "a/b" becomes "a%2Fb" and so stays one path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The large class's single replay file on the server.
QString largeClassReplayUrl(const QString &server, const ClassEntry *entry)
{
    ClientContext *context = ClientContext::instance();
    // Record mode 4 selects the file ending in _7, any other mode the one ending in _1.
    const QString format = entry->recordMode() == 4 ? QStringLiteral("%1/vod/hux/%2_%3_%4_7.mp4")
                                                    : QStringLiteral("%1/vod/hux/%2_%3_%4_1.mp4");
    // All four values go in with one arg() call. Chained calls would take the "%2" of an encoded
    // slash in an id for a placeholder.
    return format.arg(server, pathSegment(context ? context->appId() : QString()), pathSegment(entry->lessonId()),
                      pathSegment(entry->teacherId()));
}

// The replay line the user chose last, when it is still offered.
void applyLastPlaybackChannel()
{
    const QString vodUrls = currentContextConfig(QStringLiteral("vodUrls"));
    const QString last = currentContextLocalData(QStringLiteral("lastPlaybackChannelUrl"));
    // This is a plain substring test on the configured text, not a comparison of list items.
    if (!vodUrls.isEmpty() && !last.isEmpty() && vodUrls.contains(last)) {
        ClientContext::instance()->setConfigParam(QStringLiteral("replayServerUrl"), last);
    }
}

} // namespace

int ReplaySource::takeToast()
{
    // The id is handed out once; a further call returns 0 until a new one is set.
    const int toastId = m_toastId;
    m_toastId = 0;
    return toastId;
}

bool ReplaySource::chooseChannel(const QString &vodUrl)
{
    if (vodUrl == m_channel) {
        return false;
    }
    m_channel = vodUrl;
    return true;
}

QStringList ReplaySource::serverUrls(const QString &playUrl, const ClassEntry *entry, int classMode)
{
    QStringList urls;
    if (classMode == 3) {
        QString server = currentContextConfig(QStringLiteral("normalLargeClassReplayUrl"));
        if (server.isEmpty()) {
            // Must run before the next read, because it may overwrite the "replayServerUrl" that
            // is read there.
            applyLastPlaybackChannel();
            server = currentContextConfig(QStringLiteral("replayServerUrl"));
        }
        urls << largeClassReplayUrl(server, entry);
    } else {
        applyLastPlaybackChannel();
        // One pass: a "%2" inside the server line (an encoded "/") stays as it is.
        urls << QStringLiteral("%1/%2.mp4").arg(currentContextConfig(QStringLiteral("replayServerUrl")), playUrl);
        qInfo() << "ClassBoard::replayVideoSuccessFromServerVideo:" << urls;
    }
    return urls;
}

QStringList ReplaySource::urlsOnChannel(const QString &vodUrl, const QString &oldServer, const ClassEntry *entry,
                                        int classMode) const
{
    QStringList urls;
    if (classMode == 3) {
        if (entry) {
            urls << largeClassReplayUrl(vodUrl, entry);
        }
        return urls;
    }
    // Works on copies, so m_urls keeps its old addresses. With old server "S1" and new "S2",
    // "S1/a.mp4" becomes "S2/a.mp4".
    for (QString url : m_urls) {
        if (!oldServer.isEmpty()) {
            url.remove(oldServer, Qt::CaseSensitive);
        }
        urls << QStringLiteral("%1%2").arg(vodUrl, url);
    }
    return urls;
}

void ReplaySource::deferLoad()
{
    m_loadDeferred = true;
}

void ReplaySource::startLoad(qint64 nowMs)
{
    m_loadDeferred = false;
    m_loadStartMs = nowMs;
}

qint64 ReplaySource::finishLoad(qint64 nowMs)
{
    // A start of 0 means no load is being timed, and -1 tells the caller there is nothing to
    // report.
    if (m_loadStartMs == 0) {
        return -1;
    }
    // A start at 1000 and an end at 5000 give 4000. If the clock was set back in between, the
    // result is 0 rather than negative.
    const qint64 wait = qBound<qint64>(0, nowMs - m_loadStartMs, MaxReportedLoadMs);
    m_loadStartMs = 0;
    return wait;
}

void ReplaySource::reset()
{
    // The chosen channel is not cleared, so chooseChannel() still compares with it after a reset.
    m_lessonId.clear();
    m_urls.clear();
    m_toastId = 0;
    m_loadDeferred = false;
    m_loadStartMs = 0;
}
