// picture_program_ending: stands in for the picture program as a picture can
// end it. It reads a whole request, then ends as the picture's last line
// says: "end signal <n>" raises that signal on itself (its default action,
// whatever handler a sanitizer installed, and no core file), "end exit <n>"
// exits with that code.
#include "tests/widgets/pictures/helpers/standinpipes.h"
#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>
#include <QList>

#include <csignal>
#include <string>

#include <sys/resource.h>

int main()
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    char header[pictureprotocol::RequestHeaderBytes];
    if (!standinpipes::readAll(header, sizeof header)) {
        return 0;
    }
    std::string picture(pictureprotocol::numberAt(header, 12), '\0');
    if (!standinpipes::readAll(picture.data(), picture.size())) {
        return pictureprotocol::ExitRequestUnreadable;
    }
    const QByteArray told = QByteArray::fromStdString(picture);
    const QList<QByteArray> end = told.mid(told.lastIndexOf("\nend ") + 1).trimmed().split(' ');
    const int number = end.size() == 3 ? end.at(2).toInt() : 0;
    if (end.size() == 3 && end.at(1) == "signal") {
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
    return number;
}
