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

void JsonWriter::clear()
{
    m_members.clear();
}

QString JsonWriter::toJsonString() const
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(m_members)).toJson(QJsonDocument::Compact));
}
