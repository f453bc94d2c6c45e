/*
 * Builds JSON text in two ways. JsonWriter gathers values in a sorted map and converts them when
 * the text is asked for, so setting a name again replaces its value. OrderedJsonWriter appends to
 * its text at once through member, so call order is output order and a repeated name appears
 * twice.
 */
#include "foundation/jsonwriter.h"

#include "foundation/textutils.h"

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

// The value goes in as it stands, so it must already be valid JSON; only the key is quoted here.
// Returning the writer lets calls be chained.
OrderedJsonWriter &OrderedJsonWriter::member(const char *key, const QString &json)
{
    // Empty text means this is the first member, which takes no comma before it.
    if (!m_text.isEmpty()) {
        m_text += QLatin1Char(',');
    }
    m_text += utility::jsonQuoted(QLatin1String(key));
    m_text += QLatin1Char(':');
    m_text += json;
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::string(const char *key, const QString &value)
{
    return member(key, utility::jsonQuoted(value));
}

OrderedJsonWriter &OrderedJsonWriter::number(const char *key, qint64 value)
{
    return member(key, QString::number(value));
}

OrderedJsonWriter &OrderedJsonWriter::numberString(const char *key, qint64 value)
{
    return member(key, QLatin1Char('"') + QString::number(value) + QLatin1Char('"'));
}

OrderedJsonWriter &OrderedJsonWriter::real(const char *key, double value)
{
    // Larger values lose digits and switch to an exponent: 0.5 gives 0.5, but 1234567 gives
    // 1.23457e+06.
    return member(key, QString::number(value, 'g', 6));
}

OrderedJsonWriter &OrderedJsonWriter::raw(const char *key, const QString &json)
{
    return member(key, json);
}

// Leaves the collected text as it is, so members can still be added afterwards.
QString OrderedJsonWriter::object() const
{
    return QLatin1Char('{') + m_text + QLatin1Char('}');
}
