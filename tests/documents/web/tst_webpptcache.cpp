// The courseware cache: keys and local addresses, and download tasks
// against a local server that serves good, hostile and broken packages.
#include "documents/web/webpptcachemanager.h"
#include "httpfake.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One archive member for makeZip. The name is passed to the archive as given, so ".." parts and
// absolute paths stay in it. For a link entry the data is the link's target.
struct Entry
{
    QString name;
    QByteArray data;
    bool symlink = false;
};

// Builds the archive in a temporary folder and answers its bytes, so that a test can serve them,
// hash them or cut them short. The folder goes away on return.
QByteArray makeZip(const QList<Entry> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    {
        // The inner scope ends the archive before the file is read back: close() writes the
        // central directory, and without it the bytes would not be a complete zip.
        QuaZip zip(path);
        zip.open(QuaZip::mdCreate);
        for (const Entry &entry : entries) {
            QuaZipNewInfo info(entry.name);
            if (entry.symlink) {
                // The upper 16 bits of the external attributes hold the Unix mode. Octal 0120777
                // is a symbolic link with all permissions, so the field becomes 0xA1FF0000.
                info.externalAttr = quint32(0120777) << 16;
            }
            QuaZipFile file(&zip);
            file.open(QIODevice::WriteOnly, info);
            file.write(entry.data);
            file.close();
        }
        zip.close();
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Answers 32 lower-case hex digits, the same form as the keys that keysAndLocalAddresses expects.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Fills both values in without JSON escaping, so neither may contain a quote or a backslash.
QByteArray manifest(const QString &package, const QString &md5)
{
    return QStringLiteral("{\"package\":\"%1\",\"package_md5\":\"%2\"}").arg(package, md5).toUtf8();
}

// Every file under the folder, relative to it.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden and System bring in dot files and dangling links, so a stray one also shows up in a
    // comparison. Folders are not listed, so an empty one goes unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(root).relativeFilePath(it.next());
    }
    // The iterator promises no order, and callers compare whole lists.
    files.sort();
    return files;
}

} // namespace

// All tests share one cache manager, with its task numbers and its index, and Qt Test runs the
// slots in the order declared here. Each download therefore uses a folder path of its own on the
// server, which gives it a key no other test has touched.
class TestWebPPTCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Must stay ahead of every test that starts a task, because it expects the numbers 1 and 2.
    void taskIdsCountFromOne();
    void keysAndLocalAddresses();
    void folderWithoutPageIsNotACopy();
    void addressWithoutFolderIsNeverCached();
    void downloadMakesACopyAtOnce();
    void badTaskEnds_data();
    void badTaskEnds();

private:
    // Runs one task for the courseware at dir and answers its result.
    int runTask(const QString &dir, int *taskId = nullptr);

    HttpFake m_server;
    WebPPTCacheManager *m_cache = nullptr;
    // Target of the absolute archive entry; badTaskEnds checks that nothing appears in it.
    QTemporaryDir m_outside;
    QTemporaryDir m_cacheHome;
};

