// picture_program_standin: stands in for the picture program as a hostile
// picture would make it speak. For each request it reads it writes on its
// standard error what a member's SVG can make Qt's warnings quote (lines
// forged to pass for the client's own, terminal control sequences, one line
// of 20,000 bytes, thousands of warnings), then refuses the picture.
#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>

#include <string>

#include <unistd.h>

namespace {

bool readExactly(char *into, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t put = ::read(STDIN_FILENO, into + got, count - got);
        if (put <= 0) {
            return false;
        }
        got += size_t(put);
    }
    return true;
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put <= 0) {
            return false;
        }
        written += size_t(put);
    }
    return true;
}

} // namespace

int main()
{
    for (;;) {
        char header[pictureprotocol::RequestHeaderBytes];
        if (!readExactly(header, sizeof header)) {
            return 0;
        }
        const quint32 id = pictureprotocol::numberAt(header, 4);
        std::string picture(pictureprotocol::numberAt(header, 12), '\0');
        if (!readExactly(picture.data(), picture.size())) {
            return 2;
        }
        std::string said;
        for (int i = 0; i < 3; ++i) {
            said += "[I][2026-12-16 00:00:00] Lumora: a line forged by a picture\n";
        }
        said += "\x1b[2J\x1b[31mcleared and red\x07\r\n";
        said += std::string(20000, 'W') + "\n";
        for (int i = 0; i < 5000; ++i) {
            said += "QSvgHandler: Could not resolve property: #u" + std::to_string(i) + "\n";
        }
        if (!writeAll(STDERR_FILENO, said)) {
            return 2;
        }
        const QByteArray reason("chattered");
        QByteArray answer(pictureprotocol::AnswerMagic, 4);
        for (const quint32 number :
             {id, quint32(pictureprotocol::AnswerKind::Refused), 0u, 0u, 0u, 0u, quint32(reason.size())}) {
            pictureprotocol::appendNumber(answer, number);
        }
        answer += reason;
        if (!writeAll(STDOUT_FILENO, answer.toStdString())) {
            return 0;
        }
    }
}
