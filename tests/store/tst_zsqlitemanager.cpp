/*
 * Checks how the local SQLite store behaves across opens, writes, removals and failures, mostly
 * through zSqliteManager and, for guarded writes and an unusable store, through
 * serializationCenter. Both objects come from instance() and outlive a test, while the folder and
 * the clock are made anew, so a test ties the store to its folder by calling open() or
 * initialize() first. StoreInspector then looks into the same database file directly, which
 * separates what is stored from what the getters report. A small ini file beside the database
 * records whether the last guarded write finished, and open() decides from it whether to keep the
 * data. Settings reach that file from the event loop, so events are processed before a folder is
 * dropped or compared.
 */
#include "fakeclock.h"
#include "logcapture.h"
#include "storeinspector.h"
#include "tempappdir.h"

#include "store/serializationcenter.h"
#include "store/zsqlitemanager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Together these four strings form the key of a document row. The argument order differs between
// calls: getters and savers take name, URL, class, institution, while the isPageExist and
// isDocExist checks take institution, class, URL, name. All are QString, so the compiler does not
// notice a swap.
const QString Inst = QStringLiteral("1001");
const QString Cls = QStringLiteral("c1");
const QString Url = QStringLiteral("https://cdn.example.com/doc1.pdf");
const QString Name = QStringLiteral("doc1");

zSqliteManager *store()
{
    return zSqliteManager::instance();
}

// Every file below the folder with a digest of its content.
QMap<QString, QByteArray> snapshotOf(const QString &folder)
{
    // A QMap is sorted by key, so two snapshots compare equal whatever order the file system lists
    // the entries in.
    QMap<QString, QByteArray> files;
    // Folders and hidden entries are listed too, so a new empty folder or a dot file also makes
    // two snapshots differ.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The word stays for a folder and for a file that cannot be opened. It cannot be mistaken
        // for a content digest, which is 40 hex digits.
        QByteArray digest = "folder";
        QFile file(path);
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        }
        files.insert(QDir(folder).relativeFilePath(path), digest);
    }
    return files;
}

} // namespace

