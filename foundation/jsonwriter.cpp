#include "foundation/jsonwriter.h"

#include <QJsonDocument>
#include <QJsonObject>

void JsonWriter::setInt(const QString &key, int value)
{
    m_members.insert(key, value);
}

void JsonWriter::setString(const QString &key, const QString &value)
{
    m_members.insert(key, value);
}

void JsonWriter::setMap(const QString &key, const QVariantMap &value)
{
    m_members.insert(key, value);
}

void JsonWriter::setBool(const QString &key, bool value)
{
    m_members.insert(key, value);
}

void JsonWriter::setArray(const QString &key, const QVariantList &values)
{
    m_members.insert(key, values);
}

void JsonWriter::setStringArray(const QString &key, const QStringList &values)
{
    // A QStringList variant would become an array too, but only through a
    // conversion; a variant list says what is meant.
    QVariantList list;
    list.reserve(values.size());
    for (const QString &value : values) {
        list.append(value);
    }
    m_members.insert(key, list);
}

void JsonWriter::clear()
{
    m_members.clear();
}

QString JsonWriter::toJsonString() const
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(m_members)).toJson(QJsonDocument::Compact));
}
