/*
 * Converts between the picture program's structures and their wire form: a four-byte magic, then
 * little-endian 32-bit words, then, in an answer, the payload. Reading and writing share that word
 * layout, so field order here is the protocol itself.
 */
#include "widgets/pictureprogram/pictureframes.h"

#include <QtEndian>

#include <cstring>

namespace pictureframes {

namespace {

quint32 wordAt(const char *bytes, int index)
{
    return qFromLittleEndian<quint32>(bytes + 4 * index);
}

void appendWord(QByteArray &bytes, quint32 value)
{
    char word[4];
    qToLittleEndian<quint32>(value, word);
    bytes.append(word, 4);
}

quint32 dimension(int value)
{
    return value > 0 ? quint32(value) : 0u;
}

} // namespace

RequestHeader parseRequestHeader(const char *header)
{
    RequestHeader parsed;
    if (std::memcmp(header, pictureprotocol::RequestMagic, 4) != 0) {
        return parsed;
    }
    // The magic is word 0, so these sit at byte offsets 4, 8 and 12; the caller must supply 16
    // readable bytes.
    parsed.id = wordAt(header, 1);
    parsed.maximumPixels = wordAt(header, 2);
    parsed.length = wordAt(header, 3);
    parsed.valid = parsed.length <= pictureprotocol::MaximumRequestBytes;
    return parsed;
}

QByteArray encodeAnswer(const Answer &answer)
{
    // A source size of 0 x 50 is valid yet empty, so both its words go out as 0, never just one.
    const bool known = answer.sourceSize.isValid() && !answer.sourceSize.isEmpty();
    QByteArray bytes;
    bytes.reserve(pictureprotocol::AnswerHeaderBytes + answer.bytes.size());
    bytes.append(pictureprotocol::AnswerMagic, 4);
    appendWord(bytes, answer.id);
    appendWord(bytes, quint32(answer.kind));
    appendWord(bytes, known ? dimension(answer.sourceSize.width()) : 0u);
    appendWord(bytes, known ? dimension(answer.sourceSize.height()) : 0u);
    appendWord(bytes, dimension(answer.size.width()));
    appendWord(bytes, dimension(answer.size.height()));
    appendWord(bytes, quint32(answer.bytes.size()));
    bytes.append(answer.bytes);
    return bytes;
}

} // namespace pictureframes