void TestWebPPTCache::initTestCase()
{
    QVERIFY(m_server.start());
    // A cache of this run only: the manager reads the location once.
    qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    m_cache = WebPPTCacheManager::instance();
    // Stops the run here if the manager did not take up the temporary location, before any folder
    // is made under its root.
    QVERIFY(m_cache->cacheRoot().startsWith(m_cacheHome.path()));
    // Keeps the rows whose server never answers far below the 15 seconds runTask waits.
    m_cache->setRequestTimeoutMs(1500);
    // Folders present before the first question of the run: the index is
    // read once.
    const auto makeFolder = [this](const QString &url, const QStringList &files) {
        // A failed check inside this lambda returns from the lambda only, and initTestCase carries
        // on with the next folder.
        const QString folder = m_cache->cacheRoot() + QLatin1Char('/') + WebPPTCacheManager::keyOfUrl(url);
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : files) {
            QFile file(folder + QLatin1Char('/') + name);
            // Opening for writing creates an empty file; these tests need its presence, not its
            // content.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    };
    makeFolder(QStringLiteral("https://cdn.example.com/c1/c 2/c3/doc.html"), {QStringLiteral("doc.html")});
    // Has the archive and the marker but no page, for folderWithoutPageIsNotACopy.
    makeFolder(QStringLiteral("https://cdn.example.com/only/zip/doc.html"),
               {QStringLiteral("all.zip"), QStringLiteral("done")});
}

// Answers -1 if the manager refuses to start and -2 if no end is signalled within 15 seconds.
// Otherwise it is the error the signal carries: 0 for success, and in the rows below 1 for a
// manifest that fails and 2 for a package that fails.
int TestWebPPTCache::runTask(const QString &dir, int *taskId)
{
    // The spy is connected before the start, so even a task that ends very quickly is recorded.
    QSignalSpy done(m_cache, &WebPPTCacheManager::signal_OnCacheDone);
    int id = 0;
    if (!m_cache->startCache(m_server.baseUrl() + dir + QStringLiteral("/doc.html"), id)) {
        return -1;
    }
    // Set before the wait, so the caller knows the number even when the wait times out.
    if (taskId) {
        *taskId = id;
    }
    if (!done.wait(15000)) {
        return -2;
    }
    return done.at(0).at(1).toInt();
}

void TestWebPPTCache::taskIdsCountFromOne()
{
    // Two starts for one uncached address make two tasks (the second has
    // nothing to fetch either: both fail alike).
    m_server.setReply(QStringLiteral("GET"), QStringLiteral("/ids/a/manifest"), HttpFakeReply::json("{}", 404));
    // One spy counts the ends of both tasks, in whichever order they come.
    QSignalSpy done(m_cache, &WebPPTCacheManager::signal_OnCacheDone);
    int first = 0;
    int second = 0;
    QVERIFY(m_cache->startCache(m_server.baseUrl() + QStringLiteral("/ids/a/doc.html"), first));
    QVERIFY(m_cache->startCache(m_server.baseUrl() + QStringLiteral("/ids/a/doc.html"), second));
    QCOMPARE(first, 1);
    QCOMPARE(second, 2);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 15000);
    // A failed task's record stays, but its worker thread has ended.
    QVERIFY(m_cache->task(1));
    QVERIFY(!m_cache->task(1)->isWorking());
    QVERIFY(!m_cache->task(2)->isWorking());
}

// A key is the MD5 of the folder path without its outer slashes. Scheme, host, port, page name and
// query do not count, so one copy serves the same courseware from different hosts.
void TestWebPPTCache::keysAndLocalAddresses()
{
    // Both addresses reduce to "x/y", although everything around that path differs.
    const QString a = QStringLiteral("https://cdn-a.example.com/x/y/doc.html");
    const QString b = QStringLiteral("http://other.example.org:8080/x/y/index.html?slide=2");
    QCOMPARE(WebPPTCacheManager::keyOfUrl(a), WebPPTCacheManager::keyOfUrl(b));
    QCOMPARE(WebPPTCacheManager::keyOfUrl(a),
             QString::fromLatin1(QCryptographicHash::hash("x/y", QCryptographicHash::Md5).toHex()));
    // A page directly under the host has an empty folder path, and that still yields a key.
    QCOMPARE(WebPPTCacheManager::keyOfUrl(QStringLiteral("https://h.example.com/doc.html")),
             QString::fromLatin1(QCryptographicHash::hash("", QCryptographicHash::Md5).toHex()));

    // initTestCase made this folder from the address without a query; the lookup must find it with
    // one. The space in "c 2" also passes through the key.
    const QString url = QStringLiteral("https://cdn.example.com/c1/c 2/c3/doc.html?type=thum&slide=3");
    const QString folder = m_cache->cacheRoot() + QLatin1Char('/') + WebPPTCacheManager::keyOfUrl(url);
    QVERIFY(m_cache->isCached(url));
    const QString local = m_cache->localUrl(url);
    QCOMPARE(local,
             QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded) + QStringLiteral("/doc.html?type=thum&slide=3"));
    QVERIFY(local.startsWith(QStringLiteral("file:///")));
    // The absolute path brings the third slash itself; a fourth would mean that one was added
    // twice.
    QVERIFY(!local.startsWith(QStringLiteral("file:////")));
    QCOMPARE(QUrl(local).toLocalFile(), folder + QStringLiteral("/doc.html"));
    QCOMPARE(QUrl(local).query(), QStringLiteral("type=thum&slide=3"));

    int id = 0;
    // An address that already has a copy starts no task.
    QVERIFY(!m_cache->startCache(url, id));
    // Without a copy the local address is empty, which tells the caller to stay with the remote
    // one.
    QCOMPARE(m_cache->localUrl(QStringLiteral("https://cdn.example.com/nothing/here/doc.html")), QString());
}

