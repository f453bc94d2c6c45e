/*
 * Keeps whiteboard strokes, document and class records, and experience lessons in a local SQLite
 * file. Page, document and class methods turn their arguments into a key list and pass it to small
 * helpers that build the SQL; the lesson methods write their own. Both routes run through
 * Statement, which looks up Qt's default connection at execution time. open() has to come first:
 * it may empty the database according to a state kept in a separate ini file, then connects,
 * creates the tables and purges old classes. Until it succeeds, reads return empty values or
 * defaults and writes do nothing.
 */
#include "store/zsqlitemanager.h"

#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "foundation/textutils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPair>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>
#include <QVector>

namespace {

const QString DatabaseFileName = QStringLiteral("serialization.data");
const QString StateFileName = QStringLiteral("serialization_state.ini");
const QString StateSection = QStringLiteral("datastate");
const QString StateKey = QStringLiteral("state");

const QString ClassTable = QStringLiteral("t_scribble_class_1_1");
const QString PageTable = QStringLiteral("t_scribble_page_1_1");
const QString DocTable = QStringLiteral("t_scribble_doc_1_1");

const QString InstitutionIdColumn = QStringLiteral("c_institution_id");
const QString ClassIdColumn = QStringLiteral("c_class_id");
const QString DocUrlColumn = QStringLiteral("c_doc_url");
const QString DocNameColumn = QStringLiteral("c_doc_name");
const QString PageIdColumn = QStringLiteral("c_page_id");
const QString LastSerialColumn = QStringLiteral("c_time_last_serial");
const QString LastUnserialColumn = QStringLiteral("c_time_last_unserial");
const QString ScribbleColumn = QStringLiteral("c_scribble_raw");
const QString LastPageIdColumn = QStringLiteral("c_page_id_last");
const QString SnapshotColumn = QStringLiteral("c_doc_snapshot");
const QString BackupUrlColumn = QStringLiteral("c_doc_backup_url");
const QString DocListColumn = QStringLiteral("c_doc_list");
const QString WhiteboardIndexColumn = QStringLiteral("c_whiteboard_max_index");
const QString DefaultDocUrlColumn = QStringLiteral("c_default_doc_url");
const QString DefaultDocNameColumn = QStringLiteral("c_default_doc_name");
const QString JoinTimeColumn = QStringLiteral("c_time_join");

// The three keys nest: each longer list starts with the shorter one. Callers pass key values in
// this same order, and since they are plain texts, a swapped pair compiles and simply matches the
// wrong rows or none. A shorter key used on a table with a longer one selects everything below it,
// which the delete code relies on.
const QStringList ClassKey = {InstitutionIdColumn, ClassIdColumn};
const QStringList DocKey = {InstitutionIdColumn, ClassIdColumn, DocUrlColumn, DocNameColumn};
const QStringList PageKey = {InstitutionIdColumn, ClassIdColumn, DocUrlColumn, DocNameColumn, PageIdColumn};

const QString LessonTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// A started experience lesson older than this is ended by the next lookup.
constexpr qint64 LessonAutoEndMs = 360000000; // 100 hours
// Status values written below are 1 for a lesson that was inserted, 2 for one that was started and
// this 3 for one that has ended.
constexpr int LessonEnded = 3;
constexpr quint32 PurgeAgeSeconds = 604800; // seven days

// How long a statement waits for another process's lock before failing. The
// store runs on the GUI thread, so the wait stays short.
const QString ConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000");

QString dataFolder()
{
    // The user's own store: an installed program's folder is shared by every
    // account and writable by none.
    return utility::userDataFilePath(QStringLiteral("data/"));
}

QSqlDatabase storeConnection()
{
    // The false stops Qt from opening a closed connection as a side effect of the lookup, so
    // isOpen() reports what open() achieved and a store that failed to open stays closed.
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// An empty document name is stored and looked up as "_".
QString docKeyName(const QString &docName)
{
    // An empty name and a literal "_" therefore share one row. Code that builds a document or page
    // key has to go through this mapping, or it will miss rows saved without a name.
    return docName.isEmpty() ? QStringLiteral("_") : docName;
}

// One statement on the store's connection, every value a bound parameter.
// While the connection is not open it fails without running, so a store that
// could not be opened stays silent (Qt would warn at every statement).
class Statement
{
public:
    explicit Statement(const QString &sql)
        : m_sql(sql)
    {}

    // A null text is bound as an empty text: the key columns are NOT NULL and
    // a NULL never matches a WHERE clause.
    Statement &bind(const QVariant &value)
    {
        // The test covers texts only; other types, such as the byte arrays holding strokes and
        // snapshots, are passed on as they are.
        if (value.userType() == QMetaType::QString && value.isNull()) {
            m_values.append(QVariant(QStringLiteral("")));
        } else {
            m_values.append(value);
        }
        return *this;
    }

    // Binds each value of a list of texts or variants, in order.
    template<typename List> Statement &bindAll(const List &values)
    {
        for (const auto &value : values) {
            bind(value);
        }
        return *this;
    }

    // Returns false for a closed store, for SQL that does not prepare and for a failed run;
    // errorText() tells the closed store from the other two. A true result from a select says
    // nothing about rows: next() must be called before value().
    bool exec()
    {
        // The connection is fetched at each run and not kept in the object, because open() removes
        // and recreates it and Qt wants no handles left over at that point.
        QSqlDatabase db = storeConnection();
        if (!db.isOpen()) {
            m_notOpen = true;
            return false;
        }
        m_query = QSqlQuery(db);
        // This has to be set before the query runs. Rows are then read strictly from first to
        // last, which is how next() is used here, and Qt need not cache them.
        m_query.setForwardOnly(true);
        if (!m_query.prepare(m_sql)) {
            return false;
        }
        // Placeholders are filled by position, so the order of the bind() calls must be the order
        // of the question marks in the SQL.
        for (const QVariant &value : qAsConst(m_values)) {
            m_query.addBindValue(value);
        }
        return m_query.exec();
    }

    bool next() { return m_query.next(); }
    // For an UPDATE, SQLite counts the rows that matched, even if the new values equal the old
    // ones. writeColumns() depends on that to recognise an existing row.
    int rowsAffected() const { return m_query.numRowsAffected(); }
    QVariant value(const QString &column) const { return m_query.value(column); }
    QVariant value(int index) const { return m_query.value(index); }

    QString text() const { return m_sql; }
    QString errorText() const { return m_notOpen ? QStringLiteral("database not open") : m_query.lastError().text(); }

private:
    QString m_sql;
    QVariantList m_values;
    QSqlQuery m_query;
    bool m_notOpen = false;
};

// The joining text goes between the names and the last name gets its own "=?": the class key
// becomes "c_institution_id=? AND c_class_id=?". The list must not be empty, since that would
// leave a bare "=?".
QString whereKey(const QStringList &keyColumns)
{
    return keyColumns.join(QStringLiteral("=? AND ")) + QStringLiteral("=?");
}

// The first row's value of one column, or an invalid variant when the
// statement fails or finds no row.
QVariant readColumn(const QString &table, const QString &column, const QStringList &keyColumns, const QStringList &key)
{
    // Table and column names cannot be bound parameters, so they are put into the SQL as text.
    // They come from the constants above; values from callers go through bindAll().
    Statement select(QStringLiteral("select %1 from %2 WHERE %3;").arg(column, table, whereKey(keyColumns)));
    select.bindAll(key);
    if (!select.exec() || !select.next()) {
        return QVariant();
    }
    // A stored NULL and a missing row both end up as an empty text, empty bytes or 0 once the
    // caller converts the result. Callers that need the difference use rowExists().
    return select.value(column);
}

// False means either that no row has this key or that the statement failed, for instance because
// the store is not open.
bool rowExists(const QString &table, const QStringList &keyColumns, const QStringList &key)
{
    Statement select(QStringLiteral("select %1 from %2 WHERE %3;").arg(ClassIdColumn, table, whereKey(keyColumns)));
    select.bindAll(key);
    return select.exec() && select.next();
}

// Updates the columns of an existing row, or inserts a row holding the key
// and these columns only; the other columns keep their defaults.
void writeColumns(const QString &table, const QStringList &keyColumns, const QStringList &key,
                  const QStringList &columns, const QVariantList &values)
{
    // The update finds the row itself: a page turn writes twice, and a
    // separate look-up before each write cost as much as the write's work.
    Statement update(QStringLiteral("UPDATE %1 SET %2=? WHERE %3;")
                         .arg(table, columns.join(QStringLiteral("=?, ")), whereKey(keyColumns)));
    // Values are bound before the key because SET precedes WHERE. Saving a page gives "SET
    // c_scribble_raw=?, c_time_last_serial=? WHERE ..." with two values followed by the five key
    // texts. The value list must be as long as the column list and in the same order.
    update.bindAll(values).bindAll(key);
    if (update.exec() && update.rowsAffected() > 0) {
        return;
    }
    QStringList placeholders;
    // One question mark is needed per inserted column, key included: saving a page with five key
    // columns and two value columns gives seven.
    for (int i = 0; i < keyColumns.size() + columns.size(); ++i) {
        placeholders.append(QStringLiteral("?"));
    }
    Statement insert(
        QStringLiteral("REPLACE INTO %1 (%2) VALUES (%3);")
            .arg(table, (keyColumns + columns).join(QLatin1Char(',')), placeholders.join(QStringLiteral(", "))));
    // Here the key comes first, the reverse of the update above, because the column list was built
    // as key columns followed by value columns.
    insert.bindAll(key).bindAll(values);
    insert.exec();
}

// The key may be shorter than the table's primary key, and then all rows sharing that prefix go:
// DocKey on the page table removes each page of one document. Matching no row is not an error.
void deleteRows(const QString &table, const QStringList &keyColumns, const QStringList &key)
{
    Statement remove(QStringLiteral("DELETE FROM %1 WHERE %2;").arg(table, whereKey(keyColumns)));
    remove.bindAll(key);
    remove.exec();
}

// Lesson times are stored as text with whole seconds and no time zone. getLastTempNotEndLession()
// parses them with the same format, so changing it would make the stored times unreadable.
QString lessonNow()
{
    return Clock::current().currentDateTime().toString(LessonTimeFormat);
}

// The experience-lesson family logs each failed statement once, at debug level.
void logLessonFailure(const QString &marker, const Statement &statement)
{
    qDebug().noquote() << marker << statement.text() << statement.errorText();
}

// For example "setPublishMessage" becomes "error------setPublishMessage-------".
QString failureMarker(const char *operation)
{
    return QStringLiteral("error------") + QLatin1String(operation) + QStringLiteral("-------");
}

} // namespace

zSqliteManager::Config::~Config()
{
    // Destroying a QSettings object writes its unsaved changes to the file. Deleting a null
    // pointer does nothing, so a Config that never got a file is fine here.
    delete settings.data();
}

void zSqliteManager::Config::setFile(const QString &path)
{
    // The old object goes first, so that its pending values are on disk before a new one reads the
    // file. This matters when the store is opened again with the same path.
    delete settings.data();
    fileName = path;
    settings = new QSettings(path, QSettings::IniFormat);
    qDebug().noquote() << "zSqliteManager::Config::setFile:" << path;
}

void zSqliteManager::Config::setValue(const QString &first, const QString &second, const QVariant &value)
{
    if (settings) {
        // The pattern yields "/datastate/state" for the data state, which QSettings keeps as the
        // key "state" in the ini section "datastate". Before setFile() there is nowhere to store a
        // value and the call is ignored.
        settings->setValue(QStringLiteral("/%1/%2").arg(first, second), value);
    }
}

QVariant zSqliteManager::Config::value(const QString &first, const QString &second) const
{
    // The two kinds of absence differ: without a file the result is an invalid variant, which
    // toInt() turns into 0, while a key missing from the file gives -1. checkDataState() treats 0
    // as a reason to empty the database, so it must call setFile() before reading.
    if (!settings) {
        return QVariant();
    }
    return settings->value(QStringLiteral("/%1/%2").arg(first, second), -1);
}

zSqliteManager *zSqliteManager::instance()
{
    // Created at the first call and not deleted by any code here, so the pointer stays usable
    // until the process ends, but the object's destructor does not run at exit.
    static zSqliteManager *const manager = new zSqliteManager();
    return manager;
}

// May be called again to reopen the store. The result tells whether the database can really be
// read; on failure the manager remains usable, with its statements failing quietly.
bool zSqliteManager::open()
{
    const QString folder = dataFolder();
    // SQLite creates a missing database file but not a missing folder.
    QDir().mkpath(folder);

    // A second open replaces the connection; the old one must be closed before
    // its file may be emptied.
    if (QSqlDatabase::contains()) {
        // The temporary handle is gone by the end of this statement, as removeDatabase() needs: Qt
        // warns and leaves other handles unusable if the connection is still in use.
        storeConnection().close();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }

    // Emptying happens before SQLite sees the file, so that it cannot roll a
    // leftover journal back into the emptied database.
    checkDataState();

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(folder + DatabaseFileName);
    // Connect options take effect when the connection opens, so they must be set before open().
    db.setConnectOptions(ConnectOptions);
    bool opened = db.open();
    // The text is taken now because a failing probe reports its error on its own query object and
    // then replaces this one.
    QString error = db.lastError().text();
    if (opened) {
        // SQLite reads the file only at the first statement: ask it once now,
        // so that a file that is no database, or one that another process keeps
        // locked, fails the open instead of every later statement.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master;"))) {
            error = probe.lastError().text();
            opened = false;
        }
    }
    if (!opened) {
        qWarning().noquote() << QStringLiteral("open db failed: ") + error;
        // Closing turns a half-usable connection into one that isOpen() reports as closed, and
        // Statement then refuses to run. The probe query has already gone out of scope, so it no
        // longer holds the connection.
        db.close();
    }

