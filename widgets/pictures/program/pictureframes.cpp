/*
 * Turns the fixed header of a request into checked fields, and an answer into one run of bytes.
 * Both directions work on memory the caller holds and keep no state. A request's header comes back
 * marked valid or not, while an answer goes out with its sizes cleaned and its body's length in
 * front of the body.
 */
#include "widgets/pictures/program/pictureframes.h"

#include <cstring>

namespace pictureframes {

namespace {

quint32 dimension(int value)
{
    // A default QSize is -1 x -1; cast as it is, -1 would go out as 4294967295.
    return value > 0 ? quint32(value) : 0u;
}

} // namespace

RequestHeader parseRequestHeader(const char *header)
{
    RequestHeader parsed;
    parsed.fragmentFollows = std::memcmp(header, pictureprotocol::FragmentRequestMagic, 4) == 0;
    if (std::memcmp(header, pictureprotocol::RequestMagic, 4) != 0 && !parsed.fragmentFollows) {
        // With neither magic, the other fields keep their defaults and must not be used.
        return parsed;
    }
    parsed.id = pictureprotocol::numberAt(header, 4);
    parsed.maximumPixels = pictureprotocol::numberAt(header, 8);
    parsed.length = pictureprotocol::numberAt(header, 12);
    // The ratio travels in hundredths and is bounded before the division: 150, where within the
    // bounds, gives 1.5.
    parsed.pixelRatio = qBound(pictureprotocol::MinimumPixelRatio, pictureprotocol::numberAt(header, 16),
                               pictureprotocol::MaximumPixelRatio) /
                        100.0;
    // A length beyond the maximum still leaves id filled in, though valid is false.
    parsed.valid = parsed.length <= pictureprotocol::MaximumRequestBytes;
    return parsed;
}

QByteArray svgDrawingBody(const QByteArray &sizing, const QByteArray &png)
{
    QByteArray body;
    body.reserve(4 + sizing.size() + png.size());
    // The sizing's length tells where the PNG begins: after 10 bytes of sizing it starts at offset
    // 14 and runs to the end.
    pictureprotocol::appendNumber(body, quint32(sizing.size()));
    body.append(sizing);
    body.append(png);
    return body;
}

QByteArray encodeAnswer(const Answer &answer)
{
    // One missing side makes the whole size unknown: 300 x 0 is sent as 0 x 0.
    const bool known = answer.sourceSize.isValid() && !answer.sourceSize.isEmpty();
    QByteArray bytes;
    bytes.reserve(pictureprotocol::AnswerHeaderBytes + answer.bytes.size());
    bytes.append(pictureprotocol::AnswerMagic, 4);
    pictureprotocol::appendNumber(bytes, answer.id);
    pictureprotocol::appendNumber(bytes, quint32(answer.kind));
    pictureprotocol::appendNumber(bytes, known ? dimension(answer.sourceSize.width()) : 0u);
    pictureprotocol::appendNumber(bytes, known ? dimension(answer.sourceSize.height()) : 0u);
    pictureprotocol::appendNumber(bytes, dimension(answer.size.width()));
    pictureprotocol::appendNumber(bytes, dimension(answer.size.height()));
    pictureprotocol::appendNumber(bytes, quint32(answer.bytes.size()));
    bytes.append(answer.bytes);
    return bytes;
}

} // namespace pictureframes
