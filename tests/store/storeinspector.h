/*
 * Opens a second, separately named SQLite connection to a store file and runs plain SQL on it, so
 * that a test can compare the stored rows with what the store reports. The constructor registers
 * the connection and the destructor unregisters it; in between, the query methods fetch the handle
 * by name. Values are bound as parameters, while table names are pasted into the statement.
 */
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// A connection of its own to a store file, to see what the store wrote (or
// to lock it) without going through the store.
class StoreInspector
{
public:
    explicit StoreInspector(const QString &databasePath)
        : m_name(QStringLiteral("inspector-%1").arg(++s_serial))
    {
        // This handle is a local, gone when the constructor returns. Qt wants no handle left when
        // removeDatabase() runs, which is why the class keeps the name and not a QSqlDatabase
        // member.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(databasePath);
        db.open();
    }
    ~StoreInspector()
    {
        database().close();
        QSqlDatabase::removeDatabase(m_name);
    }
    StoreInspector(const StoreInspector &) = delete;
    StoreInspector &operator=(const StoreInspector &) = delete;

    // Passing false looks the connection up without opening it if it is closed.
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query(database());
        query.prepare(sql);
        for (const QVariant &value : values) {
            query.addBindValue(value);
        }
        return query.exec();
    }

    // The first row, empty when there is none.
    QVariantList row(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query(database());
        query.prepare(sql);
        for (const QVariant &value : values) {
            query.addBindValue(value);
        }
        QVariantList result;
        if (query.exec() && query.next()) {
            for (int i = 0; i < query.record().count(); ++i) {
                result.append(query.value(i));
            }
        }
        return result;
    }

    QVariant value(const QString &sql, const QVariantList &values = {}) const
    {
        const QVariantList first = row(sql, values);
        return first.isEmpty() ? QVariant() : first.first();
    }

    int count(const QString &table) const
    {
        // An invalid QVariant converts to 0, so a failed query, for example on a table that
        // doesn't exist, gives 0 too.
        return value(QStringLiteral("SELECT count(*) FROM %1;").arg(table)).toInt();
    }

    QStringList columns(const QString &table) const
    {
        QStringList names;
        QSqlQuery query(database());
        if (query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table))) {
            while (query.next()) {
                // Column 1 of a table_info row is the column's name; column 0 is its position.
                names.append(query.value(1).toString());
            }
        }
        return names;
    }

    QStringList tables() const
    {
        QStringList names;
        QSqlQuery query(database());
        if (query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"))) {
            while (query.next()) {
                names.append(query.value(0).toString());
            }
        }
        return names;
    }

private:
    static inline int s_serial = 0;
    QString m_name;
};
