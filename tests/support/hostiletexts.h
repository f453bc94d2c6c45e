#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>

// Values that break a message built by pasting text into JSON or script
// source: a quote, a backslash, line breaks, U+2028 and a script end. Adds
// the column "value" with one row each.
inline void addHostileTextRows()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quote") << QStringLiteral("a\"b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("line breaks") << QStringLiteral("a\nb\rc\t");
    QTest::newRow("U+2028") << QStringLiteral("a\u2028b");
    QTest::newRow("script end") << QStringLiteral("</script>{}");
}

// The JSON object of a sent text; empty when the text is not valid JSON.
inline QJsonObject parsedJsonObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

// An object as one line of compact JSON text, as the channel sends it.
inline QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