    // Both calls are made even after a failed open: with the connection closed, their statements
    // return without running. The tables must exist before the purge queries them.
    createTables();
    purgeExpiredClasses();
    return opened;
}

bool zSqliteManager::isOpen() const
{
    return storeConnection().isOpen();
}

// The value decides what the next open() does: 1 keeps the database, and any other value except -1
// has it emptied. A caller that marks a write as begun must therefore set 1 once it is complete.
void zSqliteManager::setDataState(int state)
{
    // With the store closed no write can take place, so the recorded state is left untouched.
    if (!isOpen()) {
        return;
    }
    m_config.setValue(StateSection, StateKey, state);
}

quint32 zSqliteManager::currentTime()
{
    // Whole seconds, with the fraction cut off: 1700000000999 ms becomes 1700000000. The unsigned
    // 32-bit range lasts until the year 2106.
    return static_cast<quint32>(Clock::nowMs() / 1000);
}

// Must run while no connection is open, because it may delete and truncate files that SQLite would
// otherwise be using.
void zSqliteManager::checkDataState()
{
    const QString folder = dataFolder();
    QDir().mkpath(folder);
    m_config.setFile(folder + StateFileName);
    // On a first start the key is missing and value() supplies -1, so an absent state counts as
    // good and a database without a state file is kept.
    const int state = m_config.value(StateSection, StateKey).toInt();
    if (state == 1 || state == -1) {
        return;
    }
    // The last write did not finish: start from an empty database. The state
    // stays as it is until a write completes.
    const QString databasePath = folder + DatabaseFileName;
    // These are SQLite's side files for the database. They belong to the old content and have to
    // go along with it; remove() merely returns false for one that does not exist.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        QFile::remove(databasePath + QLatin1String(suffix));
    }
    // Opening with Truncate cuts the file to zero length, or creates it. SQLite accepts an empty
    // file as a new database, and createTables() then fills in the schema.
    QFile database(databasePath);
    if (database.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        database.close();
    }
}

