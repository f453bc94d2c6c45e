/*
 * Runs downloads and uploads over real sockets against a local fake HTTP server and checks three
 * things: the signals sent, the files left on disk and the requests the server received. A
 * download test first sets the server's reply, then attaches a DownloadWatch, calls start() and
 * waits for either result before it compares anything. Upload tests use a QSignalSpy instead. The
 * download errors checked here are 1 for network trouble or too many redirects, 2 for the local
 * file and 3 for a URL scheme that is not accepted. Server and directory are made anew for each
 * test, so request counts start at zero.
 */
#include "httpfake.h"
#include "smallvolume.h"

#include "business/basicfileuploader.h"
#include "business/bigfiledownloader.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Builds the expected body of a streamed reply. Each byte depends only on its index, so the result
// also serves for a stream that was cut: streamedBytes(200000) equals the first 200000 bytes of a
// 1000000 byte reply.
QByteArray streamedBytes(qint64 size)
{
    QByteArray bytes(static_cast<int>(size), '\0');
    for (qint64 i = 0; i < size; ++i) {
        bytes[static_cast<int>(i)] = HttpFakeReply::streamedByte(i);
    }
    return bytes;
}

// A file that cannot be opened gives an empty array, just like an empty file. The tests compare
// the result with non-empty bytes, so a missing file still fails the comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Records both result signals; exactly one of them ends a download. They
// come from the worker thread and are recorded on the test's thread, queued as
// any receiver of the client gets them (a QSignalSpy would record them on the
// worker thread, racing the test's reads).
struct DownloadWatch
{
    // The receiver is the context object of both connections, so Qt picks the thread by where it
    // lives: a signal from the worker waits in the event queue of the thread that made the watch.
    // The lambdas keep a pointer to this object, so it has to stay where it was built.
    explicit DownloadWatch(BigFileDownloader *downloader)
    {
        QObject::connect(downloader, &BigFileDownloader::signal_downloaded, &receiver,
                         [this](const QString &path) { done.append(QVariantList{path}); });
        QObject::connect(downloader, &BigFileDownloader::signal_downloadError, &receiver,
                         [this](int error, const QString &text) {
                             failed.append(QVariantList{error, text});
                         });
    }

    // Runs the event loop while waiting, without which the queued results would never be recorded.
    // True only says that one of the two lists has an entry, so the caller must still check which
    // one; false means that 20 seconds passed without a result.
    bool waitForEnd()
    {
        return QTest::qWaitFor([this] { return done.count() + failed.count() > 0; }, 20000);
    }

    // Its destruction cuts both connections, so no lambda runs on a watch that is gone.
    QObject receiver;
    // One entry per signal, holding the path that was reported.
    QList<QVariantList> done;
    // One entry per signal: the error number at index 0, its text at index 1.
    QList<QVariantList> failed;
};

} // namespace

class TestFileTransfer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpFake> m_fake;
    // Removes itself with all its content when destroyed, including whatever a failed test left
    // behind.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Joins both parts as they are, so callers pass the path with its leading slash.
    QString url(const QString &path) const { return m_fake->baseUrl() + path; }
    // Gives the same path throughout a test. Its media folder has to exist beforehand, because a
    // missing folder ends a download with error 2.
    QString target() const { return m_dir->filePath(QStringLiteral("media/a.mp4")); }