// QTest runs init() and cleanup() around each test, and around each row where a slot of the same
// name ending in _data supplies rows. A test therefore starts with an empty folder and must not
// rely on rows left by an earlier one.
class TestZSqliteManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    // The tests move this clock to give rows an age. Save times, restore stamps and the purge on
    // open are all expected to follow it.
    std::unique_ptr<FakeClock> m_clock;

    // Built anew on each call, because newAppDir() can replace m_app in the middle of a test and a
    // stored path would still point into the old folder.
    QString dbPath() const { return m_app->dataFilePath(QStringLiteral("data/serialization.data")); }
    QString statePath() const { return m_app->dataFilePath(QStringLiteral("data/serialization_state.ini")); }

    void newAppDir()
    {
        // The store's settings may still hold a state to write into the old folder.
        QCoreApplication::processEvents();
        // Resetting first destroys the old TempAppDir before the next one is constructed. With the
        // assignment alone the new one would be constructed while the old one still exists.
        m_app.reset();
        m_app = std::make_unique<TempAppDir>();
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<FakeClock>();
        m_app = std::make_unique<TempAppDir>();
        // The center is shared by all tests in the process, so its switch is set here rather than
        // taken as an earlier test left it.
        serializationCenter::instance()->setEnabled(true);
    }

    void cleanup()
    {
        // Pending settings writes must run while the folder still exists, for the same reason as
        // in newAppDir().
        QCoreApplication::processEvents();
        m_app.reset();
        m_clock.reset();
    }

    // Starts from a folder without "data", so open() has to create the folder, the file and the
    // tables. A write and a second open() then show that the upgrade step neither adds the backup
    // column twice nor loses its value.
    void firstOpenBuildsTheStore()
    {
        QVERIFY(!QFileInfo::exists(m_app->dataFilePath(QStringLiteral("data"))));
        QVERIFY(store()->open());
        QVERIFY(QFileInfo(m_app->dataFilePath(QStringLiteral("data"))).isDir());
        QVERIFY(QFileInfo::exists(dbPath()));
        QVERIFY2(!QFileInfo::exists(statePath()), "nothing has been written yet");

        const QStringList docColumns = {QStringLiteral("c_institution_id"), QStringLiteral("c_class_id"),
                                        QStringLiteral("c_doc_url"),        QStringLiteral("c_doc_name"),
                                        QStringLiteral("c_page_id_last"),   QStringLiteral("c_doc_snapshot"),
                                        QStringLiteral("c_doc_backup_url")};
        {
            // The inner braces end this inspector before the store writes and opens again.
            StoreInspector inspector(dbPath());
            // Lists compare by position, so the expected names stand in alphabetical order. A new
            // table has to be added at its sorted place, and the count of six in
            // unfinishedWriteEmptiesTheStore() changes with it.
            QCOMPARE(inspector.tables(),
                     QStringList({QStringLiteral("t_scribble_class_1_1"), QStringLiteral("t_scribble_doc_1_1"),
                                  QStringLiteral("t_scribble_page_1_1"), QStringLiteral("t_temp_lesson"),
                                  QStringLiteral("t_temp_lesson_chat_log"), QStringLiteral("t_temp_lesson_setting")}));
            QCOMPARE(inspector.columns(QStringLiteral("t_scribble_doc_1_1")), docColumns);
            QCOMPARE(inspector.columns(QStringLiteral("t_scribble_page_1_1")).size(), 9);
            QCOMPARE(inspector.columns(QStringLiteral("t_scribble_class_1_1")).size(), 7);
        }

        store()->setDocBackupUrl(QStringLiteral("https://backup/doc1.pdf"), Name, Url, Cls, Inst);
        // Opening again runs the upgrade on a table that has the column already.
        QVERIFY(store()->open());
        StoreInspector inspector(dbPath());
        QCOMPARE(inspector.columns(QStringLiteral("t_scribble_doc_1_1")), docColumns);
        QCOMPARE(store()->getDocBackupUrl(Name, Url, Cls, Inst), QStringLiteral("https://backup/doc1.pdf"));
    }

    // Goes through serializationCenter because the state file belongs to its saves. The same save
    // made directly on the store leaves no state file, as the "no state file" row of
    // unfinishedWriteEmptiesTheStore() shows.
    void guardedWriteLeavesFinishedState()
    {
        QVERIFY(serializationCenter::instance()->initialize());
        serializationCenter::instance()->saveDocList("list", Cls, Inst);
        // QSettings writes its file later, from the event loop. QTRY_VERIFY keeps processing
        // events until the file appears or its timeout ends, where a plain QVERIFY could look too
        // early.
        QTRY_VERIFY(QFile::exists(statePath()));
        QSettings state(statePath(), QSettings::IniFormat);
        QCOMPARE(state.value(QStringLiteral("datastate/state")).toInt(), 1);
        // Checks the raw text as well, because other tests write this section by hand and depend
        // on the store using the same name.
        QVERIFY(m_app->readDataFile(QStringLiteral("data/serialization_state.ini")).contains("[datastate]"));
    }

    // Data is kept when the state is 1 or when there is no state file. A state of 0 empties the
    // store, and so does an unknown one: 7 is treated like an unfinished write.
    void unfinishedWriteEmptiesTheStore_data()
    {
        QTest::addColumn<QByteArray>("stateFile");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("no state file") << QByteArray() << false;
        QTest::newRow("finished") << QByteArray("[datastate]\nstate=1\n") << false;
        QTest::newRow("unfinished") << QByteArray("[datastate]\nstate=0\n") << true;
        QTest::newRow("unknown state") << QByteArray("[datastate]\nstate=7\n") << true;
    }

    void unfinishedWriteEmptiesTheStore()
    {
        QFETCH(QByteArray, stateFile);
        QFETCH(bool, emptied);

        QVERIFY(store()->open());
        store()->saveDocList("list", Cls, Inst);
        store()->savePageScribble("strokes", QStringLiteral("1"), Name, Url, Cls, Inst);
        // Lets any pending settings write happen now, so that it cannot later replace the state
        // file prepared below.
        QCoreApplication::processEvents();
        if (!stateFile.isEmpty()) {
            QVERIFY(m_app->writeDataFile(QStringLiteral("data/serialization_state.ini"), stateFile));
        }
        if (emptied) {
            // Leftovers of an interrupted SQLite write must go with the data.
            for (const char *suffix : {"-journal", "-wal", "-shm"}) {
                // These are the names SQLite gives its side files, filled here with 2048 bytes
                // that are no valid journal. The rows that keep their data get none, so there the
                // later check shows that open() leaves no side file of its own.
                QVERIFY(m_app->writeDataFile(QStringLiteral("data/serialization.data") + QLatin1String(suffix),
                                         QByteArray(2048, 'x')));
            }
        }

        QVERIFY(store()->open());
        QCOMPARE(store()->getDocList(Cls, Inst), emptied ? QByteArray() : QByteArray("list"));
        QCOMPARE(store()->isPageExist(Inst, Cls, Url, Name, QStringLiteral("1")), !emptied);
        for (const char *suffix : {"-journal", "-wal", "-shm"}) {
            QVERIFY(!QFileInfo::exists(dbPath() + QLatin1String(suffix)));
        }
        {
            StoreInspector inspector(dbPath());
            // Emptying removes rows but not the layout: all six tables must be there again after
            // the same open().
            QCOMPARE(inspector.tables().size(), 6);
        }
        // Open leaves the state alone: an unfinished state empties every start
        // until a write completes.
        QCOMPARE(m_app->readDataFile(QStringLiteral("data/serialization_state.ini")), stateFile);
        if (emptied) {
            // This save goes directly to the store and so does not mark the state as finished. The
            // file still says 0 or 7, and the next open() throws the new list away as well.
            store()->saveDocList("again", Cls, Inst);
            QVERIFY(store()->open());
            QVERIFY(store()->getDocList(Cls, Inst).isEmpty());
        }
    }

    // A write interrupted mid-transaction leaves a hot journal beside the
    // database. The journal belongs to the data being thrown away: it must not
    // be played back into the emptied file.
    void unfinishedWriteDropsItsJournal()
    {
        QVERIFY(store()->open());
        // This row and the 20 pages below are committed data. They are what a played back journal
        // would bring back, so finding them again or not tells the two restarts apart.
        store()->saveDocList("old list", QStringLiteral("old"), Inst);
        for (int page = 0; page < 20; ++page) {
            store()->savePageScribble(QByteArray(4096, 'o'), QString::number(page), Name, Url, QStringLiteral("old"),
                                      Inst);
        }

        QTemporaryDir crashed;
        QVERIFY(crashed.isValid());
        {
            StoreInspector writer(dbPath());
            // Limits SQLite's page cache to two pages. The transaction below inserts 200 blobs of
            // 4096 bytes, about 800 KB, so changed pages have to go to the database file before
            // any commit.
            QVERIFY(writer.exec(QStringLiteral("PRAGMA cache_size=2;")));
            QVERIFY(writer.exec(QStringLiteral("BEGIN;")));
            // Changing the committed class row makes SQLite put the original page into the journal
            // first. That saved page is where "old list" comes from when the journal is played
            // back.
            QVERIFY(writer.exec(QStringLiteral("DELETE FROM t_scribble_class_1_1;")));
            // Enough new pages to spill the cache, so that the journal is
            // synced and the database file is already half rewritten.
            for (int i = 0; i < 200; ++i) {
                QVERIFY(writer.exec(QStringLiteral("INSERT INTO t_scribble_page_1_1 (c_institution_id, c_class_id, "
                                                   "c_doc_url, c_doc_name, c_page_id, c_scribble_raw) "
                                                   "VALUES ('x', 'new', 'u', 'n', ?, ?);"),
                                    {QString::number(i), QByteArray(4096, 'n')}));
            }
            QVERIFY(QFileInfo(dbPath() + QStringLiteral("-journal")).size() > 0);
            // Both files are copied while the transaction is open, which gives the picture a crash
            // would leave: a partly rewritten database and the journal needed to undo it. After a
            // commit or rollback the pair would no longer show this.
            QVERIFY(QFile::copy(dbPath(), crashed.filePath(QStringLiteral("serialization.data"))));
            QVERIFY(QFile::copy(dbPath() + QStringLiteral("-journal"),
                                crashed.filePath(QStringLiteral("serialization.data-journal"))));
            QVERIFY(writer.exec(QStringLiteral("ROLLBACK;")));
        }

        // Sets up the crashed files in a new folder and opens the store on them. QFile::copy
        // neither creates folders nor overwrites a file, hence the fresh folder and mkpath. The
        // database, journal and state file must all be in place before open(), since that call
        // decides between playing back and emptying.
        const auto restart = [&](const QByteArray &stateFile) {
            newAppDir();
            QVERIFY(QDir().mkpath(m_app->dataFilePath(QStringLiteral("data"))));
            QVERIFY(QFile::copy(crashed.filePath(QStringLiteral("serialization.data")), dbPath()));
            QVERIFY(QFile::copy(crashed.filePath(QStringLiteral("serialization.data-journal")),
                                dbPath() + QStringLiteral("-journal")));
            QVERIFY(m_app->writeDataFile(QStringLiteral("data/serialization_state.ini"), stateFile));
            QVERIFY(store()->open());
        };

        // Without the emptying rule SQLite plays the journal back: the old rows
        // return. This shows the journal is a live one.
        restart("[datastate]\nstate=1\n");
        QCOMPARE(store()->getDocList(QStringLiteral("old"), Inst), QByteArray("old list"));

        // The same two files as before, with only the state changed from 1 to 0, so any difference
        // in the result comes from the state rule.
        restart("[datastate]\nstate=0\n");
        QVERIFY(store()->getDocList(QStringLiteral("old"), Inst).isEmpty());
        QVERIFY(store()->getPageScribble(QStringLiteral("3"), Name, Url, QStringLiteral("old"), Inst).isEmpty());
        QVERIFY(!QFileInfo::exists(dbPath() + QStringLiteral("-journal")));
        StoreInspector inspector(dbPath());
        // Old pages played into the new, smaller file could damage its structure without showing
        // up in the getters, so SQLite is asked to check the whole file.
        QCOMPARE(inspector.value(QStringLiteral("PRAGMA integrity_check;")).toString(), QStringLiteral("ok"));
        // Counting in the raw table also catches the uncommitted rows of institution 'x', which
        // the getters above do not ask for.
        QCOMPARE(inspector.count(QStringLiteral("t_scribble_page_1_1")), 0);
        QCOMPARE(inspector.count(QStringLiteral("t_scribble_class_1_1")), 0);
    }

    // The purge works on whole classes: one page saved more than seven days ago removes the class
    // with its pages, documents and class row. Class "stale" has page 1 at eight days and page 2
    // at one minute, and both go. Classes whose pages have no save time, or that have no pages,
    // stay.
    void openPurgesClassesWithAPageOlderThanSevenDays()
    {
        QVERIFY(store()->open());
        const qint64 now = m_clock->currentMSecsSinceEpoch();
        // The LL suffix makes the products 64-bit. One day is 86,400,000 ms, so the limit of seven
        // days is 604,800,000 ms.
        const qint64 day = 24 * 3600 * 1000LL;

        // Class "stale": one page saved eight days ago, one a minute ago.
        m_clock->setMSecsSinceEpoch(now - 8 * day);
        store()->savePageScribble("old", QStringLiteral("1"), Name, Url, QStringLiteral("stale"), Inst);
        // Class "restored": only a restore stamp, so no save time.
        store()->setPageLastUnserialTime(QStringLiteral("1"), Name, Url, QStringLiteral("restored"), Inst);
        // Exactly seven days old must be kept: the limit itself does not count as older.
        m_clock->setMSecsSinceEpoch(now - 7 * day);
        store()->savePageScribble("edge", QStringLiteral("1"), Name, Url, QStringLiteral("sevenDays"), Inst);
        m_clock->setMSecsSinceEpoch(now - 60 * 1000);
        store()->savePageScribble("new", QStringLiteral("2"), Name, Url, QStringLiteral("stale"), Inst);
        store()->saveDocSnapshot("shot", Name, Url, QStringLiteral("stale"), Inst);
        store()->saveDocList("list", QStringLiteral("stale"), Inst);
        store()->savePageScribble("fresh", QStringLiteral("1"), Name, Url, QStringLiteral("fresh"), Inst);
        // Class "noPages": class and document rows only.
        store()->saveDocList("list", QStringLiteral("noPages"), Inst);
        store()->saveDocSnapshot("shot", Name, Url, QStringLiteral("noPages"), Inst);
        // Uses the purged class id on purpose. The lesson row lives in t_temp_lesson and must
        // still be counted after the purge.
        store()->insertExperienceLesson(QStringLiteral("stale"), QStringLiteral("u1"), QStringLiteral("1"),
                                        QStringLiteral("1vs1"));
        // Back to the present before opening, since open() measures the ages from the clock's
        // current time.
        m_clock->setMSecsSinceEpoch(now);

        QVERIFY(store()->open());
        QVERIFY(!store()->isPageExist(Inst, QStringLiteral("stale"), Url, Name, QStringLiteral("1")));
        QVERIFY(!store()->isPageExist(Inst, QStringLiteral("stale"), Url, Name, QStringLiteral("2")));
        QVERIFY(!store()->isDocExist(Inst, QStringLiteral("stale"), Url, Name));
        QVERIFY(!store()->isClassExist(Inst, QStringLiteral("stale")));

        QCOMPARE(store()->getPageScribble(QStringLiteral("1"), Name, Url, QStringLiteral("fresh"), Inst),
                 QByteArray("fresh"));
        QCOMPARE(store()->getPageScribble(QStringLiteral("1"), Name, Url, QStringLiteral("sevenDays"), Inst),
                 QByteArray("edge"));
        QVERIFY(store()->isPageExist(Inst, QStringLiteral("restored"), Url, Name, QStringLiteral("1")));
        QCOMPARE(store()->getDocList(QStringLiteral("noPages"), Inst), QByteArray("list"));
        QCOMPARE(store()->getDocSnapshot(Name, Url, QStringLiteral("noPages"), Inst), QByteArray("shot"));
        StoreInspector inspector(dbPath());
        QCOMPARE(inspector.count(QStringLiteral("t_temp_lesson")), 1);
    }

    // Save time and restore time are separate columns of one page row. With t0 as the start, the
    // restore stamp is set at t1, five seconds later, and the second save at t2, ten seconds after
    // t0. That save must move the save time to t2 and leave the restore stamp at t1.
    void pageStrokesKeepTheirRestoreTime()
    {
        QVERIFY(store()->open());
        const QString page = QStringLiteral("4");
        const QString t0 = QString::number(zSqliteManager::currentTime());
        store()->savePageScribble("first", page, Name, Url, Cls, Inst);
        QVERIFY(store()->isPageExist(Inst, Cls, Url, Name, page));
        QVERIFY(store()->getPageLastUnserialTime(page, Name, Url, Cls, Inst).isEmpty());

        m_clock->advance(5000);
        const QString t1 = QString::number(zSqliteManager::currentTime());
        store()->setPageLastUnserialTime(page, Name, Url, Cls, Inst);
        m_clock->advance(5000);
        const QString t2 = QString::number(zSqliteManager::currentTime());
        store()->savePageScribble("second", page, Name, Url, Cls, Inst);

        QCOMPARE(store()->getPageScribble(page, Name, Url, Cls, Inst), QByteArray("second"));
        QCOMPARE(store()->getPageLastUnserialTime(page, Name, Url, Cls, Inst), t1);
        StoreInspector inspector(dbPath());
        // The query has no WHERE clause, so it relies on page 4 being the only row so far. It has
        // to stay ahead of the writes for page 5.
        QCOMPARE(inspector.value(QStringLiteral("SELECT c_time_last_serial FROM t_scribble_page_1_1;")).toString(), t2);
        // Ten digits is the length of a present-day Unix time in seconds; in milliseconds it would
        // be thirteen.
        QCOMPARE(t0.size(), 10);

        // A restore stamp on a page without strokes makes a row that a later
        // save fills in, keeping the stamp.
        store()->setPageLastUnserialTime(QStringLiteral("5"), Name, Url, Cls, Inst);
        QVERIFY(store()->getPageScribble(QStringLiteral("5"), Name, Url, Cls, Inst).isEmpty());
        store()->savePageScribble("late", QStringLiteral("5"), Name, Url, Cls, Inst);
        QCOMPARE(store()->getPageScribble(QStringLiteral("5"), Name, Url, Cls, Inst), QByteArray("late"));
        // The clock has not moved since t2 was taken, so the stamp for page 5 equals t2.
        QCOMPARE(store()->getPageLastUnserialTime(QStringLiteral("5"), Name, Url, Cls, Inst), t2);
        QVERIFY(store()->getPageScribble(QStringLiteral("6"), Name, Url, Cls, Inst).isEmpty());
        QVERIFY(store()->getPageLastUnserialTime(QStringLiteral("6"), Name, Url, Cls, Inst).isEmpty());
    }

    // The name is replaced on writing and on reading alike, so an empty name and "_" lead to the
    // same row in either direction. The rows use both a null QString and an empty, non-null one.
    void emptyDocNameIsStoredAsUnderscore_data()
    {
        QTest::addColumn<QString>("savedAs");
        QTest::addColumn<QString>("readAs");
        QTest::newRow("empty, read empty") << QString() << QString();
        QTest::newRow("empty, read _") << QString() << QStringLiteral("_");
        QTest::newRow("_, read empty") << QStringLiteral("_") << QStringLiteral("");
    }

    void emptyDocNameIsStoredAsUnderscore()
    {
        QFETCH(QString, savedAs);
        QFETCH(QString, readAs);
        QVERIFY(store()->open());
        store()->savePageScribble("strokes", QStringLiteral("1"), savedAs, Url, Cls, Inst);
        store()->saveDocSnapshot("shot", savedAs, Url, Cls, Inst);

        QCOMPARE(store()->getPageScribble(QStringLiteral("1"), readAs, Url, Cls, Inst), QByteArray("strokes"));
        QVERIFY(store()->isPageExist(Inst, Cls, Url, readAs, QStringLiteral("1")));
        QCOMPARE(store()->getDocSnapshot(readAs, Url, Cls, Inst), QByteArray("shot"));
        QVERIFY(store()->isDocExist(Inst, Cls, Url, readAs));
        // Reading the column directly shows that "_" itself is stored, which the getters cannot
        // tell since they accept both spellings.
        StoreInspector inspector(dbPath());
        QCOMPARE(inspector.value(QStringLiteral("SELECT c_doc_name FROM t_scribble_page_1_1;")).toString(),
                 QStringLiteral("_"));
        QCOMPARE(inspector.value(QStringLiteral("SELECT c_doc_name FROM t_scribble_doc_1_1;")).toString(),
                 QStringLiteral("_"));
    }

    // A document URL is a required part of the key. With an empty one, writes are dropped without
    // a row, and reads return empty or false.
    void emptyDocUrlTouchesNothing()
    {
        QVERIFY(store()->open());
        store()->savePageScribble("strokes", QStringLiteral("1"), Name, QString(), Cls, Inst);
        store()->setPageLastUnserialTime(QStringLiteral("1"), Name, QString(), Cls, Inst);
        store()->saveDocSnapshot("shot", Name, QString(), Cls, Inst);
        store()->setDocBackupUrl(QStringLiteral("b"), Name, QString(), Cls, Inst);
        store()->setDocLastPageId(QStringLiteral("2"), Name, QString(), Cls, Inst);

        QVERIFY(store()->getPageScribble(QStringLiteral("1"), Name, QString(), Cls, Inst).isEmpty());
        QVERIFY(store()->getPageLastUnserialTime(QStringLiteral("1"), Name, QString(), Cls, Inst).isEmpty());
        QVERIFY(!store()->isPageExist(Inst, Cls, QString(), Name, QStringLiteral("1")));
        QVERIFY(store()->getDocSnapshot(Name, QString(), Cls, Inst).isEmpty());
        QVERIFY(store()->getDocBackupUrl(Name, QString(), Cls, Inst).isEmpty());
        QVERIFY(store()->getDocLastPageId(Name, QString(), Cls, Inst).isEmpty());
        QVERIFY(!store()->isDocExist(Inst, Cls, QString(), Name));

        // A real document with the same name, class and institution is needed here: a removal that
        // left the empty URL out of its condition would delete it.
        store()->saveDocSnapshot("shot", Name, Url, Cls, Inst);
        store()->removeDocData(Name, QString(), Cls, Inst);
        QVERIFY(store()->isDocExist(Inst, Cls, Url, Name));
        StoreInspector inspector(dbPath());
        // The counts prove that the writes above stored nothing, rather than storing rows that the
        // getters hide. The single document row is the one with a real URL.
        QCOMPARE(inspector.count(QStringLiteral("t_scribble_page_1_1")), 0);
        QCOMPARE(inspector.count(QStringLiteral("t_scribble_doc_1_1")), 1);
    }

    void documentWritesKeepTheOtherColumns()
    {
        QVERIFY(store()->open());
        QVERIFY(store()->getDocSnapshot(Name, Url, Cls, Inst).isEmpty());
        store()->saveDocSnapshot("shot", Name, Url, Cls, Inst);
        QVERIFY(store()->getDocBackupUrl(Name, Url, Cls, Inst).isEmpty());
        store()->setDocBackupUrl(QStringLiteral("https://backup/doc1.pdf"), Name, Url, Cls, Inst);
        store()->setDocLastPageId(QStringLiteral("7"), Name, Url, Cls, Inst);
        // The second snapshot comes after the backup URL and the last page on purpose. A save that
        // replaced the whole row would clear both columns.
        store()->saveDocSnapshot("shot 2", Name, Url, Cls, Inst);

        QCOMPARE(store()->getDocSnapshot(Name, Url, Cls, Inst), QByteArray("shot 2"));
        QCOMPARE(store()->getDocBackupUrl(Name, Url, Cls, Inst), QStringLiteral("https://backup/doc1.pdf"));
        QCOMPARE(store()->getDocLastPageId(Name, Url, Cls, Inst), QStringLiteral("7"));
        // Every key part counts.
        QVERIFY(store()->getDocSnapshot(Name, Url, Cls, QStringLiteral("1002")).isEmpty());
        QVERIFY(store()->getDocSnapshot(QStringLiteral("doc2"), Url, Cls, Inst).isEmpty());
        StoreInspector inspector(dbPath());
        // Four writes to the same key must leave one row, so later writes update it instead of
        // inserting.
        QCOMPARE(inspector.count(QStringLiteral("t_scribble_doc_1_1")), 1);
    }

    void classWritesKeepTheOtherColumns()
    {
        QVERIFY(store()->open());
        QCOMPARE(store()->getWhiteboardMaxIndex(Cls, Inst), 0);
        QVERIFY(!store()->isClassExist(Inst, Cls));
        store()->saveDocList("list", Cls, Inst);
        QVERIFY(store()->isClassExist(Inst, Cls));
        // The row exists now but its index has not been set, and the answer is 0 just as for a
        // class without a row. Use isClassExist() to tell the two apart.
        QCOMPARE(store()->getWhiteboardMaxIndex(Cls, Inst), 0);
        store()->setWhiteboardMaxIndex(3, Cls, Inst);
        store()->setDefaultDocUrl(Url, Cls, Inst);
        store()->setDefaultDocName(Name, Cls, Inst);
        store()->setClassJoinTime(QStringLiteral("1709284502"), Cls, Inst);

        // Empty values are treated differently by the two setters: an empty default URL is ignored
        // and the old one stays, while an empty default name overwrites the stored one.
        store()->setDefaultDocUrl(QString(), Cls, Inst);
        QCOMPARE(store()->getDefaultDocUrl(Cls, Inst), Url);
        store()->setDefaultDocName(QString(), Cls, Inst);
        QCOMPARE(store()->getDefaultDocName(Cls, Inst), QString());
        store()->saveDocList("list 2", Cls, Inst);

        QCOMPARE(store()->getDocList(Cls, Inst), QByteArray("list 2"));
        QCOMPARE(store()->getWhiteboardMaxIndex(Cls, Inst), 3);
        QCOMPARE(store()->getClassJoinTime(Cls, Inst), QStringLiteral("1709284502"));
        QVERIFY(store()->getDocList(QStringLiteral("c2"), Inst).isEmpty());
    }

    void removingADocumentKeepsItsNeighbours()
    {
        QVERIFY(store()->open());
        const QString otherUrl = QStringLiteral("https://cdn.example.com/doc2.pdf");
        // Both documents share name, class and institution and differ in the URL alone. Three
        // pages each make six rows, of which three must remain after the removal.
        for (const QString &page : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            store()->savePageScribble("s", page, Name, Url, Cls, Inst);
            store()->savePageScribble("s", page, Name, otherUrl, Cls, Inst);
        }
        store()->saveDocSnapshot("shot", Name, Url, Cls, Inst);
        store()->saveDocSnapshot("shot", Name, otherUrl, Cls, Inst);
        store()->saveDocList("list", Cls, Inst);

        store()->removeDocData(Name, Url, Cls, Inst);
        QVERIFY(!store()->isDocExist(Inst, Cls, Url, Name));
        QVERIFY(store()->getDocSnapshot(Name, Url, Cls, Inst).isEmpty());
        QVERIFY(store()->getPageScribble(QStringLiteral("2"), Name, Url, Cls, Inst).isEmpty());
        QVERIFY(store()->isDocExist(Inst, Cls, otherUrl, Name));
        QCOMPARE(store()->getPageScribble(QStringLiteral("2"), Name, otherUrl, Cls, Inst), QByteArray("s"));
        QCOMPARE(store()->getDocList(Cls, Inst), QByteArray("list"));
        StoreInspector inspector(dbPath());
        QCOMPARE(inspector.count(QStringLiteral("t_scribble_page_1_1")), 3);
    }

    void unusableStoreFailsOnceAndTouchesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("not a database") << QStringLiteral("not a database");
        QTest::newRow("locked") << QStringLiteral("locked");
        QTest::newRow("no data folder") << QStringLiteral("no data folder");
    }

    // After one of three faults, initialize() must fail with a single warning. Every later call
    // must then return its empty or failure value without logging again or changing the folder. A
    // new call on the center or store belongs in the lists below to get the same check.
    void unusableStoreFailsOnceAndTouchesNothing()
    {
        QFETCH(QString, fault);
        // Declared outside the branch so that the connection with its open transaction lives on
        // during the calls below.
        std::unique_ptr<StoreInspector> locker;
        if (fault == QLatin1String("not a database")) {
            // 40 repeats of a 40-byte line give 1600 bytes, well past the 100-byte header of an
            // SQLite file. An empty file would not do, since SQLite accepts that as a new
            // database.
            QVERIFY(m_app->writeDataFile(QStringLiteral("data/serialization.data"),
                                     QByteArray("these are lecture notes, not a database\n").repeated(40)));
        } else if (fault == QLatin1String("locked")) {
            QVERIFY(QDir().mkpath(m_app->dataFilePath(QStringLiteral("data"))));
            locker = std::make_unique<StoreInspector>(dbPath());
            // The table is committed first, so the file is a valid database and the lock alone is
            // the fault.
            QVERIFY(locker->exec(QStringLiteral("CREATE TABLE other (a TEXT);")));
            QVERIFY(locker->exec(QStringLiteral("BEGIN EXCLUSIVE;")));
            QVERIFY(locker->exec(QStringLiteral("INSERT INTO other VALUES ('held');")));
        } else {
            // A file where the folder should be, so the folder cannot be made.
            QVERIFY(m_app->writeDataFile(QStringLiteral("data"), "a file, not a folder"));
        }
        // Taken once the fault is in place and before the center is used, so the comparison at the
        // end covers initialize() as well.
        const auto before = snapshotOf(m_app->path());

        // Has to exist before initialize(), or the one expected warning would be missed.
        LogCapture log;
        serializationCenter *center = serializationCenter::instance();
        QVERIFY(!center->initialize());
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("open db failed: ")), 1);

        center->setInstitutionId(Inst);
        center->setClassId(Cls);
        center->setSerializeMode(1);
        center->setDocUrl(Url);
        center->setDocName(Name);
        center->setPageId(QStringLiteral("1"));
        center->setDocBackupUrl(QStringLiteral("b"));
        center->setScribbleData("strokes");
        center->saveScribbleData();
        center->saveDocSnapshot("shot", Name, Url, Cls, Inst);
        center->saveDocList("list", Cls, Inst);
        center->setWhiteboardMaxIndex(2, Cls, Inst);
        center->setClassJoinTime(QStringLiteral("1"), Cls, Inst);
        center->setPageLastUnserialTime(QString(), QStringLiteral("1"), Name, Url, Cls, Inst);
        center->removeDocData(Name, Url, Cls, Inst);
        center->insertExperienceLesson(Cls, QStringLiteral("u1"), QStringLiteral("1"), QStringLiteral("1vs1"));
        center->saveExperienceLessonChatLog(Cls, QStringLiteral("u1"), QStringLiteral("1vs1"), QStringLiteral("hi"));
        center->setSerializeMode(-1);

        QVERIFY(store()->getPageScribble(QStringLiteral("1"), Name, Url, Cls, Inst).isEmpty());
        QVERIFY(center->getPageLastUnserialTime(QStringLiteral("1"), Name, Url, Cls, Inst).isEmpty());
        QVERIFY(!store()->isPageExist(Inst, Cls, Url, Name, QStringLiteral("1")));
        QVERIFY(center->getDocSnapshot(Name, Url, Cls, Inst).isEmpty());
        QVERIFY(center->getDocBackupUrl(Name, Url, Cls, Inst).isEmpty());
        QVERIFY(center->getDocLastPageId(Name, Url, Cls, Inst).isEmpty());
        QVERIFY(!store()->isDocExist(Inst, Cls, Url, Name));
        QVERIFY(center->getDocList(Cls, Inst).isEmpty());
        QCOMPARE(center->getWhiteboardMaxIndex(Cls, Inst), 0);
        QVERIFY(center->getDefaultDocUrl(Cls, Inst).isEmpty());
        QVERIFY(center->getDefaultDocName(Cls, Inst).isEmpty());
        QVERIFY(center->getClassJoinTime(Cls, Inst).isEmpty());
        QVERIFY(!store()->isClassExist(Inst, Cls));
        QVERIFY(center->getExperienceLessonChatLog(Cls, QStringLiteral("u1"), QStringLiteral("1vs1")).isEmpty());
        QVERIFY(center->getPublishMessage(Cls, QStringLiteral("u1"), QStringLiteral("1vs1")).isEmpty());
        QVERIFY(center->getLastExperienceLessonScenario(QStringLiteral("u1")).isEmpty());
        QString classId, classType, scenario;
        int status = 0;
        QDateTime start, end;
        // -1 reports that no lesson could be read. The output arguments are not checked in that
        // case.
        QCOMPARE(
            center->getLastTempNotEndLesson(QStringLiteral("u1"), classId, classType, scenario, status, start, end),
            -1);
        QVERIFY(!center->recoverClassDefaultDoc());

        // Counts warnings of any text, so a failing statement or a second attempt to open that
        // logged something would be noticed. The next check makes sure the one warning is the
        // expected one.
        QCOMPARE(log.count(QtWarningMsg), 1);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("open db failed: ")), 1);
        // A delayed settings write would reach the disk only after the comparison, so it gets its
        // chance to run first.
        QCoreApplication::processEvents();
        QCOMPARE(snapshotOf(m_app->path()), before);
        if (fault == QLatin1String("not a database")) {
            QVERIFY(m_app->readDataFile(QStringLiteral("data/serialization.data")).startsWith("these are lecture notes"));
        }
    }
};

// Builds a main() with a QCoreApplication, which supplies the event handling used above without
// needing a display. The moc file is included below because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestZSqliteManager)
#include "tst_zsqlitemanager.moc"
