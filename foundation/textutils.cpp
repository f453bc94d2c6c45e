/*
 * Converts texts for Base64, URLs, JSON, scripts, HTML and log lines, and picks error replies and
 * repeated parameters out of received ones. The escaping functions do not recognise their own
 * output, so a text must pass through one of them exactly once. jsonQuoted builds on escapeJson,
 * whereas makeApiCommand inserts its arguments as they are and leaves escaping to the caller.
 */
#include "foundation/textutils.h"

#include "foundation/jsonreader.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>

namespace utility {

QString toBase64(const QString &text)
{
    if (text.isNull()) {
        return QString();
    }
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString fromBase64(const QString &text)
{
    if (text.isEmpty()) {
        return text;
    }
    // Characters outside the Base64 alphabet are skipped, not reported, so a text that was never
    // Base64 can still yield a result.
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QString percentEncode(const QString &text)
{
    // The escapes stand for UTF-8 bytes, not characters: "é" becomes "%C3%A9".
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString percentDecode(const QString &text)
{
    // All bytes are restored before the UTF-8 decoding, since one character may be spread over
    // several escapes.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString escapeJson(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 8:
            out += QLatin1String("\\b");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        // JSON demands the escape for the quote and the backslash; for the slash it is optional,
        // and a reader gets a plain slash back.
        case '"':
        case '/':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (c.unicode() < 0x20) {
                // Raw control characters make the JSON invalid.
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString jsonQuoted(const QString &text)
{
    return QLatin1Char('"') + escapeJson(text) + QLatin1Char('"');
}

QString escapeJsString(const QString &text)
{
    // A raw line break, U+2028 or U+2029 ends a literal early and breaks the
    // whole script, so those travel as escape sequences.
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        // Both quote kinds are escaped because the caller's choice is not known here. Slashes,
        // tabs and other control characters pass unchanged, which a JavaScript literal permits.
        case '\'':
        case '"':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

void escapeForScript(QString &text)
{
    // Quotes and carriage returns are left alone, so the result still needs an encoding or escape
    // before it can stand inside a literal. ChannelConfig::getConfigStr encodes it afterwards.
    text.replace(QLatin1Char('\n'), QLatin1String("     "));
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.remove(QLatin1Char('\t'));
}

void escapeHtml(QString &text)
{
    // The ampersand must go first; otherwise the "&" of a fresh "&lt;" would be replaced too,
    // giving "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString makeApiCommand(const QString &api, const QString &command, const QString &version)
{
    // One arg call with three texts fills the places in a single pass, so a "%2" inside api or
    // command is not taken for a place marker. Chained arg calls would lose that.
    return QStringLiteral("{\"api\":\"%1\", \"command\": %2, \"version\": \"%3\"}").arg(api, command, version);
}

bool hasRepeatedUrlParam(const QString &urlOrQuery)
{
    if (!urlOrQuery.contains(QLatin1Char('='))) {
        return false;
    }
    static const QRegularExpression nameExpression(QStringLiteral("&\\S+?="));
    // The added "&" lets the first parameter match the same pattern as the later ones. For
    // "ab=1&cd=2&ab=3" the matches are "&ab=", "&cd=" and "&ab=", and the third reports the
    // repeat.
    const QString text = QLatin1Char('&') + urlOrQuery;
    QSet<QString> seen;
    QRegularExpressionMatchIterator it = nameExpression.globalMatch(text);
    while (it.hasNext()) {
        const QString match = it.next().captured(0);
        // A match includes "&" and "=", so three characters mean a one-letter name, which may
        // repeat: "a=1&a=2" gives false.
        if (match.size() <= 3) {
            continue;
        }
        const QString name = match.mid(1, match.size() - 2);
        if (seen.contains(name)) {
            qDebug().noquote().nospace() << "error:repeat url param:" << name << "," << urlOrQuery;
            return true;
        }
        seen.insert(name);
    }
    return false;
}

void parseErrorReply(const QString &json, int &errorCode, QString &errorMessage, QString &errorCommand)
{
    JsonReader reader(json);
    // All three outputs are assigned on each call, so nothing of an earlier reply survives in the
    // caller's variables.
    errorCode = reader.getInt(QStringLiteral("errorcode"), 0);
    errorMessage = reader.getString(QStringLiteral("errormsg"));
    errorCommand = reader.getString(QStringLiteral("errorcmd"));
}

QString formatNumber(double value, int precision)
{
    // With 'g' the precision counts significant digits, not decimals, and large values switch to
    // an exponent: 1234.5 with precision 3 gives "1.23e+03".
    return QString::number(value, 'g', precision);
}

} // namespace utility

namespace utility {

QString cutForLog(const QString &text)
{
    // Exactly 8192 characters still pass whole. A text of 10000 is cut to its first 4096, and the
    // note states the full 10000.
    if (text.size() <= MaxLoggedChars) {
        return text;
    }
    return text.left(LoggedHeadChars) + QStringLiteral(" ...[cut, %1 chars]").arg(text.size());
}

} // namespace utility
