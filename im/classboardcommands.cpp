/*
 * Turns class-board actions into JSON command texts and passes them to the IM session. The
 * builders depend only on their arguments, while each sender fetches what its command needs, calls
 * the matching builder and ends in the local send(). Nothing is remembered between calls. The
 * texts are filled-in templates rather than serialized objects, which keeps member order and
 * spacing fixed, so every string has to be escaped before it goes in.
 */
#include "im/classboardcommands.h"

#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"

#include <QJsonDocument>

namespace ClassBoardCommands {

namespace {

// Escapes only; the surrounding quotes are part of the templates.
QString json(const QString &text)
{
    return utility::escapeJson(text);
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The values are filled in by one arg() call with several strings, so a "%1" inside an actor's
// name stays text. Chained arg() calls would take it for a place marker. muteAudio travels as a
// quoted string, not as a JSON boolean.
QString previewMove(const char *cmd, int requestId, const QString &actor, int streamType, const QString &muteText)
{
    return QStringLiteral("{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"%2\",\"actor\": \"%3\",\"st\": %4, "
                          "\"muteAudio\": \"%5\"}")
        .arg(QString::number(requestId), QLatin1String(cmd), json(actor), QString::number(streamType),
             json(muteText));
}

// Take care with the overloads: a plain string literal as the last argument would choose this one,
// since a pointer converts to bool before it converts to QString. Pass a QString for the text
// form.
QString previewMove(const char *cmd, int requestId, const QString &actor, int streamType, bool muteAudio)
{
    return previewMove(cmd, requestId, actor, streamType, trueFalse(muteAudio));
}

// Without an online-doc session the command still goes out, with request id 0.
int nextRequestId()
{
    OnlineDocSession *session = OnlineDocSession::instance();
    return session ? session->nextRequestId() : 0;
}

// Without an IM session the command is dropped silently; callers get no result.
void send(const QString &command, const QString &to)
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendOnlineDocCmd(command, to);
    }
}

} // namespace

QString mouseEvent(int requestId, int type, int x, int y, int w, int h, const QString &name, const QString &uid)
{
    // Sent for every move of the teacher's pointer: one allocation, the
    // numbers written in place.
    const QString escapedName = json(name);
    const QString escapedUid = json(uid);
    QString text;
    // The fixed parts take 102 characters, which leaves 58 for the six numbers, more than nine
    // each. Longer numbers only make the string grow.
    text.reserve(160 + escapedName.size() + escapedUid.size());
    const auto number = [&text](int value) {
        // The longest value, -2147483648, needs 11 characters. No terminating zero is written,
        // because the length is passed along with the pointer.
        char digits[12];
        char *end = digits + sizeof digits;
        char *first = end;
        // Unsigned arithmetic: the most negative int has no positive twin.
        unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
        // Digits are written from the end backwards. For -45 the magnitude is 45: first 5, then 4,
        // then the sign in front. The test comes after the first digit, so 0 gives "0" and not an
        // empty text.
        do {
            *--first = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0) {
            *--first = '-';
        }
        text.append(QLatin1String(first, int(end - first)));
    };
    text.append(QLatin1String("{\"requestID\": "));
    number(requestId);
    text.append(QLatin1String(",\"needAck\": 0,\"cmd\": \"mouseEvent\",\"type\": "));
    number(type);
    text.append(QLatin1String(",\"x\": "));
    number(x);
    text.append(QLatin1String(",\"y\": "));
    number(y);
    text.append(QLatin1String(",\"w\": "));
    number(w);
    text.append(QLatin1String(",\"h\": "));
    number(h);
    text.append(QLatin1String(",\"name\": \""));
    text.append(escapedName);
    text.append(QLatin1String("\",\"uid\": \""));
    text.append(escapedUid);
    text.append(QLatin1String("\"}"));
    return text;
}

QString changePreviewToFloat(int requestId, const QString &actor, int streamType, bool muteAudio)
{
    return previewMove("changePreviewToFloat", requestId, actor, streamType, muteAudio);
}

QString changeFloatToPreview(int requestId, const QString &actor, int streamType, bool muteAudio)
{
    return previewMove("changeFloatToPreview", requestId, actor, streamType, muteAudio);
}

// Sends the same command name as changePreviewToFloat(); only the mute text differs, as it is
// passed through and may be empty, which a bool cannot express.
QString previewToFloat(int requestId, const QString &actor, int streamType, const QString &muteText)
{
    return previewMove("changePreviewToFloat", requestId, actor, streamType, muteText);
}

