// Saving and reading back the strokes of 200 pages through the serialization
// facade, against the same rows written and read with raw SQLite on a
// connection of its own with statements prepared once: the floor commits every
// statement by itself, as the store does; a second, lower floor puts them all
// in one transaction.
#include "tempappdir.h"

#include "store/serializationcenter.h"
#include "store/zsqlitemanager.h"

#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

namespace {

constexpr int Pages = 200;
const QString Inst = QStringLiteral("1001");
const QString Cls = QStringLiteral("c1");
const QString Url = QStringLiteral("https://cdn.example.com/lesson.pdf");
const QString Name = QStringLiteral("lesson");

// A page of a few dozen strokes, new in every round: saving the bytes a row
// already holds lets SQLite skip the write.
QByteArray strokes(int round = 0)
{
    // The stamp overwrites as many bytes as it holds, so the size stays 4096. Round 12 begins
    // "12ss", and since an 's' follows the digits, no two rounds give equal bytes.
    QByteArray data(4096, 's');
    const QByteArray stamp = QByteArray::number(round);
    data.replace(0, stamp.size(), stamp);
    return data;
}

QStringList pageIds()
{
    // Ids are text counted from 1, "1" to "200", and serve as the page part of the row key in both
    // the store and the raw table.
    QStringList ids;
    for (int page = 1; page <= Pages; ++page) {
        ids.append(QString::number(page));
    }
    return ids;
}

void facade(benchmark::State &state)
{
    TempAppDir dir;
    serializationCenter *center = serializationCenter::instance();
    if (!center->initialize()) {
        state.SkipWithError("store did not open");
        return;
    }
    center->setEnabled(true);
    center->setInstitutionId(Inst);
    center->setClassId(Cls);
    // Strokes are read from the store for the document that recovery chose.
    center->setDefaultDocUrl(Url, Cls, Inst);
    center->setSerializeMode(0);
    center->recoverClassDefaultDoc();

    const QStringList ids = pageIds();
    const QByteArray data = strokes();
    // One round trip before timing shows that the store really keeps and returns strokes;
    // otherwise the loop could time calls that do nothing. It uses round 0, while the loop starts
    // at round 1, so the first timed save of this page also changes its bytes.
    center->savePageScribble(data, ids.first(), Name, Url, Cls, Inst);
    if (center->loadPageScribble(ids.first(), Name, Url, Cls, Inst) != data) {
        state.SkipWithError("strokes did not come back");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const QByteArray changed = strokes(++round);
        for (const QString &id : ids) {
            center->savePageScribble(changed, id, Name, Url, Cls, Inst);
        }
        // Reading starts only after all pages are saved, the same order as in the raw version, so
        // the two times compare like with like.
        for (const QString &id : ids) {
            QByteArray read = center->loadPageScribble(id, Name, Url, Cls, Inst);
            benchmark::DoNotOptimize(read);
        }
    }
    // An item is one page both saved and loaded: 10 iterations count as 2000 items.
    state.SetItemsProcessed(state.iterations() * Pages);
    // The center is a shared instance that outlives this function, so mode 0 would otherwise stay
    // set for whatever uses it next.
    center->setSerializeMode(-1);
}

void rawSqlite(benchmark::State &state, bool oneTransaction)
{
    QTemporaryDir dir;
    // A named connection leaves Qt's default connection alone, and the same name is needed to
    // remove it at the end.
    const QString connection = QStringLiteral("floor");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dir.filePath(QStringLiteral("serialization.data")));
        if (!db.open()) {
            state.SkipWithError("database did not open");
            return;
        }
        QSqlQuery create(db);
        // The five key columns identify a page, so REPLACE overwrites its row from the second
        // round on and the table stays at 200 rows.
        create.exec(QStringLiteral("CREATE TABLE t_scribble_page_1_1 (c_institution_id TEXT NOT NULL, "
                                   "c_class_id TEXT NOT NULL, c_doc_url TEXT NOT NULL, c_doc_name TEXT NOT NULL, "
                                   "c_page_id TEXT NOT NULL DEFAULT 0, c_time_last_serial TEXT, "
                                   "c_time_last_unserial TEXT, c_time_class_start TEXT, c_scribble_raw BLOB, "
                                   "PRIMARY KEY (c_institution_id ASC, c_class_id ASC, c_doc_url ASC, "
                                   "c_doc_name ASC, c_page_id ASC));"));

        const QStringList ids = pageIds();
        QSqlQuery write(db);
        // Values are bound by position, so the addBindValue calls in the loop must follow this
        // column list, with the strokes sixth and the time last.
        write.prepare(QStringLiteral("REPLACE INTO t_scribble_page_1_1 (c_institution_id,c_class_id,c_doc_url,"
                                     "c_doc_name,c_page_id,c_scribble_raw,c_time_last_serial) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?);"));
        QSqlQuery read(db);
        // Forward-only has to be set before the query is prepared; it spares Qt from caching rows
        // that are read just once.
        read.setForwardOnly(true);
        read.prepare(QStringLiteral("select c_scribble_raw from t_scribble_page_1_1 WHERE c_institution_id=? "
                                    "AND c_class_id=? AND c_doc_url=? AND c_doc_name=? AND c_page_id=?;"));
        int round = 0;
        for (auto _ : state) {
            const QByteArray data = strokes(++round);
            if (oneTransaction) {
                // Without this call SQLite commits each REPLACE on its own, 200 commits a round.
                // With it there is a single commit, and the reads below run inside the same
                // transaction.
                db.transaction();
            }
            for (const QString &id : ids) {
                write.addBindValue(Inst);
                write.addBindValue(Cls);
                write.addBindValue(Url);
                write.addBindValue(Name);
                write.addBindValue(id);
                write.addBindValue(data);
                write.addBindValue(QString::number(zSqliteManager::currentTime()));
                write.exec();
            }
            for (const QString &id : ids) {
                read.addBindValue(Inst);
                read.addBindValue(Cls);
                read.addBindValue(Url);
                read.addBindValue(Name);
                read.addBindValue(id);
                read.exec();
                // A missing row yields an empty array, not an error.
                QByteArray bytes = read.next() ? read.value(0).toByteArray() : QByteArray();
                benchmark::DoNotOptimize(bytes);
                // Ends the active SELECT but keeps the statement prepared, so the next id only
                // needs new bindings.
                read.finish();
            }
            if (oneTransaction) {
                db.commit();
            }
        }
        state.SetItemsProcessed(state.iterations() * Pages);
        db.close();
    }
    // Qt requires that no QSqlDatabase or QSqlQuery still uses a connection when it is removed,
    // hence the inner block that destroys db and the queries first.
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

BENCHMARK(facade)->Name("Serialization/pageStrokes200")->Unit(benchmark::kMillisecond);
// The last argument is passed on as oneTransaction, and Name replaces the generated name so that
// the result is listed beside the facade's.
BENCHMARK_CAPTURE(rawSqlite, commitEach, false)
    ->Name("Serialization/pageStrokes200/floor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rawSqlite, oneTransaction, true)
    ->Name("Serialization/pageStrokes200/floor-one-transaction")
    ->Unit(benchmark::kMillisecond);
