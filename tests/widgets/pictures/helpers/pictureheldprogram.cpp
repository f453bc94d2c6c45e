// picture_held_program: a stand-in for the picture program whose pace the
// test sets. At each request it stops itself (SIGSTOP) once it has read the
// header, so that the client's writes wait on its full pipe, and again once
// it has the whole picture, as a program busy drawing it; continued, it
// refuses the picture with the reason "held".
#include "standinpipes.h"
#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>

#include <csignal>
#include <cstring>

#include <unistd.h>

using standinpipes::readAll;
using standinpipes::writeAll;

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
        ::raise(SIGSTOP);
        QByteArray picture(int(length), '\0');
        if (!readAll(picture.data(), length)) {
            return ExitRequestUnreadable;
        }
        ::raise(SIGSTOP);
        const QByteArray reason("held");
        QByteArray answer(AnswerMagic, 4);
        appendNumber(answer, id);
        appendNumber(answer, quint32(AnswerKind::Refused));
        for (const quint32 number : {0u, 0u, 0u, 0u, quint32(reason.size())}) {
            appendNumber(answer, number);
        }
        if (!writeAll(answer + reason)) {
            return 0;
        }
    }
    return ExitEndOfInput;
}