void TestWebPPTCache::folderWithoutPageIsNotACopy()
{
    const QString url = QStringLiteral("https://cdn.example.com/only/zip/doc.html");
    QVERIFY(!m_cache->isCached(url));
}

void TestWebPPTCache::addressWithoutFolderIsNeverCached()
{
    const QString url = m_server.baseUrl() + QStringLiteral("/doc.html");
    // The refusal must come without any traffic: the count is compared again after both calls.
    const int before = m_server.requestCount();
    int id = 0;
    QVERIFY(!m_cache->startCache(url, id));
    QVERIFY(!m_cache->isCached(url));
    QCOMPARE(m_server.requestCount(), before);
}

// Follows one good package from manifest to finished copy: the archive is fetched, checked against
// its MD5 and unpacked, and the page then counts as cached without the index being read anew.
void TestWebPPTCache::downloadMakesACopyAtOnce()
{
    const QByteArray zip =
        makeZip({{QStringLiteral("doc.html"), "<html>cached</html>"}, {QStringLiteral("js/player.js"), "var x = 1;"}});
    // The MD5 is served in upper case, so the comparison has to ignore case.
    m_server.setReply(QStringLiteral("GET"), QStringLiteral("/good/course/manifest"),
                      HttpFakeReply::json(manifest(QStringLiteral("all.zip"), md5Of(zip).toUpper())));
    HttpFakeReply package;
    package.body = zip;
    package.contentType = "application/zip";
    m_server.setReply(QStringLiteral("GET"), QStringLiteral("/good/course/all.zip"), package);

    // The query is absent from the address runTask starts, yet both lead to the same key.
    const QString url = m_server.baseUrl() + QStringLiteral("/good/course/doc.html?slide=1");
    QVERIFY(!m_cache->isCached(url));
    int id = 0;
    QCOMPARE(runTask(QStringLiteral("/good/course"), &id), 0);
    QVERIFY(m_cache->isCached(url));
    const QString folder = m_cache->cacheRoot() + QLatin1Char('/') + WebPPTCacheManager::keyOfUrl(url);
    // Listed in the sorted order filesUnder gives; the archive itself stays beside the unpacked
    // files.
    QCOMPARE(filesUnder(folder), (QStringList{QStringLiteral("all.zip"), QStringLiteral("doc.html"),
                                              QStringLiteral("done"), QStringLiteral("js/player.js")}));
    QFile done(folder + QStringLiteral("/done"));
    QVERIFY(done.open(QIODevice::ReadOnly));
    // The marker holds the finishing time in seconds since the epoch. Text that is no number reads
    // as 0 and fails the check too.
    QVERIFY(qAbs(done.readAll().toLongLong() - QDateTime::currentSecsSinceEpoch()) < 60);
    // A finished task is gone, with its thread.
    QTRY_VERIFY(!m_cache->task(id));
}

