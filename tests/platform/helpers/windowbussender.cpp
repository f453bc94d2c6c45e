// Drives the window bus from another process:
//   find <class> <title>            prints the handle found (0 for none)
//   findchild <parent> <class> <title>
//                                   the same among the parent's children
//   post <handle> <message> <w> <l> exit code 0 when delivered
//   send <handle> <message> <w> <l> exit code 0 when handled
//   copy <handle> <dwData> <text> [<sender>]
//                                   exit code 0 when handled; the sender
//                                   value travels as the copy's wParam
#include "platform/os/windowbus.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.at(0) == QLatin1String("find")) {
        QTextStream(stdout) << platform::os::findWindow(args.at(1), args.at(2));
        return 0;
    }
    if (args.size() == 4 && args.at(0) == QLatin1String("findchild")) {
        QTextStream(stdout) << platform::os::findChildWindow(args.at(1).toULongLong(), args.at(2), args.at(3));
        return 0;
    }
    if (args.size() == 5 && args.at(0) == QLatin1String("send")) {
        return platform::os::sendMessage(args.at(1).toULongLong(), args.at(2).toUInt(), args.at(3).toULongLong(),
                                         args.at(4).toLongLong())
                   ? 0
                   : 1;
    }
    if (args.size() == 5 && args.at(0) == QLatin1String("post")) {
        return platform::os::postMessage(args.at(1).toULongLong(), args.at(2).toUInt(), args.at(3).toULongLong(),
                                         args.at(4).toLongLong())
                   ? 0
                   : 1;
    }
    if ((args.size() == 4 || args.size() == 5) && args.at(0) == QLatin1String("copy")) {
        const quintptr sender = args.size() == 5 ? args.at(4).toULongLong() : 0;
        return platform::os::sendCopyData(args.at(1).toULongLong(), args.at(2).toULongLong(), args.at(3).toUtf8(), 5000,
                                          sender) == platform::os::SendResult::Delivered
                   ? 0
                   : 1;
    }
    return 2;
}