private slots:
    // Runs before each data row as well, not just once per test function. If a check fails here,
    // QtTest does not run the test body, so the tests can rely on a started server and an existing
    // media folder.
    void init()
    {
        m_fake = std::make_unique<HttpFake>();
        QVERIFY(m_fake->start());
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("media")));
    }

    void cleanup()
    {
        m_fake.reset();
        m_dir.reset();
    }

    // For the refused schemes the error text is the URL itself, which lets the test tell that the
    // right address was reported.
    void refusedBeforeAnyThread_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("emptyPath");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("ftp") << "ftp://host/a.mp4" << false << 3 << "ftp://host/a.mp4";
        QTest::newRow("file") << "file:///etc/passwd" << false << 3 << "file:///etc/passwd";
        QTest::newRow("empty path") << "http://host/a.mp4" << true << 2 << "";
    }

    // The refusal is emitted inside start(), on the test's own thread. That is why a plain
    // QSignalSpy is enough here and the count is compared without running the event loop. The last
    // check shows that no worker thread was created for a request that cannot run.
    void refusedBeforeAnyThread()
    {
        QFETCH(QString, url);
        QFETCH(bool, emptyPath);
        QFETCH(int, error);
        QFETCH(QString, text);
        BigFileDownloader downloader(url, emptyPath ? QString() : target());
        QSignalSpy failed(&downloader, &BigFileDownloader::signal_downloadError);
        downloader.start();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), error);
        QCOMPARE(failed.at(0).at(1).toString(), text);
        QVERIFY(downloader.findChildren<QThread *>().isEmpty());
    }

    // The old file has 500000 bytes and the new body 300000. Writing over it without truncating
    // would leave 200000 bytes of 'x' at the end, which the comparison of the whole content would
    // reveal.
    void streamsTheBodyIntoAFreshFileOnce()
    {
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/a.mp4"), HttpFakeReply::streamed(300000));
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500000, 'x')); // longer than the new body: must not survive as a tail
        old.close();

        // An upper-case scheme is still http.
        BigFileDownloader downloader(QStringLiteral("HTTP://127.0.0.1:%1/a.mp4").arg(m_fake->port()), target());
        DownloadWatch watch(&downloader);
        downloader.start();
        // A second start() on a running download must do nothing. Otherwise the request count or
        // the number of child threads below would be 2.
        downloader.start();
        QVERIFY(watch.waitForEnd());
        QCOMPARE(watch.failed.count(), 0);
        QCOMPARE(watch.done.at(0).at(0).toString(), target());
        QCOMPARE(readAll(target()), streamedBytes(300000));
        QCOMPARE(m_fake->requestCount(), 1);
        QCOMPARE(downloader.findChildren<QThread *>().size(), 1);
    }

    // The rows sit on both sides of the limit: ten redirects still lead to a file, the eleventh
    // ends in error 1.
    void redirectsAreFollowedWithinLimits_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<int>("error"); // 0: downloaded
        QTest::newRow("1 relative hop") << 1 << 0;
        QTest::newRow("10 hops") << 10 << 0;
        QTest::newRow("11 hops") << 11 << 1;
    }

    // Builds a chain of replies. With hops = 2, /hop0 points to hop1, /hop1 points to hop2, and
    // /hop2 delivers the 777 bytes. The locations have no leading slash or host, so each must be
    // resolved against the URL that sent it.
    void redirectsAreFollowedWithinLimits()
    {
        QFETCH(int, hops);
        QFETCH(int, error);
        // Each hop has a body of its own, which the next reply must replace.
        for (int i = 0; i < hops; ++i) {
            HttpFakeReply hop = HttpFakeReply::redirect(QStringLiteral("hop%1").arg(i + 1).toUtf8());
            hop.body = QByteArray(1000, 'r');
            m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/hop%1").arg(i), hop);
        }
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/hop%1").arg(hops), HttpFakeReply::streamed(777));

        BigFileDownloader downloader(url(QStringLiteral("/hop0")), target());
        DownloadWatch watch(&downloader);
        downloader.start();
        QVERIFY(watch.waitForEnd());
        if (error == 0) {
            QCOMPARE(watch.failed.count(), 0);
            QCOMPARE(watch.done.count(), 1);
            QCOMPARE(readAll(target()), streamedBytes(777));
            // Each hop costs one request and the final body one more, so 10 hops make 11 requests.
            QCOMPARE(m_fake->requestCount(), hops + 1);
        } else {
            QCOMPARE(watch.done.count(), 0);
            QCOMPARE(watch.failed.count(), 1);
            QCOMPARE(watch.failed.at(0).at(0).toInt(), error);
            QVERIFY(!QFile::exists(target()));
            // The chain must stop before its end: with 11 hops, /hop0 to /hop10 are requested,
            // while /hop11, which holds the real body, is not.
            QCOMPARE(m_fake->requestCount(), BigFileDownloader::MaxRedirects + 1);
        }
    }

    // Both locations are absolute URLs, so following them would mean leaving HTTP.
    void redirectToAnotherSchemeIsRefused_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("ftp") << "ftp://127.0.0.1/secret.mp4";
        QTest::newRow("file") << "file:///etc/hostname";
    }

    // The first URL is acceptable and only the redirect is not, so the scheme has to be checked
    // again at each hop. The error text names the refused location, not the URL the download began
    // with. The hop's own body must not stay behind as the target file.
    void redirectToAnotherSchemeIsRefused()
    {
        QFETCH(QString, location);
        HttpFakeReply hop = HttpFakeReply::redirect(location.toUtf8());
        hop.body = "partial";
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/a.mp4"), hop);
        BigFileDownloader downloader(url(QStringLiteral("/a.mp4")), target());
        DownloadWatch watch(&downloader);
        downloader.start();
        QVERIFY(watch.waitForEnd());
        QCOMPARE(watch.done.count(), 0);
        QCOMPARE(watch.failed.at(0).at(0).toInt(), 3);
        QCOMPARE(watch.failed.at(0).at(1).toString(), location);
        QVERIFY(!QFile::exists(target()));
    }

    void networkErrorRemovesThePartialFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("connection cut mid-body") << 200;
        QTest::newRow("not found") << 404;
    }

    // Both rows use a body of 1000000 bytes that stops at 400000, so there is something to write
    // before the failure. The 404 row shows that the body of an error reply is not kept as a
    // download either. The error text is only checked for being present.
    void networkErrorRemovesThePartialFile()
    {
        QFETCH(int, status);
        HttpFakeReply reply = HttpFakeReply::streamed(1000000);
        reply.status = status;
        reply.streamStopAt = 400000;
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/a.mp4"), reply);
        BigFileDownloader downloader(url(QStringLiteral("/a.mp4")), target());
        DownloadWatch watch(&downloader);
        downloader.start();
        QVERIFY(watch.waitForEnd());
        QCOMPARE(watch.done.count(), 0);
        QCOMPARE(watch.failed.at(0).at(0).toInt(), 1);
        QVERIFY(!watch.failed.at(0).at(1).toString().isEmpty());
        QVERIFY(!QFile::exists(target()));
    }

    // The volume fills up half-way: the download fails, nothing of it stays.
    void fullVolumeFailsAndLeavesNoFile()
    {
        // Declared before the downloader and therefore destroyed after it, so the volume is still
        // there while the worker thread is being stopped.
        SmallVolume volume(m_dir->filePath(QStringLiteral("full")), 64);
        if (!volume.isMounted()) {
            QSKIP("a small volume needs root");
        }
        // The body has to be larger than the volume can hold; otherwise the download would simply
        // succeed.
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/a.mp4"), HttpFakeReply::streamed(300000));
        const QString path = m_dir->filePath(QStringLiteral("full/a.mp4"));
        BigFileDownloader downloader(url(QStringLiteral("/a.mp4")), path);
        DownloadWatch watch(&downloader);
        downloader.start();
        QVERIFY(watch.waitForEnd());
        QCOMPARE(watch.done.count(), 0);
        QCOMPARE(watch.failed.at(0).at(0).toInt(), 2);
        QVERIFY(!QFile::exists(path));
    }

    // The local file is opened before anything is sent: the error comes with a request count of 0,
    // although the server has a reply ready.
    void unwritableTargetIsError2()
    {
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/a.mp4"), HttpFakeReply::streamed(10));
        BigFileDownloader downloader(url(QStringLiteral("/a.mp4")), m_dir->filePath(QStringLiteral("no/such/dir/a")));
        DownloadWatch watch(&downloader);
        downloader.start();
        QVERIFY(watch.waitForEnd());
        QCOMPARE(watch.failed.at(0).at(0).toInt(), 2);
        QCOMPARE(watch.failed.at(0).at(1).toString(), QStringLiteral("failed to open local file"));
        QCOMPARE(m_fake->requestCount(), 0);
    }

    // The server sends 200000 of 1000000 bytes and then keeps the connection open, so the download
    // can neither finish nor fail by itself. Destroying the downloader at that point must stop the
    // worker without a result signal, and the bytes written so far must stay, unlike after an
    // error.
    void destroyingARunningDownloadKeepsThePartialFile()
    {
        HttpFakeReply reply = HttpFakeReply::streamed(1000000);
        reply.streamStopAt = 200000;
        reply.streamHold = true;
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/a.mp4"), reply);
        auto downloader = std::make_unique<BigFileDownloader>(url(QStringLiteral("/a.mp4")), target());
        DownloadWatch watch(downloader.get());
        downloader->start();
        // The macro evaluates the whole expression on each try, so a new QFileInfo reads the
        // current size each time. Reaching 200000 means all bytes sent are in the file, which
        // makes the content check at the end exact.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(target()).size(), qint64(200000), 20000);
        downloader.reset();
        QCoreApplication::sendPostedEvents(&watch.receiver); // a result the worker sent while stopping
        QCOMPARE(watch.done.count() + watch.failed.count(), 0);
        QCOMPARE(readAll(target()), streamedBytes(200000));
    }

    // QMap iterates by key, so the fields given as teacher_id, lesson_id, provider go out as
    // lesson_id, provider, teacher_id. The file part follows them as the fourth.
    void uploadSendsFieldsInKeyOrderThenTheFile()
    {
        // The quotes are there on purpose: in the part's header they would end the file name
        // early, so they must arrive as %22.
        const QString path = m_dir->filePath(QStringLiteral("snap \"1\".jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("JPEGDATA");
        file.close();

        BasicFileUploader uploader;
        QSignalSpy finished(&uploader, &BasicFileUploader::finished);
        const QMap<QString, QString> fields{{QStringLiteral("teacher_id"), QStringLiteral("u&1")},
                                            {QStringLiteral("lesson_id"), QStringLiteral("L 9")},
                                            {QStringLiteral("provider"), QStringLiteral("lesson")}};
        uploader.upload(url(QStringLiteral("/teacher/class/mp3/upload")), fields, QStringLiteral("image/jpeg"), path,
                        QString());
        // wait() reacts only to a signal emitted from now on, so this also relies on upload()
        // returning before the transfer has finished.
        QVERIFY(finished.wait(20000));
        QCOMPARE(m_fake->requestCount(), 1);
        const HttpFakeRequest request = m_fake->request(0);
        QVERIFY(request.header("Authorization").isEmpty());
        QCOMPARE(request.parts.size(), 4);
        QCOMPARE(request.parts.at(0).name, QByteArray("lesson_id"));
        QCOMPARE(request.parts.at(1).name, QByteArray("provider"));
        QCOMPARE(request.parts.at(2).name, QByteArray("teacher_id"));
        QCOMPARE(request.part("teacher_id"), QByteArray("u&1"));
        QCOMPARE(request.parts.at(3).name, QByteArray("file"));
        QCOMPARE(request.parts.at(3).fileName, QByteArray("snap %221%22.jpg"));
        QCOMPARE(request.parts.at(3).contentType, QByteArray("image/jpeg"));
        QCOMPARE(request.parts.at(3).content, QByteArray("JPEGDATA"));
    }

    // The file has no content and there are no extra fields, so the header is the only thing of
    // interest in this request.
    void uploadCarriesTheBearerToken()
    {
        const QString path = m_dir->filePath(QStringLiteral("a.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        BasicFileUploader uploader;
        QSignalSpy finished(&uploader, &BasicFileUploader::finished);
        uploader.upload(url(QStringLiteral("/up")), {}, QStringLiteral("image/jpeg"), path, QStringLiteral("tok"));
        QVERIFY(finished.wait(20000));
        QCOMPARE(m_fake->request(0).header("Authorization"), QByteArray("Bearer tok"));
    }

    // The failure is reported inside upload(), so the signal count and the error state can be read
    // directly afterwards, without waiting.
    void uploadOfAMissingFileSendsNothing()
    {
        BasicFileUploader uploader;
        QSignalSpy failed(&uploader, &BasicFileUploader::openFileFailed);
        uploader.upload(url(QStringLiteral("/up")), {}, QStringLiteral("image/jpeg"),
                        m_dir->filePath(QStringLiteral("missing.jpg")), QStringLiteral("tok"));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!uploader.ok());
        QCOMPARE(uploader.errorCode(), 1);
        QCOMPARE(uploader.errorText(), QStringLiteral("open file failed"));
        QCOMPARE(m_fake->requestCount(), 0);
    }
};

// Creates a QCoreApplication without a GUI, which is enough for the event loop that sockets,
// timers and queued signals need.
QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