// Safe to repeat at each open, since existing tables are left as they are. For the same reason,
// editing a CREATE statement does not change databases already in use; a new column needs its own
// ALTER, placed after the CREATE of its table. Column names here must agree with the constants at
// the top.
void zSqliteManager::createTables()
{
    const QString statements[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS t_scribble_class_1_1 (c_institution_id TEXT NOT NULL, "
                       "c_class_id TEXT NOT NULL, c_doc_list BLOB, c_whiteboard_max_index INTERGER DEFAULT 0, "
                       "c_default_doc_url TEXT, c_default_doc_name TEXT, c_time_join TEXT, "
                       "PRIMARY KEY (c_institution_id ASC, c_class_id ASC));"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS t_scribble_page_1_1 (c_institution_id TEXT NOT NULL, "
                       "c_class_id TEXT NOT NULL, c_doc_url TEXT NOT NULL, c_doc_name TEXT NOT NULL, "
                       "c_page_id TEXT NOT NULL DEFAULT 0, c_time_last_serial TEXT, c_time_last_unserial TEXT, "
                       "c_time_class_start TEXT, c_scribble_raw BLOB, PRIMARY KEY (c_institution_id ASC, "
                       "c_class_id ASC, c_doc_url ASC, c_doc_name ASC, c_page_id ASC));"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS t_scribble_doc_1_1 (c_institution_id TEXT NOT NULL, "
                       "c_class_id TEXT NOT NULL, c_doc_url TEXT NOT NULL, c_doc_name TEXT NOT NULL, "
                       "c_page_id_last TEXT, c_doc_snapshot BLOB, PRIMARY KEY (c_institution_id ASC, "
                       "c_class_id ASC, c_doc_url ASC, c_doc_name ASC));"),
        // Upgrades databases made before the column existed; on a current one it
        // fails, and that is expected.
        QStringLiteral("ALTER TABLE t_scribble_doc_1_1 ADD c_doc_backup_url TEXT;"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS t_temp_lesson (c_class_id TEXT NOT NULL, "
                       "c_class_scenario CHAR(100) NOT NULL, c_user_id TEXT NOT NULL, c_class_type TEXT NOT NULL, "
                       "c_class_status int NOT NULL, c_class_start_time CHAR(25) DEFAULT '', "
                       "c_class_end_time CHAR(25) DEFAULT '', c_class_publish_message TEXT DEFAULT '', "
                       "c_class_is_disable_all_message int DEFAULT 0, "
                       "PRIMARY KEY (c_class_id ASC, c_class_scenario ASC));"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS t_temp_lesson_setting (c_user_id TEXT NOT NULL, "
                       "c_class_scenario CHAR(100) NOT NULL, PRIMARY KEY (c_user_id ASC));"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS t_temp_lesson_chat_log (c_lesson_id CHAR(30) NOT NULL, "
                       "c_user_id TEXT NOT NULL, c_class_scenario CHAR(100) NOT NULL, "
                       "c_class_chat_text TEXT NOT NULL, "
                       "PRIMARY KEY (c_lesson_id ASC, c_user_id ASC, c_class_scenario ASC));"),
    };
    // One transaction: a new database's tables then cost one commit, and one
    // wait for the disk, instead of one each.
    QSqlDatabase db = storeConnection();
    // If the transaction cannot start, the statements still run and commit one by one. On a closed
    // store none is started, and the loop below has no effect.
    const bool batched = db.isOpen() && db.transaction();
    for (const QString &sql : statements) {
        // The result is ignored on purpose, as the ALTER fails on an up-to-date table. That
        // failure does not end the surrounding transaction, so the other statements are still
        // committed.
        Statement(sql).exec();
    }
    if (batched && !db.commit()) {
        // Without this a failed commit would leave the transaction open, and later writes would
        // join it instead of being committed on their own.
        db.rollback();
    }
}

// A single page saved before the cutoff condemns its whole class: its pages, documents and class
// row are removed, including pages saved more recently. The experience-lesson tables are not
// touched.
void zSqliteManager::purgeExpiredClasses()
{
    // Widened to signed 64 bits so that a clock set near zero gives a negative cutoff and not a
    // huge wrapped one. With the time at 1700000000 the cutoff is 1699395200: a page saved at
    // 1699395199 is expired, one saved at 1699395200 is not.
    const qint64 cutoff = static_cast<qint64>(currentTime()) - PurgeAgeSeconds;
    // Save times are ten-digit texts, so comparing texts compares the times;
    // a page that was only ever restored (NULL save time) never matches.
    Statement select(QStringLiteral("SELECT %1,%2 FROM %3 WHERE %4 < ?;")
                         .arg(InstitutionIdColumn, ClassIdColumn, PageTable, LastSerialColumn));
    select.bind(QString::number(cutoff));
    // Keys are collected before anything is deleted, so the page table does not change while it is
    // being read. A class with three old pages appears three times; the repeated deletes find
    // nothing.
    QVector<QPair<QString, QString>> expired;
    if (select.exec()) {
        while (select.next()) {
            expired.append(qMakePair(select.value(0).toString(), select.value(1).toString()));
        }
    }
    for (const QString &table : {PageTable, DocTable, ClassTable}) {
        for (const auto &classKey : qAsConst(expired)) {
            deleteRows(table, ClassKey, {classKey.first, classKey.second});
        }
    }
}

// Page strokes.

QByteArray zSqliteManager::getPageScribble(const QString &pageId, const QString &docName, const QString &docUrl,
                                           const QString &classId, const QString &institutionId)
{
    // The public parameters run from page to institution, the key from institution to page. They
    // are all texts, so the compiler will not notice a mix-up. An empty docUrl needs no check,
    // since the page writers refuse to store one.
    return selectPageScribble(institutionId, classId, docUrl, docKeyName(docName), pageId);
}

// Expects the name as stored, with "_" for an empty one; unlike the public methods it does not map
// the name itself.
QByteArray zSqliteManager::selectPageScribble(const QString &institutionId, const QString &classId,
                                              const QString &docUrl, const QString &docName, const QString &pageId)
{
    return readColumn(PageTable, ScribbleColumn, PageKey, {institutionId, classId, docUrl, docName, pageId})
        .toByteArray();
}

void zSqliteManager::savePageScribble(const QByteArray &strokes, const QString &pageId, const QString &docName,
                                      const QString &docUrl, const QString &classId, const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return;
    }
    // Strokes and save time go into one statement so that they cannot get out of step. The save
    // time is what purgeExpiredClasses() looks at, so each save restarts the seven days for this
    // page. An existing row keeps its restore time.
    writeColumns(PageTable, PageKey, {institutionId, classId, docUrl, docKeyName(docName), pageId},
                 {ScribbleColumn, LastSerialColumn}, {strokes, QString::number(currentTime())});
}

QString zSqliteManager::getPageLastUnserialTime(const QString &pageId, const QString &docName, const QString &docUrl,
                                                const QString &classId, const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return QString();
    }
    return readColumn(PageTable, LastUnserialColumn, PageKey,
                      {institutionId, classId, docUrl, docKeyName(docName), pageId})
        .toString();
}

// Records the current time as the page's last restore. For a page not stored yet this creates a
// row without strokes, so isPageExist() can be true while getPageScribble() returns nothing.
void zSqliteManager::setPageLastUnserialTime(const QString &pageId, const QString &docName, const QString &docUrl,
                                             const QString &classId, const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return;
    }
    writeColumns(PageTable, PageKey, {institutionId, classId, docUrl, docKeyName(docName), pageId},
                 {LastUnserialColumn}, {QString::number(currentTime())});
}

// Takes its arguments in key order, institution first, unlike the getters and setters around it.
bool zSqliteManager::isPageExist(const QString &institutionId, const QString &classId, const QString &docUrl,
                                 const QString &docName, const QString &pageId)
{
    if (docUrl.isEmpty()) {
        return false;
    }
    return rowExists(PageTable, PageKey, {institutionId, classId, docUrl, docKeyName(docName), pageId});
}

// Documents.

QByteArray zSqliteManager::getDocSnapshot(const QString &docName, const QString &docUrl, const QString &classId,
                                          const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return QByteArray();
    }
    return readColumn(DocTable, SnapshotColumn, DocKey, {institutionId, classId, docUrl, docKeyName(docName)})
        .toByteArray();
}

void zSqliteManager::saveDocSnapshot(const QByteArray &snapshot, const QString &docName, const QString &docUrl,
                                     const QString &classId, const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return;
    }
    // Touches the snapshot alone: the backup address and last page of an existing document row are
    // kept. The three document setters share one row this way and can be called in any order.
    writeColumns(DocTable, DocKey, {institutionId, classId, docUrl, docKeyName(docName)}, {SnapshotColumn}, {snapshot});
}

