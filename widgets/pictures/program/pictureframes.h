#pragma once

#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>
#include <QSize>

// The requests and answers of widgets/pictureprotocol.h as bytes: what the
// picture program reads and writes, without any reading or writing itself.
namespace pictureframes {

struct RequestHeader
{
    bool valid = false; // false: a wrong magic or a length beyond the maximum
    quint32 id = 0;
    quint32 maximumPixels = 0;
    quint32 length = 0; // the picture's bytes that follow the header
    // Device pixels to a CSS pixel, within the protocol's bounds.
    double pixelRatio = 1;
    // A fragment's length and the fragment come first (FragmentRequestMagic).
    bool fragmentFollows = false;
};

// header: pictureprotocol::RequestHeaderBytes bytes.
RequestHeader parseRequestHeader(const char *header);

struct Answer
{
    quint32 id = 0;
    pictureprotocol::AnswerKind kind = pictureprotocol::AnswerKind::Refused;
    QSize sourceSize; // invalid or empty: not known (sent as 0 x 0)
    QSize size;       // of the encoded picture; 0 x 0 for a refusal
    QByteArray bytes; // the encoded picture, or the reason of a refusal
};

// An SvgDrawing's bytes: its sizing (pictureprotocol.h, at most
// pictureprotocol::MaximumSizingBytes), then its PNG.
QByteArray svgDrawingBody(const QByteArray &sizing, const QByteArray &png);

// The answer as it goes on the wire: header and bytes.
QByteArray encodeAnswer(const Answer &answer);

} // namespace pictureframes
