#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Collects members and prints them as compact JSON, names in ascending order.
class JsonWriter
{
public:
    void setInt(const QString &key, int value);
    void setString(const QString &key, const QString &value);
    void setMap(const QString &key, const QVariantMap &value);
    void setBool(const QString &key, bool value);
    // A JSON array of the values, in their order; strings stay strings.
    void setArray(const QString &key, const QVariantList &values);
    void setStringArray(const QString &key, const QStringList &values);
    void clear();

    // "{}" when empty.
    QString toJsonString() const;

private:
    QVariantMap m_members;
};

// Writes a wire message's members in the order they are given, compact, each
// string escaped: peers and stored files compare these texts, so the key
// order and the spelling of every value stay the caller's.
class OrderedJsonWriter
{
public:
    OrderedJsonWriter &string(const char *key, const QString &value);
    OrderedJsonWriter &number(const char *key, qint64 value);
    // A number that peers read as a string: "7".
    OrderedJsonWriter &numberString(const char *key, qint64 value);
    // Six significant digits, as the peers print it.
    OrderedJsonWriter &real(const char *key, double value);
    // A value that already is JSON text: an object, an array, a literal.
    OrderedJsonWriter &raw(const char *key, const QString &json);

    // "a":1,"b":"x", for a template that adds members of its own.
    const QString &members() const { return m_text; }
    // {"a":1,"b":"x"}
    QString object() const;

private:
    OrderedJsonWriter &member(const char *key, const QString &json);

    QString m_text;
};