QString zSqliteManager::getDocBackupUrl(const QString &docName, const QString &docUrl, const QString &classId,
                                        const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return QString();
    }
    return readColumn(DocTable, BackupUrlColumn, DocKey, {institutionId, classId, docUrl, docKeyName(docName)})
        .toString();
}

void zSqliteManager::setDocBackupUrl(const QString &backupUrl, const QString &docName, const QString &docUrl,
                                     const QString &classId, const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return;
    }
    writeColumns(DocTable, DocKey, {institutionId, classId, docUrl, docKeyName(docName)}, {BackupUrlColumn},
                 {backupUrl});
}

QString zSqliteManager::getDocLastPageId(const QString &docName, const QString &docUrl, const QString &classId,
                                         const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return QString();
    }
    return readColumn(DocTable, LastPageIdColumn, DocKey, {institutionId, classId, docUrl, docKeyName(docName)})
        .toString();
}

void zSqliteManager::setDocLastPageId(const QString &pageId, const QString &docName, const QString &docUrl,
                                      const QString &classId, const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return;
    }
    writeColumns(DocTable, DocKey, {institutionId, classId, docUrl, docKeyName(docName)}, {LastPageIdColumn}, {pageId});
}

// True once any of the document setters has created the row, so it does not prove that a snapshot
// is stored. Saving a page does not create a document row.
bool zSqliteManager::isDocExist(const QString &institutionId, const QString &classId, const QString &docUrl,
                                const QString &docName)
{
    if (docUrl.isEmpty()) {
        return false;
    }
    return rowExists(DocTable, DocKey, {institutionId, classId, docUrl, docKeyName(docName)});
}

