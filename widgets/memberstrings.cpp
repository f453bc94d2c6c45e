#include "widgets/memberstrings.h"

#include "foundation/textutils.h"
#include "widgets/pictures/inlinepicturerewriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What a URL parser removes from inside an address before it reads it.
bool isIgnoredInAddress(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool isSchemeCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           c == QLatin1Char('.');
}

// Where an address that starts at a scheme ends: at white space, a quote or
// a bracket that would end it in a page's markup, style or script.
int addressEnd(const QString &text, int from)
{
    int at = from;
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c.isSpace() && !isIgnoredInAddress(c)) {
            break;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('(') || c == QLatin1Char(')')) {
            break;
        }
        ++at;
    }
    return at;
}

// QJsonDocument reads only objects and arrays: one value wrapped in an
// array must come back as an array of exactly one element.
bool isOneJsonValue(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    return error.error == QJsonParseError::NoError && parsed.isArray() && parsed.array().size() == 1;
}

// What a valid JSON string literal (its quotes included) says.
QString literalValue(const QStringRef &literal)
{
    return QJsonDocument::fromJson("[" + literal.toUtf8() + "]").array().first().toString();
}

// A JSON string literal that may stand in a script: U+2028 and U+2029, valid
// in JSON, would end the script's line.
QString scriptLiteral(const QString &value)
{
    QString literal = utility::jsonQuoted(value);
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

} // namespace

namespace memberstrings {

QString withBoundedPictures(const QString &text)
{
    if (!text.contains(QLatin1Char(':'))) {
        return text;
    }
    const QString inlineScheme = QString::fromLatin1(InlinePictureRewriter::inlineScheme());
    QString out;
    int from = 0;
    for (int colon = text.indexOf(QLatin1Char(':')); colon >= 0; colon = text.indexOf(QLatin1Char(':'), colon + 1)) {
        // The scheme before the colon, as a parser reads it.
        int start = colon;
        QString scheme;
        while (start > from && (isSchemeCharacter(text.at(start - 1)) || isIgnoredInAddress(text.at(start - 1)))) {
            --start;
            if (!isIgnoredInAddress(text.at(start))) {
                scheme.prepend(text.at(start).toLower());
            }
        }
        if (scheme == QLatin1String("data")) {
            out += text.midRef(from, start - from);
            out += inlineScheme;
            from = colon;
        } else if (scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem")) {
            out += text.midRef(from, start - from);
            from = addressEnd(text, colon + 1);
            colon = from - 1;
        }
    }
    out += text.midRef(from);
    return out;
}

QJsonValue withBoundedPictures(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return withBoundedPictures(value.toString());
    case QJsonValue::Array: {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray()) {
            array.append(withBoundedPictures(element));
        }
        return array;
    }
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = withBoundedPictures(it.value());
        }
        return object;
    }
    default:
        return value;
    }
}

QString withBoundedPicturesInJson(const QString &json)
{
    // Without an escape, every string a page could read from the text is
    // written in it as it is read: the text is rewritten as it stands.
    if (!json.contains(QLatin1Char('\\')) || !isOneJsonValue(json)) {
        return withBoundedPictures(json);
    }
    // An escape ("\u0064", "\t") may hide an address: each string literal
    // that holds one is read, and written anew only where that changes what
    // it says. Everything else (key order, numbers, escapes, spacing) stays
    // byte for byte, since peers and pages compare what the sender wrote.
    QString out;
    int from = 0;
    for (int open = json.indexOf(QLatin1Char('"')); open >= 0; open = json.indexOf(QLatin1Char('"'), open)) {
        int close = open + 1;
        bool escaped = false;
        // The text is valid JSON: every literal is closed.
        for (; json.at(close) != QLatin1Char('"'); ++close) {
            if (json.at(close) == QLatin1Char('\\')) {
                escaped = true;
                ++close;
            }
        }
        if (escaped) {
            const QString value = literalValue(json.midRef(open, close + 1 - open));
            const QString rewritten = withBoundedPictures(value);
            if (rewritten != value) {
                out += withBoundedPictures(json.mid(from, open - from));
                out += scriptLiteral(rewritten);
                from = close + 1;
            }
        }
        open = close + 1;
    }
    out += withBoundedPictures(json.mid(from));
    return out;
}

} // namespace memberstrings
