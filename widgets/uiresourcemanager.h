#pragma once

#include <QHash>
#include <QString>

// The process-wide UI tables that start-up fills from the JSON files compiled
// into the program. Lookups by key; a missing key reads as an empty text.
// GUI thread only: created without a lock on first use, never destroyed.
class UiResourceManager
{
public:
    using Table = QHash<QString, QString>;

    static UiResourceManager *instance();

    // Overlays the string table with the members of a table file; a later
    // file replaces equal keys and keeps all others.
    void loadStringTable(const QString &path);

    // Reads a UTF-8 JSON object (a byte-order mark is allowed) into the table;
    // a member whose value is not a string is stored as an empty text. A file
    // that cannot be opened or parsed leaves the table as it was, silently.
    static void loadJsonTable(const QString &path, Table &table);

    QString getString(const QString &key) const;

private:
    UiResourceManager();

    Table m_strings;
};