void zSqliteManager::removeDocData(const QString &docName, const QString &docUrl, const QString &classId,
                                   const QString &institutionId)
{
    if (docUrl.isEmpty()) {
        return;
    }
    const QStringList key = {institutionId, classId, docUrl, docKeyName(docName)};
    // The page table is deleted by DocKey, which lacks the page id, so the document's pages all go
    // at once. The class's document list is a separate value and still has to be updated by the
    // caller.
    deleteRows(PageTable, DocKey, key);
    deleteRows(DocTable, DocKey, key);
}

// Classes.

QByteArray zSqliteManager::getDocList(const QString &classId, const QString &institutionId)
{
    return readColumn(ClassTable, DocListColumn, ClassKey, {institutionId, classId}).toByteArray();
}

void zSqliteManager::saveDocList(const QByteArray &docList, const QString &classId, const QString &institutionId)
{
    writeColumns(ClassTable, ClassKey, {institutionId, classId}, {DocListColumn}, {docList});
}

int zSqliteManager::getWhiteboardMaxIndex(const QString &classId, const QString &institutionId)
{
    // 0 stands for a class without a row, for the column's default and for a failed read alike.
    return readColumn(ClassTable, WhiteboardIndexColumn, ClassKey, {institutionId, classId}).toInt();
}

