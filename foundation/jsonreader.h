#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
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

    // Every member as text, converted as getString converts it; removes nothing.
    QHash<QString, QString> toStringHash() const;

private:
    QJsonValue take(const QString &key);

    QJsonObject m_object;
};
