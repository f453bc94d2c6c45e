/*
 * Builds the JSON texts of the online document commands and sends them through the IM session.
 * Each send function passes its values to the matching builder, with a fresh request id where the
 * command carries one, and hands the text to send(). The builders use no session, so the same
 * arguments give the same text. String values are escaped before they go between the quotes of a
 * template.
 */
#include "classboard/commands/classboardcommands.h"

#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"

#include <QJsonDocument>

namespace ClassBoardCommands {

namespace {

// Escapes only; the surrounding quotes belong to the templates.
QString json(const QString &text)
{
    return utility::escapeJson(text);
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The command name goes in unescaped, so it must be a plain literal. The multi-argument arg()
// fills all places in one pass, so a "%1" inside the actor stays as it is; chained arg() calls
// would replace it. The mute state travels as a quoted string, not as a JSON boolean.
QString previewMove(const char *cmd, int requestId, const QString &actor, int streamType, const QString &muteText)
{
    return QStringLiteral("{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"%2\",\"actor\": \"%3\",\"st\": %4, "
                          "\"muteAudio\": \"%5\"}")
        .arg(QString::number(requestId), QLatin1String(cmd), json(actor), QString::number(streamType),
             json(muteText));
}

// A plain char literal as last argument would land here, because a pointer converts to bool ahead
// of QString. Pass a QString to reach the text overload.
QString previewMove(const char *cmd, int requestId, const QString &actor, int streamType, bool muteAudio)
{
    return previewMove(cmd, requestId, actor, streamType, trueFalse(muteAudio));
}

// Without a document session the id is 0, and the command still goes out if there is an IM
// session.
int nextRequestId()
{
    OnlineDocSession *session = OnlineDocSession::instance();
    return session ? session->nextRequestId() : 0;
}

// Without an IM session the command is dropped and the caller is not told; a request id taken for
// it is used up all the same.
void send(const QString &command, const QString &to)
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendOnlineDocCmd(command, to);
    }
}

} // namespace

QString mouseEvent(int requestId, int type, int x, int y, int w, int h, const QString &name, const QString &uid)
{
    return QStringLiteral("{\"requestID\": %1,\"needAck\": 0,\"cmd\": \"mouseEvent\",\"type\": %2,\"x\": %3,"
                          "\"y\": %4,\"w\": %5,\"h\": %6,\"name\": \"%7\",\"uid\": \"%8\"}")
        .arg(QString::number(requestId), QString::number(type), QString::number(x), QString::number(y),
             QString::number(w), QString::number(h), json(name), json(uid));
}

QString changePreviewToFloat(int requestId, const QString &actor, int streamType, bool muteAudio)
{
    return previewMove("changePreviewToFloat", requestId, actor, streamType, muteAudio);
}

QString changeFloatToPreview(int requestId, const QString &actor, int streamType, bool muteAudio)
{
    return previewMove("changeFloatToPreview", requestId, actor, streamType, muteAudio);
}

// Sends the same command name as changePreviewToFloat(), but the mute text goes through as given,
// so it is not limited to "true" and "false".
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
    return QStringLiteral("{\"requestID\": %1,\"needAck\": 1,\"cmd\": \"floatPreviewGeometryChanged\","
                          "\"actor\": \"%2\",\"st\": %3,\"x\": %4,\"y\": %5,\"w\": %6,\"h\": %7,\"cw\": %8,"
                          "\"ch\": %9}")
        .arg(QString::number(requestId), json(actor), QString::number(streamType), QString::number(x),
             QString::number(y), QString::number(w), QString::number(h), QString::number(cw), QString::number(ch));
}

QString floatPreviewLayoutMode(int requestId, int mode, const QString &seats)
{
    // The seats are escaped into a string, so JSON passed here arrives as text to be parsed again,
    // not as a nested object.
    return QStringLiteral("{\"requestID\": %1,  \"needAck\": 1,  \"cmd\": \"floatPreviewLayoutMode\",  "
                          "\"mode\": %2, \"seats\": \"%3\"} ")
        .arg(QString::number(requestId), QString::number(mode), json(seats));
}

QString docSendMessage(const QString &docId, const QString &msg, const QString &body)
{
    QJsonParseError error;
    // A document is an object or an array, so a bare 5 counts as not JSON and is quoted.
    // {"page":2} gives "body":{"page":2}, while hello gives "body":"hello".
    const QJsonDocument parsed = QJsonDocument::fromJson(body.toUtf8(), &error);
    // A body that is not JSON would make the whole command unreadable.
    const QString bodyJson = error.error == QJsonParseError::NoError && !parsed.isNull()
                                 ? body
                                 : QLatin1Char('"') + json(body) + QLatin1Char('"');
    // The place of the body has no quotes in the template, because bodyJson brings its own when it
    // needs them.
    return QStringLiteral("{\"cmd\": \"docSendMessage\",\"docID\": \"%1\",\"content\":{\"msg\":\"%2\", \"body\":%3}}")
        .arg(json(docId), json(msg), bodyJson);
}

void sendMouseEvent(int type, int x, int y, int w, int h, const QString &name, const QString &uid, const QString &to)
{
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
    // This command has no requestID member, so no id is taken from the session.
    send(docSendMessage(docId, msg, body), to);
}

} // namespace ClassBoardCommands