void zSqliteManager::setWhiteboardMaxIndex(int index, const QString &classId, const QString &institutionId)
{
    writeColumns(ClassTable, ClassKey, {institutionId, classId}, {WhiteboardIndexColumn}, {index});
}

QString zSqliteManager::getDefaultDocUrl(const QString &classId, const QString &institutionId)
{
    return readColumn(ClassTable, DefaultDocUrlColumn, ClassKey, {institutionId, classId}).toString();
}

void zSqliteManager::setDefaultDocUrl(const QString &url, const QString &classId, const QString &institutionId)
{
    // An empty address is ignored, so a stored default cannot be cleared through this method.
    // setDefaultDocName() has no such check and does store an empty name.
    if (url.isEmpty()) {
        return;
    }
    writeColumns(ClassTable, ClassKey, {institutionId, classId}, {DefaultDocUrlColumn}, {url});
}

QString zSqliteManager::getDefaultDocName(const QString &classId, const QString &institutionId)
{
    return readColumn(ClassTable, DefaultDocNameColumn, ClassKey, {institutionId, classId}).toString();
}

void zSqliteManager::setDefaultDocName(const QString &name, const QString &classId, const QString &institutionId)
{
    writeColumns(ClassTable, ClassKey, {institutionId, classId}, {DefaultDocNameColumn}, {name});
}

QString zSqliteManager::getClassJoinTime(const QString &classId, const QString &institutionId)
{
    return readColumn(ClassTable, JoinTimeColumn, ClassKey, {institutionId, classId}).toString();
}

void zSqliteManager::setClassJoinTime(const QString &joinTime, const QString &classId, const QString &institutionId)
{
    // The text is stored as given; its format is up to the caller, and nothing here parses or
    // compares it.
    writeColumns(ClassTable, ClassKey, {institutionId, classId}, {JoinTimeColumn}, {joinTime});
}

bool zSqliteManager::isClassExist(const QString &institutionId, const QString &classId)
{
    return rowExists(ClassTable, ClassKey, {institutionId, classId});
}

// Experience lessons.

int zSqliteManager::getLastTempNotEndLession(const QString &userId, QString &classId, QString &classType,
                                             QString &scenario, int &status, QDateTime &startTime, QDateTime &endTime)
{
    Statement select(QStringLiteral("select c_class_id,c_class_type,c_class_scenario,c_class_status,"
                                    "c_class_start_time,c_class_end_time from t_temp_lesson "
                                    "WHERE c_user_id=? AND c_class_status!=?;"));
    // Ended lessons keep their row with status 3, so they have to be filtered out here. Returns 0
    // with the output arguments filled for an unfinished lesson, and -1 otherwise. On a failed
    // query or an empty result the outputs stay untouched.
    select.bind(userId).bind(LessonEnded);
    if (!select.exec()) {
        logLessonFailure(failureMarker("getLastTempNotEndLession"), select);
        return -1;
    }
    if (!select.next()) {
        return -1;
    }
    classId = select.value(0).toString();
    classType = select.value(1).toString();
    scenario = select.value(2).toString();
    status = select.value(3).toInt();
    startTime = QDateTime::fromString(select.value(4).toString(), LessonTimeFormat);
    endTime = QDateTime::fromString(select.value(5).toString(), LessonTimeFormat);

    // A lesson that was inserted but not started has an empty start time, which does not parse;
    // counting it as 0 elapsed keeps it from being ended by age. A lesson started on Monday at
    // 08:00 reaches the limit on Friday at 12:00.
    const qint64 elapsedMs = startTime.isValid() ? startTime.msecsTo(Clock::current().currentDateTime()) : 0;
    if (elapsedMs >= LessonAutoEndMs) {
        // The outputs are already filled at this point and still hold the old status and end time,
        // so callers must go by the -1 and not by the arguments.
        endExperienceLessonStatus(classId, userId, classType, scenario);
        qDebug().noquote() << classId << userId << classType << scenario << QStringLiteral("体验教室自动下课");
        return -1;
    }
    return 0;
}

