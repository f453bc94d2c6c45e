#include "widgets/memberstrings.h"

#include "widgets/inlinepicturerewriter.h"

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
        if (colon < from) {
            continue;
        }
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
    // Without an escape, every address a page could read from the text is
    // written in it as it is read: the text is rewritten as it is, and
    // comes out byte-identical where it names none. An escape ("\u0064",
    // "\t") may hide one: the value is read and written out again.
    if (!json.contains(QLatin1Char('\\'))) {
        return withBoundedPictures(json);
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray() || parsed.array().size() != 1) {
        return withBoundedPictures(json);
    }
    const QJsonArray rewritten{withBoundedPictures(parsed.array().first())};
    const QByteArray text = QJsonDocument(rewritten).toJson(QJsonDocument::Compact);
    // The writer puts U+2028 and U+2029 raw in strings, where they would end
    // a line of the script the text is placed in; escaped as they may have
    // come.
    QString out = QString::fromUtf8(text.mid(1, text.size() - 2));
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return out;
}

} // namespace memberstrings
