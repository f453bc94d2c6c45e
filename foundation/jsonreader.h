#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QVarLengthArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Reads the members of one JSON object text with forgiving typed getters.
//
// Every getter except contains() and toStringHash() TAKES the member: it is
// removed whether or not its type fitted, so a second read of the same key
// gives the missing-key result. A text that is not valid JSON gives an empty
// reader and one debug line "parse json erro:<text>".
class JsonReader
{
public:
    explicit JsonReader(const QString &jsonText);
    // Reads an object parsed before; the object itself stays as it was.
    explicit JsonReader(const QJsonObject &object);

    // The object of a JSON text, as the text constructor reads it: empty, with
    // the same debug line, when the text is not valid JSON. For a text that
    // more than one reader goes through.
    static QJsonObject parse(const QString &jsonText);

    QString getString(const QString &key);
    int getInt(const QString &key, int defaultValue);
    qint64 getInt64(const QString &key, qint64 defaultValue);
    double getDouble(const QString &key, double defaultValue);
    uint getUInt(const QString &key);
    QVariantList getVariantList(const QString &key);
    QVariant getVariant(const QString &key);
    QString getObjectText(const QString &key);
    QDateTime getDateTime(const QString &key);

    bool contains(const QString &key) const;

    // The getters' conversions of one value read elsewhere (a missing member
    // is an undefined value), for callers that read an object in place.
    static QString textOf(const QJsonValue &value);
    static int intOf(const QJsonValue &value, int defaultValue);
    static double doubleOf(const QJsonValue &value, double defaultValue);

    // Every member as text, converted as getString converts it; removes nothing.
    QHash<QString, QString> toStringHash() const;

private:
    QJsonValue take(const QString &key);

    QJsonObject m_object;
    // Readers mostly read a few members once: no heap for the first ones.
    QVarLengthArray<QString, 8> m_taken;
};
