#pragma once

#include <QHash>
#include <QString>

// The process-wide UI tables that start-up fills from the JSON files compiled
// into the program: style sheets (background), layout sizes (dimension) and
// texts (string), each by key. A missing key reads as an empty text or the
// caller's default. GUI thread only: created without a lock on first use,
// never destroyed.
class UiResourceManager
{
public:
    using Table = QHash<QString, QString>;

    static UiResourceManager *instance();

    // Start-up's table loading: background, dimensions, then the string and
    // mutable-string files of the language. A language without a string file
    // of its own falls back to the Chinese file, file by file; the Chinese
    // texts are never loaded underneath another language. An empty language
    // reads as Chinese.
    void loadUiTables(const QString &language);

    // Each overlays its table with the members of a table file: a later file
    // replaces equal keys and keeps all others.
    void loadBackgroundTable(const QString &path);
    void loadDimenTable(const QString &path);
    void loadStringTable(const QString &path);

    // Reads a UTF-8 JSON object (a byte-order mark is allowed) into the table;
    // a member whose value is not a string is stored as an empty text. A file
    // that cannot be opened or parsed leaves the table as it was, silently.
    static void loadJsonTable(const QString &path, Table &table);

    QString getString(const QString &key) const;
    QString getBackground(const QString &key) const;
    // The key's value as a base-10 integer (0 when it is not one); the default
    // when the key is absent.
    int getDimen(const QString &key, int defaultValue) const;

    // The UTF-8 page template ":/html/htmls/<name>.html"; empty when missing.
    static QString loadHtmlTemplate(const QString &name);

private:
    UiResourceManager();

    Table m_backgrounds;
    Table m_dimens;
    Table m_strings;
};
