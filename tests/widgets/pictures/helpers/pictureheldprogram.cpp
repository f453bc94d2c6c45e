// picture_held_program: a stand-in for the picture program whose pace the
// test sets. At each request it stops itself (SIGSTOP) once it has read the
// header, so that the client's writes wait on its full pipe, and again once
// it has the whole picture, as a program busy drawing it; continued, it
// refuses the picture with the reason "held".
#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

bool readAll(char *into, size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(STDIN_FILENO, into, count);
        if (got <= 0) {
            return false;
        }
        into += got;
        count -= size_t(got);
    }
    return true;
}

bool writeAll(const QByteArray &bytes)
{
    const char *from = bytes.constData();
    size_t count = size_t(bytes.size());
    while (count > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, from, count);
        if (put <= 0) {
            return false;
        }
        from += put;
        count -= size_t(put);
    }
    return true;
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