QString floatToPreview(int requestId, const QString &actor, int streamType, const QString &muteText)
{
    return previewMove("changeFloatToPreview", requestId, actor, streamType, muteText);
}

QString floatPreviewGeometryChanged(int requestId, const QString &actor, int streamType, int x, int y, int w, int h,
                                    int cw, int ch)
{
    // Numbers are turned into text first so that all nine values fit into the single arg() call,
    // which leaves a "%" in the actor's id untouched.
    return QStringLiteral("{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"floatPreviewGeometryChanged\","
                          "\"actor\": \"%2\",\"st\": %3,\"x\": %4,\"y\": %5,\"w\": %6,\"h\": %7,\"cw\": %8,"
                          "\"ch\": %9}")
        .arg(QString::number(requestId), json(actor), QString::number(streamType), QString::number(x),
             QString::number(y), QString::number(w), QString::number(h), QString::number(cw), QString::number(ch));
}

QString floatPreviewLayoutMode(int requestId, int mode, const QString &seats)
{
    // The double spaces and the blank after the closing brace belong to the wire text; do not tidy
    // them.
    return QStringLiteral("{\"requestID\": %1,  \"needAck\": 1,  \"cmd\": \"floatPreviewLayoutMode\",  "
                          "\"mode\": %2, \"seats\": \"%3\"} ")
        .arg(QString::number(requestId), QString::number(mode), json(seats));
}

QString docSendMessage(const QString &docId, const QString &msg, const QString &body)
{
    QJsonParseError error;
    // Parsed only to decide on the quoting; a valid body goes in exactly as it came. {"a":1}
    // becomes "body":{"a":1}, while hello becomes "body":"hello". An empty body does not parse and
    // is sent as "".
    const QJsonDocument parsed = QJsonDocument::fromJson(body.toUtf8(), &error);
    // A body that is not JSON would make the whole command unreadable.
    const QString bodyJson = error.error == QJsonParseError::NoError && !parsed.isNull()
                                 ? body
                                 : QLatin1Char('"') + json(body) + QLatin1Char('"');
    return QStringLiteral("{\"cmd\": \"docSendMessage\",\"docID\": \"%1\",\"content\":{\"msg\":\"%2\", \"body\":%3}}")
        .arg(json(docId), json(msg), bodyJson);
}

void sendMouseEvent(int type, int x, int y, int w, int h, const QString &name, const QString &uid, const QString &to)
{
    // The id is fetched while the arguments are built, before send() looks for an IM session.
    send(mouseEvent(nextRequestId(), type, x, y, w, h, name, uid), to);
}

void sendChangePreviewToFloat(const QString &actor, int streamType, bool muteAudio, const QString &to)
{
    send(changePreviewToFloat(nextRequestId(), actor, streamType, muteAudio), to);
}

void sendChangeFloatToPreview(const QString &actor, int streamType, bool muteAudio, const QString &to)
{
    send(changeFloatToPreview(nextRequestId(), actor, streamType, muteAudio), to);
}

void sendPreviewToFloat(const QString &actor, int streamType, const QString &muteText, const QString &to)
{
    // muteText is handed on as it is, so the caller is responsible for keeping to the values
    // receivers know.
    send(previewToFloat(nextRequestId(), actor, streamType, muteText), to);
}

void sendFloatToPreview(const QString &actor, int streamType, const QString &muteText, const QString &to)
{
    send(floatToPreview(nextRequestId(), actor, streamType, muteText), to);
}

void sendFloatPreviewGeometryChanged(const QString &actor, int streamType, int x, int y, int w, int h, int cw, int ch,
                                     const QString &to)
{
    send(floatPreviewGeometryChanged(nextRequestId(), actor, streamType, x, y, w, h, cw, ch), to);
}

void sendFloatPreviewLayoutMode(int mode, const QString &seats, const QString &to)
{
    send(floatPreviewLayoutMode(nextRequestId(), mode, seats), to);
}

void sendDocSendMessage(const QString &docId, const QString &msg, const QString &body, const QString &to)
{
    // This command carries no request id and no needAck member, so the online-doc session is not
    // asked for a number.
    send(docSendMessage(docId, msg, body), to);
}

} // namespace ClassBoardCommands