void zSqliteManager::setLastExperienceLessonScenario(const QString &userId, const QString &scenario)
{
    // The user id alone is the table's primary key, so a new scenario replaces the previous one
    // and there is one remembered scenario per user.
    Statement insert(
        QStringLiteral("insert or replace into t_temp_lesson_setting(c_class_scenario,c_user_id) values(?,?);"));
    insert.bind(scenario).bind(userId);
    if (!insert.exec()) {
        logLessonFailure(failureMarker("setLastExperienceLessonScenario"), insert);
    }
}

QString zSqliteManager::getLastExperienceLessonScenario(const QString &userId)
{
    Statement select(QStringLiteral("select c_class_scenario from t_temp_lesson_setting WHERE c_user_id=?;"));
    select.bind(userId);
    if (!select.exec()) {
        logLessonFailure(failureMarker("getLastExperienceLessonScenario"), select);
        return QString();
    }
    // A user with no remembered scenario gets a null text, the same result as a failed query; the
    // failure shows up in the log alone.
    return select.next() ? select.value(0).toString() : QString();
}

void zSqliteManager::insertExperienceLessonChatLog(const QString &lessonId, const QString &userId,
                                                   const QString &scenario)
{
    // "or ignore" leaves an existing log with its text intact, which lets
    // saveExperienceLessonChatLog() call this before each save. The null text bound last becomes
    // an empty one in bind(), as the column is NOT NULL.
    Statement insert(QStringLiteral("insert or ignore into t_temp_lesson_chat_log(c_lesson_id,c_user_id,"
                                    "c_class_scenario,c_class_chat_text) values(?,?,?,?)"));
    insert.bind(lessonId).bind(userId).bind(scenario).bind(QString());
    if (!insert.exec()) {
        logLessonFailure(failureMarker("insertExperienceLessonChatLog"), insert);
    }
}

QString zSqliteManager::getExperienceLessonChatLog(const QString &lessonId, const QString &userId,
                                                   const QString &scenario)
{
    Statement select(QStringLiteral("select c_class_chat_text from t_temp_lesson_chat_log "
                                    "WHERE c_user_id=? AND c_class_scenario=? AND c_lesson_id=?;"));
    select.bind(userId).bind(scenario).bind(lessonId);
    if (!select.exec()) {
        logLessonFailure(failureMarker("getExperienceLessonChatLog"), select);
        return QString();
    }
    if (!select.next()) {
        return QString();
    }
    QString text = select.value(0).toString();
    // Undoes the replacement made when saving. It has to happen before the escaping, which must
    // see the real quotes. The returned text is meant for the script and is not the form to pass
    // back to the save method.
    text.replace(QStringLiteral("&&&&"), QStringLiteral("\""));
    // The chat page puts the text between single quotes in a script, where a
    // stray backslash, line break or U+2028 would break the whole script.
    return utility::escapeJsString(text);
}

void zSqliteManager::removeExperienceLessonChatLog(const QString &lessonId, const QString &userId,
                                                   const QString &scenario)
{
    Statement remove(QStringLiteral(
        "delete from t_temp_lesson_chat_log where c_user_id=? AND c_class_scenario=? AND c_lesson_id=?"));
    remove.bind(userId).bind(scenario).bind(lessonId);
    if (!remove.exec()) {
        logLessonFailure(failureMarker("removeExperienceLessonChatLog"), remove);
    }
}

void zSqliteManager::saveExperienceLessonChatLog(const QString &lessonId, const QString &userId,
                                                 const QString &scenario, const QString &chatText)
{
    // Makes sure a row exists for the update below, which on its own would match nothing for a new
    // lesson.
    insertExperienceLessonChatLog(lessonId, userId, scenario);
    QString encoded = chatText;
    // Double quotes are stored as four ampersands: say "hi" becomes say &&&&hi&&&&.
    // getExperienceLessonChatLog() turns them back, so the two replacements must stay in step.
    encoded.replace(QLatin1Char('"'), QStringLiteral("&&&&"));
    Statement update(QStringLiteral("update t_temp_lesson_chat_log set c_class_chat_text=? "
                                    "where c_user_id=? AND c_class_scenario=? AND c_lesson_id=?"));
    update.bind(encoded).bind(userId).bind(scenario).bind(lessonId);
    if (!update.exec()) {
        logLessonFailure(failureMarker("saveExperienceLessonChatLog"), update);
    }
}

