// The teacher board's blackboard cache: the index of cached pages that the
// blackboard export reads, damaged or cut by a crash, and the cache folders
// made from the class's and the document's ids.
#include "classboard/teacher/teacherclassboard.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int waitMs = 20000;

QByteArray qtList(const QList<int> &pages)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pages;
    return bytes;
}

// A count as the stream writes it, followed by the given values.
QByteArray claimedList(quint32 claimed, const QList<int> &values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << claimed;
    for (int value : values) {
        stream << qint32(value);
    }
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<int> firstPages(int count)
{
    QList<int> pages;
    for (int i = 0; i < count; ++i) {
        pages << i;
    }
    return pages;
}

} // namespace

class TestBlackboardCache : public QObject
{
    Q_OBJECT

private slots:
    void indexKeepsThePagesItHolds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("pages");

        const QList<int> ten = firstPages(10);
        const QByteArray whole = qtList(ten);
        QTest::newRow("whole") << qtList({3, 1, 7}) << QList<int>{3, 1, 7};
        QTest::newRow("empty file") << QByteArray() << QList<int>();
        QTest::newRow("claims 2^31 - 1") << claimedList(0x7fffffff, {3, 1, 7}) << QList<int>{3, 1, 7};
        QTest::newRow("claims 2^32 - 1") << claimedList(0xffffffff, {5, 6}) << QList<int>{5, 6};
        QTest::newRow("cut in half") << whole.left(whole.size() / 2) << firstPages((whole.size() / 2 - 4) / 4);
        QTest::newRow("cut inside a value") << whole.left(4 + 3 * 4 + 2) << firstPages(3);
        QTest::newRow("cut inside the count") << whole.left(3) << QList<int>();
        QTest::newRow("more than claimed") << claimedList(2, {4, 5, 6}) << QList<int>{4, 5};
    }

    void indexKeepsThePagesItHolds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, pages);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        QVERIFY(writeFile(path, bytes));

        TeacherClassBoard board;
        QVERIFY(board.loadBlackboardIndexFromFile(path));
        QCOMPARE(board.blackboardCachedPages(), pages);

        // The next page joins what was there, in the format the export reads.
        QVERIFY(board.addBlackboardCachedPage(path, 99));
        QDataStream stream(readFile(path));
        QList<int> written;
        stream >> written;
        QCOMPARE(stream.status(), QDataStream::Ok);
        QCOMPARE(written, pages + QList<int>{99});
    }

    void aMissingIndexEmptiesTheList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        QVERIFY(writeFile(path, qtList({1, 2})));
        TeacherClassBoard board;
        QVERIFY(board.loadBlackboardIndexFromFile(path));
        QVERIFY(!board.loadBlackboardIndexFromFile(dir.filePath(QStringLiteral("none.txt"))));
        QVERIFY(board.blackboardCachedPages().isEmpty());
    }

    void aPageIsListedOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        TeacherClassBoard board;
        for (int page : {2, 0, 2, 5, 0}) {
            QVERIFY(board.addBlackboardCachedPage(path, page));
        }
        QCOMPARE(readFile(path), qtList({2, 0, 5}));
    }

    // A child adds page after page and is killed at any moment of a write:
    // every index it leaves reads, and holds every page it reported saved.
    void theIndexOutlivesKilledWriters()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        int reported = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess child;
            child.setProgram(QStringLiteral(BLACKBOARDINDEX_CHILD));
            child.setArguments({path});
            child.start();
            QVERIFY2(child.waitForStarted(waitMs), qPrintable(child.errorString()));
            // Killed after one to four completed writes: lands anywhere in
            // the next one.
            const int writes = 1 + round % 4;
            int seen = 0;
            while (seen < writes) {
                if (!child.canReadLine()) {
                    QVERIFY2(child.waitForReadyRead(waitMs), "the child saves nothing");
                    continue;
                }
                const QByteArray line = child.readLine().trimmed();
                QVERIFY(line.startsWith("saved "));
                reported = qMax(reported, line.mid(6).toInt());
                ++seen;
            }
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(waitMs));

            TeacherClassBoard board;
            QVERIFY(board.loadBlackboardIndexFromFile(path));
            const QList<int> pages = board.blackboardCachedPages();
            QVERIFY2(pages.size() >= reported, qPrintable(QStringLiteral("round %1: %2 pages of %3 reported")
                                                              .arg(round)
                                                              .arg(pages.size())
                                                              .arg(reported)));
            QCOMPARE(pages, firstPages(pages.size()));
        }
    }

    void cacheFoldersStayInside_data()
    {
        QTest::addColumn<QString>("lessonId");
        QTest::addColumn<QString>("docId");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain ids") << "L100"
                                   << "doc-7" << QStringLiteral("blackboard_writing/L100/doc-7/images");
        QTest::newRow("parent") << "../x"
                                << "d" << QString();
        QTest::newRow("only dots") << ".."
                                   << "." << QString();
        QTest::newRow("absolute") << "/etc"
                                  << "d" << QString();
        QTest::newRow("backslash") << "..\\..\\x"
                                   << "d" << QString();
        QTest::newRow("control characters") << QStringLiteral("a\nb\x01")
                                            << "d" << QString();
        QTest::newRow("encoded separator") << "a%2Fb"
                                           << "../../d" << QString();
    }

    void cacheFoldersStayInside()
    {
        QFETCH(QString, lessonId);
        QFETCH(QString, docId);
        QFETCH(QString, expected);

        const QString sub = TeacherClassBoard::blackboardCacheSubPath(lessonId, docId);
        if (!expected.isEmpty()) {
            QCOMPARE(sub, expected);
        }
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("blackboard_writing"));
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QDir(dir.path()).mkpath(sub));
        const QString made = QDir(dir.filePath(sub)).canonicalPath();
        QVERIFY2(made.startsWith(QDir(root).canonicalPath() + QLatin1Char('/')), qPrintable(made));
        // Lesson, document and "images": three levels below the root.
        QCOMPARE(made.mid(QDir(root).canonicalPath().size() + 1).split(QLatin1Char('/')).size(), 3);
    }

    void distinctIdsNeverShareAFolder()
    {
        const QStringList ids{"a/b", "a%2Fb", "a\\b", "ab", "..", "%2E%2E", ".", "a\nb"};
        QSet<QString> folders;
        for (const QString &id : ids) {
            folders.insert(TeacherClassBoard::blackboardCacheSubPath(id, QStringLiteral("d")));
        }
        QCOMPARE(folders.size(), ids.size());
        QVERIFY(TeacherClassBoard::blackboardCacheSubPath(QString(), QStringLiteral("d")).isEmpty());
    }
};

QTEST_MAIN(TestBlackboardCache)
#include "tst_blackboardcache.moc"
