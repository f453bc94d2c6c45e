/*
 * Parses a JSON text once and hands out its members through getters that convert between strings
 * and numbers. Each getter fetches its member through take, which notes the key and leaves the
 * object unchanged; contains and toStringHash consult the same notes. A missing or already taken
 * member arrives as an undefined value, matches none of the type tests and so ends in the getter's
 * fallback.
 */
#include "foundation/jsonreader.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <climits>
#include <cmath>

namespace {

// The one value-to-text rule of getString, getObjectText and toStringHash.
QString valueText(const QJsonValue &value)
{
    // Null, arrays and undefined values pass every test below and give an empty string. A whole
    // number prints without a fraction: 5.0 gives "5".
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QVariant(value.toDouble()).toString();
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    }
    return QString();
}

// A JSON number truncated toward zero; 0 when it lies outside the 64-bit range
// (converting it would be undefined).
qint64 truncatedToInt64(double value)
{
    const double number = std::trunc(value);
    // The largest 64-bit value rounds up to 2^63 as a double, which no longer fits, hence the
    // strict upper bound. Written as a negation so that NaN, which fails every comparison, also
    // ends in 0.
    if (!(number >= static_cast<double>(LLONG_MIN) && number < static_cast<double>(LLONG_MAX))) {
        return 0;
    }
    return static_cast<qint64>(number);
}

} // namespace

JsonReader::JsonReader(const QString &jsonText)
    : m_object(parse(jsonText))
{}

JsonReader::JsonReader(const QJsonObject &object)
    : m_object(object)
{}

// Valid JSON whose root is an array also gives an empty object, but without the debug line.
QJsonObject JsonReader::parse(const QString &jsonText)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(jsonText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote().nospace() << "parse json erro:" << jsonText;
        return QJsonObject();
    }
    return document.object();
}

QJsonValue JsonReader::take(const QString &key)
{
    // Taken members are remembered rather than removed: removing one would
    // copy an object the reader shares with its caller, once per member read.
    if (m_taken.contains(key)) {
        return QJsonValue(QJsonValue::Undefined);
    }
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        return QJsonValue(QJsonValue::Undefined);
    }
    // Noted before the getter looks at the type, so a member of the wrong type is used up as well.
    m_taken.append(key);
    return it.value();
}

QString JsonReader::getString(const QString &key)
{
    return valueText(take(key));
}

QString JsonReader::textOf(const QJsonValue &value)
{
    return valueText(value);
}

int JsonReader::getInt(const QString &key, int defaultValue)
{
    return intOf(take(key), defaultValue);
}

// The default stands for a missing member or one that is neither string nor number. A string or
// number that does not convert gives 0 instead: "12" gives 12, while "1.5", 1.5 and "abc" give 0.
int JsonReader::intOf(const QJsonValue &value, int defaultValue)
{
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        return ok ? number : 0;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range test must come before the cast, which is undefined for a double outside int.
        if (std::floor(number) == number && number >= INT_MIN && number <= INT_MAX) {
            return static_cast<int>(number);
        }
        return 0;
    }
    return defaultValue;
}

// Unlike intOf, a fraction is cut off rather than refused: 1.5 gives 1. Numbers pass through a
// double, so beyond 2^53 only the string form is sure to keep every digit.
qint64 JsonReader::getInt64(const QString &key, qint64 defaultValue)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok, 10);
        return ok ? number : 0;
    }
    if (value.isDouble()) {
        return truncatedToInt64(value.toDouble());
    }
    return defaultValue;
}

double JsonReader::getDouble(const QString &key, double defaultValue)
{
    return doubleOf(take(key), defaultValue);
}

double JsonReader::doubleOf(const QJsonValue &value, double defaultValue)
{
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        return ok ? number : 0.0;
    }
    if (value.isDouble()) {
        return value.toDouble();
    }
    return defaultValue;
}

uint JsonReader::getUInt(const QString &key)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        bool ok = false;
        const uint number = value.toString().toUInt(&ok, 10);
        return ok ? number : 0;
    }
    if (value.isDouble()) {
        // Keeps the low 32 bits of a number, so 4294967297 gives 1 and -1 gives 4294967295. The
        // string "4294967297" does not fit and gives 0 above.
        return static_cast<uint>(static_cast<quint64>(truncatedToInt64(value.toDouble())) & 0xffffffffu);
    }
    return 0;
}

QVariantList JsonReader::getVariantList(const QString &key)
{
    const QJsonValue value = take(key);
    return value.isArray() ? value.toArray().toVariantList() : QVariantList();
}

QVariant JsonReader::getVariant(const QString &key)
{
    // A member that is missing or already taken gives an invalid QVariant, which callers can tell
    // from an empty string.
    if (!contains(key)) {
        return QVariant();
    }
    return take(key).toVariant();
}

QString JsonReader::getObjectText(const QString &key)
{
    return valueText(take(key));
}

// A string must match the pattern to the minute, and one that also carries seconds gives an
// invalid time. A number counts seconds since the epoch; one out of range gives the epoch itself,
// which is a valid time.
QDateTime JsonReader::getDateTime(const QString &key)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        return QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    if (value.isDouble()) {
        // Out of range like the other getters: 0. Qt turns the seconds into
        // milliseconds, so that product has to fit as well.
        qint64 seconds = truncatedToInt64(value.toDouble());
        if (seconds > LLONG_MAX / 1000 || seconds < LLONG_MIN / 1000) {
            seconds = 0;
        }
        return QDateTime::fromSecsSinceEpoch(seconds);
    }
    return QDateTime();
}

bool JsonReader::contains(const QString &key) const
{
    return !m_taken.contains(key) && m_object.contains(key);
}

QHash<QString, QString> JsonReader::toStringHash() const
{
    QHash<QString, QString> hash;
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it) {
        // Members already read by a getter are left out, so the hash holds what remains at the
        // time of the call.
        if (m_taken.contains(it.key())) {
            continue;
        }
        hash.insert(it.key(), valueText(it.value()));
    }
    return hash;
}