void zSqliteManager::setPublishMessage(const QString &classId, const QString &userId, const QString &scenario,
                                       const QString &message)
{
    // Updates an existing lesson only. Without a matching row nothing is stored, and nothing is
    // logged either, because an update of zero rows counts as success.
    Statement update(QStringLiteral("update t_temp_lesson set c_class_publish_message=? "
                                    "where c_class_id=? AND c_user_id=? AND c_class_scenario=?"));
    update.bind(message).bind(classId).bind(userId).bind(scenario);
    if (!update.exec()) {
        logLessonFailure(failureMarker("setPublishMessage"), update);
    }
}

QString zSqliteManager::getPublishMessage(const QString &classId, const QString &userId, const QString &scenario)
{
    Statement select(QStringLiteral("select c_class_publish_message from t_temp_lesson "
                                    "WHERE c_class_id=? AND c_user_id=? AND c_class_scenario=?;"));
    select.bind(classId).bind(userId).bind(scenario);
    if (!select.exec()) {
        logLessonFailure(failureMarker("getPublishMessage"), select);
        return QString();
    }
    return select.next() ? select.value(0).toString() : QString();
}

// The column stores the opposite sense: 0, its default, means that messages are enabled. A failed
// query answers true, whereas a lesson that does not exist answers false.
bool zSqliteManager::isEnableAllSendMsessage(const QString &classId, const QString &userId, const QString &scenario)
{
    Statement select(QStringLiteral("select c_class_is_disable_all_message from t_temp_lesson "
                                    "WHERE c_class_id=? AND c_user_id=? AND c_class_scenario=?;"));
    select.bind(classId).bind(userId).bind(scenario);
    if (!select.exec()) {
        logLessonFailure(failureMarker("isEnableAllSendMsessage"), select);
        return true;
    }
    return select.next() && select.value(0).toInt() == 0;
}

void zSqliteManager::setDisableAllMessage(const QString &classId, const QString &userId, const QString &scenario,
                                          bool disable)
{
    Statement update(QStringLiteral("update t_temp_lesson set c_class_is_disable_all_message=? "
                                    "where c_class_id=? AND c_user_id=? AND c_class_scenario=?"));
    update.bind(disable ? 1 : 0).bind(classId).bind(userId).bind(scenario);
    if (!update.exec()) {
        logLessonFailure(failureMarker("setDisableAllMessage"), update);
    }
}

void zSqliteManager::endExperienceLessonStatus(const QString &classId, const QString &userId, const QString &classType,
                                               const QString &scenario)
{
    Statement update(QStringLiteral("UPDATE t_temp_lesson set c_class_end_time=?,c_class_status=? "
                                    "where c_class_id=? AND c_user_id=? AND c_class_type=? AND c_class_scenario=? "
                                    "AND c_class_start_time=c_class_start_time;"));
    // The first two values belong to the SET part, the other four to the WHERE part in its order.
    // The row is kept with status 3, which hides it from getLastTempNotEndLession().
    update.bind(lessonNow()).bind(LessonEnded).bind(classId).bind(userId).bind(classType).bind(scenario);
    qDebug().noquote() << "-----endExperienceLessonStatus-------" << update.text();
    if (!update.exec()) {
        logLessonFailure(failureMarker("endExperienceLessonStatus"), update);
    }
    // The lesson's class id serves as the lesson id of the chat log. The log is removed whether or
    // not the update succeeded or found a row.
    removeExperienceLessonChatLog(classId, userId, scenario);
}

void zSqliteManager::updateTempLessionStartTime(const QString &classId, const QString &userId, const QString &classType,
                                                const QString &scenario)
{
    // "or replace" writes the whole row anew, so columns not listed fall back to their defaults:
    // the end time and published message become empty and the message ban is lifted. Starting an
    // ended lesson again thus gives it a fresh row.
    Statement insert(QStringLiteral("INSERT or replace INTO t_temp_lesson(c_class_id,c_user_id,c_class_type,"
                                    "c_class_scenario,c_class_status,c_class_start_time) VALUES(?,?,?,?,?,?);"));
    // Status 2 marks the lesson as started, and the time bound here is where the 100 hours begin.
    insert.bind(classId).bind(userId).bind(classType).bind(scenario).bind(2).bind(lessonNow());
    if (!insert.exec()) {
        logLessonFailure(QStringLiteral("error----updateTempLessionStartTime---------"), insert);
    }
}

void zSqliteManager::insertExperienceLesson(const QString &classId, const QString &userId, const QString &classType,
                                            const QString &scenario)
{
    // "or ignore" makes a repeated call harmless: a lesson already stored under this class and
    // scenario keeps its status, start time and messages.
    Statement insert(QStringLiteral("INSERT or ignore INTO t_temp_lesson(c_class_id,c_user_id,c_class_type,"
                                    "c_class_scenario,c_class_status,c_class_start_time) VALUES(?,?,?,?,?,?);"));
    // Status 1 with an empty start time means inserted but not started;
    // updateTempLessionStartTime() later replaces the row with a started one.
    insert.bind(classId).bind(userId).bind(classType).bind(scenario).bind(1).bind(QString());
    if (!insert.exec()) {
        logLessonFailure(QStringLiteral("error----insertExperienceLesson---------"), insert);
    }
}
