#include "foundation/secretmask.h"

#include <QRegularExpression>
#include <QVector>

namespace {

const QString Mask = QStringLiteral("***");

// A record without any of these words cannot hold a secret; most log lines
// leave through this test without a regular expression being run.
bool mayHoldSecret(const QString &text)
{
    static const char *const words[] = {"token", "password", "sign", "bearer", "dynamickey", "recordingkey"};
    for (const char *word : words) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Replaces the captured group 1 of every match (when it is not empty) by the mask.
QString maskGroup(const QString &text, const QRegularExpression &pattern)
{
    QString out;
    int copied = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int start = match.capturedStart(1);
        if (start < 0 || match.capturedLength(1) == 0) {
            continue;
        }
        out += QStringView(text).mid(copied, start - copied);
        out += Mask;
        copied = match.capturedEnd(1);
    }
    if (copied == 0) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

#define SECRET_NAMES "(?:access_token|third_token|token|password|usign|sign|appsignature|dynamickey|recordingkey)"
// The authorisation scheme word a token value may start with; it stays.
#define BEARER_SCHEME "(?:Bearer\\s+)?"

const QRegularExpression &jsonStringMember()
{
    // "name" : "value", escapes inside the value included.
    static const QRegularExpression pattern(QStringLiteral("\"" SECRET_NAMES "\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\""),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &escapedJsonStringMember()
{
    // The same inside a JSON text that was itself put into a string:
    // \"name\":\"value\".
    static const QRegularExpression pattern(
        QStringLiteral("\\\\\"" SECRET_NAMES "\\\\\"\\s*:\\s*\\\\\"((?:[^\"\\\\]|\\\\[^\"])*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &jsonOtherMember()
{
    // "name" : 12345 (numbers, literals): everything up to the next separator.
    static const QRegularExpression pattern(
        QStringLiteral("\\\\?\"" SECRET_NAMES "\\\\?\"\\s*:\\s*([^\\s\"\\\\,}\\]][^\\s,}\\]]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &namedValue()
{
    // name=value as a query item, a log pair or a "--name=" argument; the
    // name must not be the tail of a longer word (design=, trace_token=). A
    // value of the form "Bearer <secret>" keeps its scheme word.
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_])" SECRET_NAMES " ?= ?" BEARER_SCHEME "([^&\\s,;\"'#]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &labelledValue()
{
    // "name: value" as log lines label their fields (the control page labels
    // its authentication token, "Bearer <secret>", so).
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_\"])" SECRET_NAMES " ?: ?" BEARER_SCHEME "([^\\s,;&\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &bearerValue()
{
    static const QRegularExpression pattern(QStringLiteral("\\bBearer\\s+([^\\s,;\"']+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

#undef BEARER_SCHEME
#undef SECRET_NAMES

} // namespace

namespace utility {

QString maskSecrets(const QString &text)
{
    if (!mayHoldSecret(text)) {
        return text;
    }
    QString masked = maskGroup(text, jsonStringMember());
    masked = maskGroup(masked, escapedJsonStringMember());
    masked = maskGroup(masked, jsonOtherMember());
    masked = maskGroup(masked, namedValue());
    masked = maskGroup(masked, labelledValue());
    return maskGroup(masked, bearerValue());
}

} // namespace utility
