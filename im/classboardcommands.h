#pragma once

#include <QString>

// The class-board commands of the "onlineDoc" family that the online-doc
// session does not build itself: the shared mouse pointer, the four
// floating-preview commands and the courseware messages. Builders give the
// exact wire text (member order and spacing are what every receiver was
// tested against); every string value is escaped for JSON. Senders take
// the next request id from the online-doc session and hand the text to the
// IM session; `to` is one user's id, empty for the whole room.
namespace ClassBoardCommands {

QString mouseEvent(int requestId, int type, int x, int y, int w, int h, const QString &name, const QString &uid);
QString changePreviewToFloat(int requestId, const QString &actor, int streamType, bool muteAudio);
QString changeFloatToPreview(int requestId, const QString &actor, int streamType, bool muteAudio);
QString floatPreviewGeometryChanged(int requestId, const QString &actor, int streamType, int x, int y, int w, int h,
                                    int cw, int ch);
// seats are the seat ids of the automatic layout joined by ";".
QString floatPreviewLayoutMode(int requestId, int mode, const QString &seats);
// The same two with the mute text as the teacher board fills it ("true",
// "false" or empty).
QString previewToFloat(int requestId, const QString &actor, int streamType, const QString &muteText);
QString floatToPreview(int requestId, const QString &actor, int streamType, const QString &muteText);
// body goes in as JSON when it is a valid JSON text, else as a JSON string.
QString docSendMessage(const QString &docId, const QString &msg, const QString &body);

// Each sends what its builder makes; nothing without an IM session.
void sendMouseEvent(int type, int x, int y, int w, int h, const QString &name, const QString &uid, const QString &to);
void sendChangePreviewToFloat(const QString &actor, int streamType, bool muteAudio, const QString &to);
void sendChangeFloatToPreview(const QString &actor, int streamType, bool muteAudio, const QString &to);
void sendFloatPreviewGeometryChanged(const QString &actor, int streamType, int x, int y, int w, int h, int cw, int ch,
                                     const QString &to);
void sendPreviewToFloat(const QString &actor, int streamType, const QString &muteText, const QString &to);
void sendFloatToPreview(const QString &actor, int streamType, const QString &muteText, const QString &to);
void sendFloatPreviewLayoutMode(int mode, const QString &seats, const QString &to);
void sendDocSendMessage(const QString &docId, const QString &msg, const QString &body, const QString &to);

} // namespace ClassBoardCommands
