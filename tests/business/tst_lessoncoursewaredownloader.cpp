/*
 * Drives the process-wide courseware downloader against two fake servers, one answering the list
 * request and one serving the media files. start() asks for the list, and the media URLs in the
 * answer are then fetched one after another, first under a partial name and then under the
 * finished one. All tests share the single downloader, so init() restores user, class, request
 * logs and media folder, while cleanup() stops the downloader and waits until it is idle. The
 * tests then compare the order of requests and the files in the folder.
 */
#include "clientcontextscope.h"
#include "httpfake.h"
#include "smallvolume.h"

#include "model/clientcontext.h"
#include "business/lessoncoursewaredownloader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString ListPath = QStringLiteral("/file/get/clilistlessondoc");

// Builds the body of a list answer: status 1 and a data array with one object per URL, each
// holding attach_convert_url. An empty list gives an empty array, which is still a valid answer
// with nothing to download.
QByteArray listAnswer(const QStringList &urls)
{
    QJsonArray data;
    for (const QString &url : urls) {
        data.append(QJsonObject{{QStringLiteral("attach_convert_url"), url}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), 1}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestLessonCoursewareDownloader : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpFake> m_fake;
    std::unique_ptr<ClientContextScope> m_context;
    // Filled in by ensureMediaFolder(), which returns the folder through its argument.
    QString m_media;

    LessonCoursewareDownloader *downloader() const { return LessonCoursewareDownloader::instance(); }

    // Usable only after initTestCase() has made the context, which owns this server.
    HttpFake &business() { return m_context->configServer(); }

    // Filters by path, so other calls that reach the business server do not disturb the counts.
    QList<HttpFakeRequest> listRequests()
    {
        QList<HttpFakeRequest> found;
        for (const HttpFakeRequest &request : business().requests()) {
            if (request.path == ListPath) {
                found.append(request);
            }
        }
        return found;
    }

    QString url(const QString &name) const { return m_fake->baseUrl() + QStringLiteral("/m/") + name; }

    // Asks the downloader for the path instead of repeating its naming rule, so the tests look
    // exactly where it writes.
    QString finished(const QString &name) const
    {
        return LessonCoursewareDownloader::finishedFilePath(m_media, url(name));
    }

    QString partial(const QString &name) const
    {
        return LessonCoursewareDownloader::downloadingFilePath(m_media, url(name));
    }

    // Lists the requested media names in the order of the server's log. mid(3) cuts off "/m/", so
    // "/m/a.mp3" becomes "a.mp3" and can be compared with the names given to answerList().
    QStringList mediaRequests() const
    {
        QStringList paths;
        for (const HttpFakeRequest &request : m_fake->requests()) {
            if (request.path.startsWith(QLatin1String("/m/"))) {
                paths.append(request.path.mid(3));
            }
        }
        return paths;
    }

    // Turns bare names into URLs on the media server and sets them as the answer to list requests.
    // A later call within the same test replaces the answer.
    void answerList(const QStringList &names)
    {
        QStringList urls;
        for (const QString &name : names) {
            urls.append(url(name));
        }
        business().setReply(QStringLiteral("POST"), ListPath, HttpFakeReply::json(listAnswer(urls)));
    }

    // Both conditions are needed: after stop(false) the downloader no longer counts as started,
    // but its current entry is still being fetched. Runs the event loop meanwhile, so the
    // transfers can go on.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor(
            [this] { return !downloader()->isStarted() && downloader()->downloadingUrl().isEmpty(); }, 20000);
    }

    // Writes a file and moves its modification time ageSeconds into the past, for example 60 for a
    // file last written a minute ago. The time is set while the file is still open, as
    // setFileTime() requires. A failing check leaves only this helper; the test is marked as
    // failed, but its body goes on.
    static void writeFile(const QString &path, const QByteArray &content, int ageSeconds)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.flush(); // a later flush would make the file new again
        const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        file.close();
    }

