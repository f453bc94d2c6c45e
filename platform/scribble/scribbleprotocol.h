#pragma once

// The wire between our scribble engine stand-in and the scribble server of the
// tests (tests/support/scribble): one JSON object per line over TCP, each
// with an "op" member. Strokes travel as JSON objects the server stores
// without reading them, except their "id".
//
// Member → server:
//   {"op":"enter","room":R,"user":N,"name":S,"role":1|2,"type":T,"rejoin":bool}
//   {"op":"leave"}
//   {"op":"area","doc":D}                          a teacher made the document's area
//   {"op":"show","doc":D,"page":P}                 a teacher shows the page
//   {"op":"add","doc":D,"page":P,"stroke":{...}}   stored and relayed
//   {"op":"remove","doc":D,"page":P,"ids":[...]}  stored and relayed
//   {"op":"clear","doc":D,"page":P}                stored and relayed
//   {"op":"load","doc":D,"page":P,"strokes":[...]} the page's strokes replaced
//   {"op":"pull"}                                  the room's stored strokes
// Server → member:
//   {"op":"entered"} | {"op":"enterFailed","code":C,"text":S}
//   {"op":"userEntered","user":N} | {"op":"userLeft","user":N}
//   {"op":"pullBegin"}, one {"op":"load",...} per stored page, {"op":"pullEnd"}
//   the other members' area, show, add, remove, clear and load messages
//   {"op":"roomError","text":S}
//
// Stroke: {"id":S,"owner":N,"mode":M,"color":ARGB,"width":W,"points":[x,y,...],
//          "text":S,"fontSize":F,"url":S}
// in canvas coordinates (the drawing rectangle's, scroll offset included).
//
// Stroke stream of SaveStrokes/LoadStrokes (QDataStream, Qt 5.15 format):
//   quint32 magic 0x4c53544b ("LSTK"), quint32 version 1, quint32 count, then
//   per stroke: QString id, qint64 owner, qint32 mode, quint32 colour,
//   qint32 width, QVector<QPointF> points, QString text, qint32 font size,
//   QString image URL.

namespace ScribbleProtocol {
constexpr unsigned kStrokeStreamMagic = 0x4c53544b;
constexpr unsigned kStrokeStreamVersion = 1;
// Longest line either side accepts; a longer one ends the connection.
constexpr int kMaxLineBytes = 8 * 1024 * 1024;
} // namespace ScribbleProtocol
