#pragma once

// Media files made at test time with GStreamer's command-line tool and a
// local HTTP server that serves them with byte ranges, as a media server
// does, beside a missing file and an HTML page under a media name.
#include "httpfake.h"

#include "platform/os/kernelfs.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class MediaFixtures
{
public:
    // An mp3 and an mp4 of 20 seconds each. The video is H.263 in the MP4
    // family's 3GPP brand: this machine's MPEG-4 encoder (avenc_mpeg4) leaves
    // its frames without times, and a film whose frames all sit at 0 s plays
    // to its end at once.
    bool make()
    {
        if (!m_dir.isValid()) {
            return false;
        }
        const QString mp3 = m_dir.filePath(QStringLiteral("a.mp3"));
        const QString mp4 = m_dir.filePath(QStringLiteral("v.mp4"));
        m_root = m_dir.path();
        return run({"-q", "audiotestsrc", "num-buffers=862", "!", "audio/x-raw,rate=44100,channels=1", "!",
                    "lamemp3enc", "bitrate=32", "!", "filesink", "location=" + mp3}) &&
               run({"-q", "videotestsrc", "num-buffers=100", "!", "video/x-raw,width=176,height=144,framerate=5/1", "!",
                    "avenc_h263", "!", "3gppmux", "!", "filesink", "location=" + mp4}) &&
               serve();
    }

    // An H.264 film of 20 seconds in MP4 (its index in front, so that a part
    // of it plays), a ball moving over a 320 x 240 picture with a tone, as
    // "film.mp4". After make().
    bool makeFilm()
    {
        const QString film = m_dir.filePath(QStringLiteral("film.mp4"));
        return run({"-q", "videotestsrc", "num-buffers=500", "pattern=ball", "!",
                    "video/x-raw,width=320,height=240,framerate=25/1", "!", "x264enc", "speed-preset=ultrafast",
                    "key-int-max=25", "!", "mp4mux", "name=mux", "faststart=true", "!", "filesink",
                    "location=" + film, "audiotestsrc", "num-buffers=862", "!", "audio/x-raw,rate=44100,channels=1",
                    "!", "avenc_aac", "!", "mux."});
    }

    // Serves the files another fixture made, from a server of its own (one
    // whose held connections end with this fixture).
    bool share(const MediaFixtures &made)
    {
        m_root = made.m_root;
        return serve();
    }

    // The next times requests for name get the file's first bytes and then
    // nothing more on a connection that stays open, as a server or a link
    // that stopped sending; times -1 holds every request. A ranged request
    // that starts past bytes gets nothing.
    void holdAfter(const QString &name, qint64 bytes, int times)
    {
        QMutexLocker locker(&m_hold->mutex);
        m_hold->name = name;
        m_hold->bytes = bytes;
        m_hold->times = times;
        m_hold->keepOpen = true;
        m_hold->untilReopened = false;
        m_hold->broken = false;
    }
    // As holdAfter, but the connection closes after the bytes, as a link
    // that broke.
    void cutAfter(const QString &name, qint64 bytes, int times)
    {
        holdAfter(name, bytes, times);
        QMutexLocker locker(&m_hold->mutex);
        m_hold->keepOpen = false;
    }
    // A link that breaks once, after the file's first bytes: the first
    // request for name from the file's start closes there, and so does every
    // request that goes on from the break (an engine reconnecting on its
    // own), until a request from the start again (a player that opened the
    // media anew) comes through, with every request after it.
    void cutOnceAfter(const QString &name, qint64 bytes)
    {
        cutAfter(name, bytes, 1);
        QMutexLocker locker(&m_hold->mutex);
        m_hold->untilReopened = true;
    }

    // Whether the machine's network counts as up for the players (the VLC
    // player asks before it reports an error or reopens a stalled media):
    // the routing table the connectivity helpers read, with or without a
    // default route. Until the fixture goes.
    void setNetworkUp(bool up)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("proc/net"));
        QFile route(m_dir.filePath(QStringLiteral("proc/net/route")));
        route.open(QIODevice::WriteOnly | QIODevice::Truncate);
        route.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
        if (up) {
            route.write(" eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
        }
        route.write(" eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
        route.close();
        platform::os::setProcRoot(m_dir.filePath(QStringLiteral("proc")));
        m_procRootSet = true;
    }
    ~MediaFixtures()
    {
        if (m_procRootSet) {
            platform::os::setProcRoot(QString());
        }
    }

    QString url(const QString &name) const { return server.baseUrl() + QLatin1Char('/') + name; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Requests for one file.
    int requestsFor(const QString &name) const
    {
        int count = 0;
        for (int i = 0; i < server.requestCount(); ++i) {
            count += server.request(i).path == QLatin1Char('/') + name;
        }
        return count;
    }

    HttpFake server;

private:
    bool run(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("gst-launch-1.0"), arguments);
        return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // Read and written by the test's thread and the server's.
    struct Hold
    {
        QMutex mutex;
        QString name;
        qint64 bytes = 0;
        int times = 0;
        bool keepOpen = true;
        bool untilReopened = false;
        bool broken = false; // the last request from the start was cut

        // Whether a request for file from byte start stops, after how many
        // bytes, and whether its connection then stays open.
        bool take(const QString &file, qint64 start, qint64 *stopAt, bool *open)
        {
            QMutexLocker locker(&mutex);
            if (file != name) {
                return false;
            }
            if (untilReopened && start > 0) {
                if (!broken) {
                    return false;
                }
            } else if (times == 0) {
                broken = false;
                return false;
            } else {
                times -= times > 0;
                broken = true;
            }
            *stopAt = bytes;
            *open = keepOpen;
            return true;
        }
    };

    // The first byte a request asks for: "Range: bytes=N-".
    static qint64 rangeStart(const HttpFakeRequest &request)
    {
        const QByteArray range = request.header("Range").trimmed();
        if (!range.startsWith("bytes=")) {
            return 0;
        }
        const int dash = range.indexOf('-');
        return dash < 0 ? 0 : range.mid(6, dash - 6).toLongLong();
    }

    bool serve()
    {
        const QString root = m_root;
        const std::shared_ptr<Hold> hold = m_hold;
        server.setHandler([root, hold](const HttpFakeRequest &request) {
            const QString name = request.path.mid(1);
            if (name == QLatin1String("page.mp3")) {
                HttpFakeReply page;
                page.contentType = "text/html";
                page.body = "<html><body>Not a media file</body></html>";
                return page;
            }
            QFile file(QDir(root).filePath(name));
            if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
                HttpFakeReply missing;
                missing.status = 404;
                missing.contentType = "text/plain";
                missing.body = "not found";
                return missing;
            }
            HttpFakeReply reply;
            reply.contentType = name.endsWith(QLatin1String(".mp4")) ? "video/mp4" : "audio/mpeg";
            reply.headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
            reply.body = file.readAll();
            // The HTTP server cuts a ranged request's part out of the whole
            // body itself and names it in Content-Range (416 past the end);
            // a part cut here as well would be cut twice.
            if (!request.header("Range").isEmpty()) {
                reply.status = 206;
            }
            qint64 stopAt = -1;
            bool keepOpen = true;
            if (hold->take(name, rangeStart(request), &stopAt, &keepOpen)) {
                reply.streamStopAt = stopAt;
                reply.streamHold = keepOpen;
            }
            return reply;
        });
        return server.start();
    }

    QTemporaryDir m_dir;
    QString m_root;
    bool m_procRootSet = false;
    std::shared_ptr<Hold> m_hold = std::make_shared<Hold>();
};
