// picture_echo_program: a stand-in for the picture program that is not ours
// (or ours taken over): it answers every request with the member's own
// bytes, as a PNG or JPEG of the size their header names, with every field
// of the answer's header as the client asks. What stands between such an
// answer and the web engine is the client's check of it alone.
#include "standinpipes.h"
#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>
#include <QtEndian>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using standinpipes::readAll;
using standinpipes::writeAll;

namespace {

// The size a PNG's IHDR or a JPEG's first frame header names; 0 x 0 where
// none.
void sizeOf(const QByteArray &picture, bool *png, quint32 *width, quint32 *height)
{
    *width = 0;
    *height = 0;
    *png = picture.startsWith("\x89PNG");
    if (*png) {
        if (picture.size() >= 24) {
            *width = qFromBigEndian<quint32>(picture.constData() + 16);
            *height = qFromBigEndian<quint32>(picture.constData() + 20);
        }
        return;
    }
    int at = 2;
    while (at + 9 < picture.size() && quint8(picture.at(at)) == 0xff) {
        const quint8 marker = quint8(picture.at(at + 1));
        if (marker >= 0xc0 && marker <= 0xc3) {
            *height = qFromBigEndian<quint16>(picture.constData() + at + 5);
            *width = qFromBigEndian<quint16>(picture.constData() + at + 7);
            return;
        }
        at += 2 + qFromBigEndian<quint16>(picture.constData() + at + 2);
    }
}

} // namespace

int main()
{
    using namespace pictureprotocol;
    char header[RequestHeaderBytes];
    while (readAll(header, sizeof header)) {
        const quint32 id = numberAt(header, 4);
        const quint32 length = numberAt(header, 12);
        if (memcmp(header, RequestMagic, 4) != 0 || length > MaximumRequestBytes) {
            return ExitRequestUnreadable;
        }
        QByteArray picture(int(length), '\0');
        if (!readAll(picture.data(), length)) {
            return ExitRequestUnreadable;
        }
        bool png = false;
        quint32 width = 0;
        quint32 height = 0;
        sizeOf(picture, &png, &width, &height);
        QByteArray answer(AnswerMagic, 4);
        appendNumber(answer, id);
        appendNumber(answer, quint32(png ? AnswerKind::Png : AnswerKind::Jpeg));
        for (const quint32 number : {width, height, width, height, length}) {
            appendNumber(answer, number);
        }
        if (!writeAll(answer + picture)) {
            return 0;
        }
    }
    return ExitEndOfInput;
}