private slots:
    void initTestCase()
    {
        m_fake = std::make_unique<HttpFake>();
        QVERIFY(m_fake->start());
        // The scope's own server is the business server; m_fake serves the media.
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        QVERIFY(LessonCoursewareDownloader::ensureMediaFolder(m_media));
        // Made while the context's business service exists.
        QVERIFY(downloader());
    }

    // Puts the shared state back before each test. The class is cleared before user and class are
    // set again, and their values "tok1" and "L7" turn up later in the list request.
    void init()
    {
        ClientContext *context = ClientContext::instance();
        context->clearCurrentClass();
        context->setCurrentUser(QStringLiteral(R"({"type":"teacher","id":"t1","name":"T","token":"tok1"})"));
        context->setCurrentClass(QStringLiteral(R"({"id":"L7","category":"largeClass","status":1})"));
        // Without a current class start() does nothing, so a class that was not accepted is better
        // noticed here than as a timeout later.
        QVERIFY(context->currentClass());
        m_fake->clearRequests();
        business().clearRequests();
        // Serves 1000 bytes for a media URL that has no reply of its own, which is the size the
        // tests expect of a finished file.
        m_fake->setDefaultReply(HttpFakeReply::streamed(1000));
        // Several tests use the same names, such as a.mp3. A finished file left by an earlier test
        // would make the downloader skip the entry, and the expected request would be missing.
        QDir(m_media).removeRecursively();
        QVERIFY(LessonCoursewareDownloader::ensureMediaFolder(m_media));
    }

    // Aborts whatever a test left running, even one that failed half-way, and waits, so that no
    // late transfer shows up in the next test's requests or folder.
    void cleanup()
    {
        downloader()->stop(true);
        QVERIFY(waitUntilIdle());
    }

    void cleanupTestCase() { m_fake->stop(); }

    // The suffix comes from the URL's path alone and keeps its case: the dot in "?x=1.2" plays no
    // part. The encoded rows hide separators or dots in the ending, which must not reach the file
    // name.
    void mediaNamesStayInTheMediaFolder_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "http://h/a/b.mp4"
                               << "mp4";
        QTest::newRow("upper case") << "http://h/a/b.MP3"
                                    << "MP3";
        QTest::newRow("query is no suffix") << "http://h/a/b.mp4?x=1.2"
                                            << "mp4";
        QTest::newRow("encoded separator") << "http://h/a/b.x%2F..%2F..%2Fevil"
                                           << "";
        QTest::newRow("encoded backslash") << "http://h/a/b.mp4%5C..%5Cevil"
                                           << "";
        QTest::newRow("encoded dots") << "http://h/a/b.%2E%2E"
                                      << "";
    }

    // The stem has 32 characters whatever the length of the URL. The finished file adds the prefix
    // "s_" and the suffix to it, while the link file uses the bare stem with ".link".
    void mediaNamesStayInTheMediaFolder()
    {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        QCOMPARE(LessonCoursewareDownloader::mediaFileSuffix(url), suffix);
        const QString stem = LessonCoursewareDownloader::mediaFileStem(url);
        QCOMPARE(stem.size(), 32);
        QCOMPARE(LessonCoursewareDownloader::finishedFilePath(QStringLiteral("/m"), url),
                 QStringLiteral("/m/s_") + stem + QLatin1Char('.') + suffix);
        QCOMPARE(LessonCoursewareDownloader::linkFilePath(QStringLiteral("/m"), url),
                 QStringLiteral("/m/") + stem + QStringLiteral(".link"));
    }

    // Of nine URLs, 2.wav and 4.pdf are passed over because only mp3 and mp4 count, in upper or
    // lower case. The limit of five applies to what remains: 1, 3, 5, 6 and 7 are fetched, 8 and 9
    // are not.
    void downloadsTheFirstFiveMediaUrlsInOrder()
    {
        answerList({QStringLiteral("1.mp3"), QStringLiteral("2.wav"), QStringLiteral("3.MP4"), QStringLiteral("4.pdf"),
                    QStringLiteral("5.mp4"), QStringLiteral("6.mp3"), QStringLiteral("7.mp4"), QStringLiteral("8.mp3"),
                    QStringLiteral("9.mp4")});
        downloader()->start();
        // The second start() comes while the list request is still under way and must not send
        // another one.
        downloader()->start();
        QVERIFY(waitUntilIdle());

        const QList<HttpFakeRequest> requests = listRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).part("lid"), QByteArray("L7"));
        QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer tok1"));
        const QStringList taken{QStringLiteral("1.mp3"), QStringLiteral("3.MP4"), QStringLiteral("5.mp4"),
                                QStringLiteral("6.mp3"), QStringLiteral("7.mp4")};
        QCOMPARE(mediaRequests(), taken);
        for (const QString &name : taken) {
            QVERIFY2(QFile::exists(finished(name)), qPrintable(name));
            QVERIFY(!QFile::exists(partial(name)));
            QCOMPARE(QFileInfo(finished(name)).size(), qint64(1000));
        }
        QVERIFY(!QFile::exists(finished(QStringLiteral("8.mp3"))));

        // An idle downloader asks again on the next start.
        answerList({});
        downloader()->start();
        // The log still holds the first list request, so 2 means exactly one new one. It is sent
        // asynchronously, hence the repeated check.
        QTRY_COMPARE(listRequests().size(), 2);
        QVERIFY(waitUntilIdle());
    }

    // A media file that does not fit on the volume is no finished file: it
    // is neither kept nor renamed to its finished name.
    void fileCutByAFullVolumeIsNotTakenAsFinished()
    {
        // Mounted over the media folder itself, so the downloader writes to it without being told
        // of another path.
        SmallVolume volume(m_media, 64);
        if (!volume.isMounted()) {
            QSKIP("a small volume needs root");
        }
        m_fake->setDefaultReply(HttpFakeReply::streamed(300000));
        answerList({QStringLiteral("big.mp4")});
        downloader()->start();
        // Makes sure that a download was really tried. Without this, the missing files below would
        // prove nothing.
        QTRY_COMPARE(mediaRequests().size(), 1);
        QVERIFY(waitUntilIdle());
        QVERIFY(!QFile::exists(finished(QStringLiteral("big.mp4"))));
        QVERIFY(!QFile::exists(partial(QStringLiteral("big.mp4"))));
    }

    // Covers four states of an entry. done.mp3 is already finished and is skipped; busy.mp4 has a
    // partial file only 5 seconds old and is left to whoever writes it; stale.mp4 has one that is
    // 60 seconds old and is fetched again; new.mp3 has no file yet. So the age limit for a partial
    // file lies somewhere between 5 and 60 seconds.
    void finishedAndFreshPartialFilesAreLeftAlone()
    {
        answerList({QStringLiteral("done.mp3"), QStringLiteral("busy.mp4"), QStringLiteral("stale.mp4"),
                    QStringLiteral("new.mp3")});
        writeFile(finished(QStringLiteral("done.mp3")), "DONE", 0);
        writeFile(partial(QStringLiteral("busy.mp4")), "BUSY", 5);
        writeFile(partial(QStringLiteral("stale.mp4")), "STALE", 60);
        downloader()->start();
        QVERIFY(waitUntilIdle());

        QCOMPARE(mediaRequests(), (QStringList{QStringLiteral("stale.mp4"), QStringLiteral("new.mp3")}));
        QFile done(finished(QStringLiteral("done.mp3")));
        QVERIFY(done.open(QIODevice::ReadOnly));
        QCOMPARE(done.readAll(), QByteArray("DONE"));
        // Still someone else's: never given the finished name.
        QVERIFY(QFile::exists(partial(QStringLiteral("busy.mp4"))));
        QVERIFY(!QFile::exists(finished(QStringLiteral("busy.mp4"))));
        // The old partial content is replaced, not continued: appending to the 5 bytes of "STALE"
        // would give 1005.
        QCOMPARE(QFileInfo(finished(QStringLiteral("stale.mp4"))).size(), qint64(1000));
        QVERIFY(!QFile::exists(partial(QStringLiteral("stale.mp4"))));
        QVERIFY(QFile::exists(finished(QStringLiteral("new.mp3"))));
    }

    void nothingIsAskedWithoutClassAndUser_data()
    {
        QTest::addColumn<bool>("withClass");
        QTest::addColumn<bool>("withUser");
        QTest::newRow("no class") << false << true;
        QTest::newRow("no user") << true << false;
    }

    // init() has already set both user and class, so the one that the row leaves out has to be
    // taken away again before start().
    void nothingIsAskedWithoutClassAndUser()
    {
        QFETCH(bool, withClass);
        QFETCH(bool, withUser);
        ClientContext *context = ClientContext::instance();
        context->clearCurrentClass();
        context->setCurrentUser(withUser ? QStringLiteral(R"({"type":"teacher","id":"t1","token":"tok1"})")
                                         : QString());
        if (withClass) {
            context->setCurrentClass(QStringLiteral(R"({"id":"L7","category":"largeClass","status":1})"));
        }
        business().clearRequests();
        downloader()->start();
        QVERIFY(!downloader()->isStarted());
        QCOMPARE(listRequests().size(), 0);
    }

    // The delayed reply for b.mp3 keeps it current long enough to stop the downloader in the
    // middle of the chain. stop(false) takes effect at once for isStarted(), yet b.mp3 still
    // arrives and gets its finished name, while c.mp3 and d.mp3 are never requested.
    void stopWithoutForceFinishesTheCurrentEntry()
    {
        answerList(
            {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3"), QStringLiteral("d.mp3")});
        HttpFakeReply slow = HttpFakeReply::streamed(1000);
        slow.delayMs = 300;
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/m/b.mp3"), slow);
        downloader()->start();
        QTRY_COMPARE_WITH_TIMEOUT(downloader()->downloadingUrl(), url(QStringLiteral("b.mp3")), 20000);
        downloader()->stop(false);
        QVERIFY(!downloader()->isStarted());
        QVERIFY(waitUntilIdle());
        QCOMPARE(mediaRequests(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
        QVERIFY(QFile::exists(finished(QStringLiteral("b.mp3"))));
        QVERIFY(!QFile::exists(partial(QStringLiteral("c.mp3"))));
        QVERIFY(!QFile::exists(finished(QStringLiteral("c.mp3"))));
    }

    // The server sends half of b.mp3 and then holds the connection, so this entry can only end by
    // being aborted. After stop(true) the current URL is empty at once, without the event loop
    // running, and no finished file appears.
    void stopWithForceAbortsTheCurrentEntry()
    {
        answerList(
            {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3"), QStringLiteral("d.mp3")});
        HttpFakeReply held = HttpFakeReply::streamed(100000);
        held.streamStopAt = 50000;
        held.streamHold = true;
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/m/b.mp3"), held);
        downloader()->start();
        // Waits for bytes on disk, not just for the request, so the abort hits a transfer that has
        // already begun to write.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial(QStringLiteral("b.mp3"))).size() > 0, 20000);
        QCOMPARE(downloader()->downloadingUrl(), url(QStringLiteral("b.mp3")));
        downloader()->stop(true);
        QVERIFY(downloader()->downloadingUrl().isEmpty());
        QVERIFY(!downloader()->isStarted());
        // A late list answer of the stopped class starts nothing.
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/m/b.mp3"), HttpFakeReply::streamed(10));
        // Calls the slot directly, the way an answer would arrive that was still under way when
        // the downloader was stopped. e.mp3 must then be missing from the requests below.
        downloader()->onGetLessonCoursewareSuccess({url(QStringLiteral("e.mp3"))});
        QVERIFY(downloader()->downloadingUrl().isEmpty());
        QCOMPARE(mediaRequests(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
        QVERIFY(!QFile::exists(finished(QStringLiteral("b.mp3"))));
    }

    // While a.mp3 is slowly being fetched, a second list comes in. Its entries go behind the
    // running one instead of starting a parallel download, and they pass the same filter: x.mp4 is
    // fetched after a.mp3, y.txt is dropped.
    void aSecondAnswerJoinsTheRunningChain()
    {
        answerList({QStringLiteral("a.mp3")});
        HttpFakeReply slow = HttpFakeReply::streamed(1000);
        slow.delayMs = 300;
        m_fake->setReply(QStringLiteral("GET"), QStringLiteral("/m/a.mp3"), slow);
        downloader()->start();
        // The chain must be running when the second answer comes, or it would be treated as a late
        // one.
        QTRY_COMPARE_WITH_TIMEOUT(downloader()->downloadingUrl(), url(QStringLiteral("a.mp3")), 20000);
        downloader()->onGetLessonCoursewareSuccess({url(QStringLiteral("x.mp4")), url(QStringLiteral("y.txt"))});
        QVERIFY(waitUntilIdle());
        QCOMPARE(mediaRequests(), (QStringList{QStringLiteral("a.mp3"), QStringLiteral("x.mp4")}));
    }
};

QTEST_GUILESS_MAIN(TestLessonCoursewareDownloader)
#include "tst_lessoncoursewaredownloader.moc"
