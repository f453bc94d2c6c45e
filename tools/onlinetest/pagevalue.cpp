#include "tools/onlinetest/pagevalue.h"

#include "foundation/textutils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace pagevalue {

namespace {

// QJsonDocument reads only objects and arrays: one value wrapped in an array
// must come back as an array of exactly one element ("1,2" would be two).
bool isOneJsonValue(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    return error.error == QJsonParseError::NoError && document.isArray() && document.array().size() == 1;
}

} // namespace

QString jsonText(const QString &text)
{
    return isOneJsonValue(text) ? text : utility::jsonQuoted(text);
}

QString scriptJson(const QString &text)
{
    QString out = jsonText(text);
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return out;
}

bool isCallbackName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    return pattern.match(name).hasMatch();
}

} // namespace pagevalue