// Error 1 means the task ended at the manifest, so the package must not have been requested; error
// 2 means it ended at the package.
void TestWebPPTCache::badTaskEnds_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QByteArray>("manifestBody");
    QTest::addColumn<int>("manifestStatus");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<int>("packageMode"); // 0 served, 1 404, 2 never answers
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("packageFetched");

    const QByteArray good = makeZip({{QStringLiteral("doc.html"), "<html></html>"}});
    // Two levels up from a folder directly under the cache root is the root's parent, which
    // badTaskEnds compares before and after.
    const QByteArray dotdot = makeZip({{QStringLiteral("doc.html"), "x"}, {QStringLiteral("../../escaped.txt"), "x"}});
    const QByteArray absolute =
        makeZip({{QStringLiteral("doc.html"), "x"}, {m_outside.filePath(QStringLiteral("abs.txt")), "x"}});
    const QByteArray link = makeZip({{QStringLiteral("doc.html"), "x"}, {QStringLiteral("ln"), "/etc", true}});
    // Half the file lacks the central directory at the end of a zip. Its manifest carries the MD5
    // of the cut bytes, so the checksum matches and unpacking has to fail. The rows with bad
    // entries work the same way.
    const QByteArray cut = good.left(good.size() / 2);

    // The typed parameters give each value exactly its column's type, which QTest checks when a
    // row is filled.
    auto row = [](const char *name, const QString &dir, const QByteArray &body, int status, const QByteArray &zip,
                  int mode, int error,
                  bool fetched) { QTest::newRow(name) << dir << body << status << zip << mode << error << fetched; };
    row("manifest 404", "/m404/a", QByteArray("{}"), 404, good, 0, 1, false);
    row("manifest not JSON", "/mjunk/a", QByteArray("<html>"), 200, good, 0, 1, false);
    row("manifest without MD5", "/mnomd5/a", QByteArray("{\"package\":\"all.zip\"}"), 200, good, 0, 1, false);
    // A negative status selects the reply that never comes.
    row("manifest never answers", "/mnever/a", QByteArray(), -1, good, 0, 1, false);
    row("wrong MD5", "/wrongmd5/a", manifest(QStringLiteral("all.zip"), md5Of("other")), 200, good, 0, 2, true);
    row("entry with ..", "/dotdot/a/b", manifest(QStringLiteral("all.zip"), md5Of(dotdot)), 200, dotdot, 0, 2, true);
    row("absolute entry", "/absolute/a", manifest(QStringLiteral("all.zip"), md5Of(absolute)), 200, absolute, 0, 2,
        true);
    row("link entry", "/link/a", manifest(QStringLiteral("all.zip"), md5Of(link)), 200, link, 0, 2, true);
    row("cut archive", "/cut/a", manifest(QStringLiteral("all.zip"), md5Of(cut)), 200, cut, 0, 2, true);
    row("package 404", "/p404/a", manifest(QStringLiteral("all.zip"), md5Of(good)), 200, good, 1, 2, true);
    row("package never answers", "/pnever/a", manifest(QStringLiteral("all.zip"), md5Of(good)), 200, good, 2, 2, true);
}

void TestWebPPTCache::badTaskEnds()
{
    QFETCH(QString, dir);
    QFETCH(QByteArray, manifestBody);
    QFETCH(int, manifestStatus);
    QFETCH(QByteArray, package);
    QFETCH(int, packageMode);
    QFETCH(int, error);
    QFETCH(bool, packageFetched);

    m_server.setReply(QStringLiteral("GET"), dir + QStringLiteral("/manifest"),
                      manifestStatus < 0 ? HttpFakeReply::never() : HttpFakeReply::json(manifestBody, manifestStatus));
    HttpFakeReply packageReply;
    packageReply.body = package;
    packageReply.contentType = "application/zip";
    if (packageMode == 1) {
        packageReply.status = 404;
    } else if (packageMode == 2) {
        packageReply = HttpFakeReply::never();
    }
    m_server.setReply(QStringLiteral("GET"), dir + QStringLiteral("/all.zip"), packageReply);
    // Drops the requests of earlier rows, so the search for all.zip below sees this row's alone.
    m_server.clearRequests();

    // Both listings are taken before the task runs, since only a comparison shows what an entry
    // wrote outside its folder.
    const QStringList outsideBefore = filesUnder(m_outside.path());
    const QString parentOfRoot = QFileInfo(m_cache->cacheRoot()).absolutePath();
    const QStringList besideRootBefore = QDir(parentOfRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(runTask(dir), error);

    bool fetched = false;
    for (const HttpFakeRequest &request : m_server.requests()) {
        fetched = fetched || request.path.endsWith(QLatin1String("/all.zip"));
    }
    QCOMPARE(fetched, packageFetched);
    const QString url = m_server.baseUrl() + dir + QStringLiteral("/doc.html");
    QVERIFY(!m_cache->isCached(url));
    const QString folder = m_cache->cacheRoot() + QLatin1Char('/') + WebPPTCacheManager::keyOfUrl(url);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/doc.html")));
    // No unpacking folder may stay behind beside the courseware's own.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".unpack")));
    QCOMPARE(filesUnder(m_outside.path()), outsideBefore);
    QCOMPARE(QDir(parentOfRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), besideRootBefore);
    // Catches an entry that climbed one level only and landed in the root itself, which the
    // listing of the parent would not show.
    QVERIFY(!QFileInfo::exists(m_cache->cacheRoot() + QStringLiteral("/escaped.txt")));
}

QTEST_GUILESS_MAIN(TestWebPPTCache)
#include "tst_webpptcache.moc"
