/*
 * Generates two short media files in a temporary directory and serves that directory over HTTP, so
 * players can be tested against real seekable streams. Call make() first: it encodes both files
 * and then starts the server. The request handler reads from the same directory that path() points
 * into, and the request count comes from what the server recorded.
 */
#pragma once

// Media files made at test time with GStreamer's command-line tool and a
// local HTTP server that serves them with byte ranges, as a media server
// does, beside a missing file and an HTML page under a media name.
#include "httpfake.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

class MediaFixtures
{
public:
    // An mp3 and an mp4 of 20 seconds each.
    bool make()
    {
        if (!m_dir.isValid()) {
            return false;
        }
        // With audiotestsrc's default of 1024 samples a buffer, 862 buffers at 44100 Hz last about
        // 20.02 s; the film's 100 frames at 5 a second last 20 s.
        const QString mp3 = m_dir.filePath(QStringLiteral("a.mp3"));
        const QString mp4 = m_dir.filePath(QStringLiteral("v.mp4"));
        return run({"-q", "audiotestsrc", "num-buffers=862", "!", "audio/x-raw,rate=44100,channels=1", "!",
                    "lamemp3enc", "bitrate=32", "!", "filesink", "location=" + mp3})
               && run({"-q", "videotestsrc", "num-buffers=100", "!", "video/x-raw,width=160,height=90,framerate=5/1",
                       "!", "avenc_mpeg4", "!", "mp4mux", "!", "filesink", "location=" + mp4})
               && serve();
    }

    QString url(const QString &name) const { return server.baseUrl() + QLatin1Char('/') + name; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Requests for one file.
    int requestsFor(const QString &name) const
    {
        int count = 0;
        for (int i = 0; i < server.requestCount(); ++i) {
            // The comparison adds 0 or 1, so each range request of one playback counts separately.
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
        // waitForFinished() also returns false when the tool could not be started, and the exit
        // code means something only after a normal exit.
        return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    bool serve()
    {
        const QString root = m_dir.path();
        server.setHandler([root](const HttpFakeRequest &request) {
            const QString name = request.path.mid(1);
            if (name == QLatin1String("page.mp3")) {
                HttpFakeReply page;
                page.contentType = "text/html";
                page.body = "<html><body>Not a media file</body></html>";
                return page;
            }
            // Opened anew for each request, so a file copied into the directory after make() is
            // served too; a name with a slash gets the 404.
            QFile file(QDir(root).filePath(name));
            if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
                HttpFakeReply missing;
                missing.status = 404;
                missing.contentType = "text/plain";
                missing.body = "not found";
                return missing;
            }
            const QByteArray all = file.readAll();
            HttpFakeReply reply;
            reply.contentType = name.endsWith(QLatin1String(".mp4")) ? "video/mp4" : "audio/mpeg";
            reply.headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
            // Needs a start offset: "bytes=-500" or a list of ranges does not match and gets the
            // whole file.
            const QRegularExpressionMatch range =
                QRegularExpression(QStringLiteral("^bytes=(\\d+)-(\\d*)$"))
                    .match(QString::fromLatin1(request.header("Range")));
            if (!range.hasMatch()) {
                reply.body = all;
                return reply;
            }
            const qint64 from = range.captured(1).toLongLong();
            // Last byte, inclusive: for 1000 bytes, "bytes=100-" and "bytes=100-5000" both end at
            // 999.
            const qint64 to = range.captured(2).isEmpty() ? all.size() - 1
                                                           : qMin<qint64>(range.captured(2).toLongLong(), all.size() - 1);
            // An empty file also ends here, since 0 >= 0.
            if (from >= all.size() || to < from) {
                reply.status = 416;
                reply.body.clear();
                return reply;
            }
            reply.status = 206;
            // Both ends count, so 0-99 takes 100 bytes.
            reply.body = all.mid(from, to - from + 1);
            reply.headers << qMakePair(QByteArray("Content-Range"),
                                       QStringLiteral("bytes %1-%2/%3").arg(from).arg(to).arg(all.size()).toLatin1());
            return reply;
        });
        return server.start();
    }

    QTemporaryDir m_dir;
};
