// teacherboard_child: a teacher's classroom page in an ongoing class, in a
// process of its own, so that a test can kill it in the middle of the class
// (SIGKILL) and start it again on the same folders, as a restarted client.
//
// It enters the class at once and is then driven over standard input, one
// command a line; it answers on standard output, one JSON object a line:
//
//   {"type": "ready"}                         the board entered the class room
//   {"type": "sent", "command": {...}}        a class-board command the board
//                                             sent to the class
//   open <path>                               opens a document (TeacherClassBoard::openDoc)
//   whiteboard                                opens the next numbered whiteboard
//   list                                      {"type": "list", "paths": [...],
//                                             "current": path, "whiteboards": n}
//
// Its HOME and XDG folders (given by the test) hold the local store, which
// is what a restart reads back. The class-board commands are kept in this
// process: the test reads what a student would have received.
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "app/clientcontext.h"
#include "classboard/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"
#include "store/serializationcenter.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void writeLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// The class channel of the child: every class-board command is written out.
class PrintingImSession : public DefaultImSession
{
public:
    // No channel to wait for: the board's joining and its network checks
    // must not hold the commands back.
    bool canSend() const override { return true; }
    void sendOnlineDocCmd(const QString &command, const QString &) override
    {
        writeLine({{"type", "sent"}, {"command", QJsonDocument::fromJson(command.toUtf8()).object()}});
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("teacherboard_child"));
    // The scope's application folder is new on every start; the user's data
    // folder (the local store) stays the one of the folders the test gave.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    ClientContextScope scope;
    if (!scope.isReady()) {
        std::fprintf(stderr, "teacherboard_child: no client context\n");
        return 1;
    }
    qputenv("XDG_DATA_HOME", dataHome);
    auto *im = new PrintingImSession;
    im->open(QString());
    im->join(QStringLiteral("7001"), QStringLiteral("Wu"), QStringLiteral("teacher"), QStringLiteral("app1"),
             QStringLiteral("L9"));
    im->enableSend(true);
    im->startSession();
    OnlineDocSession::create();
    RtcServiceScope rtc;
    serializationCenter *store = serializationCenter::instance();
    store->setEnabled(true);
    if (!store->initialize()) {
        std::fprintf(stderr, "teacherboard_child: no store\n");
        return 1;
    }
    ClientContext *context = ClientContext::instance();
    context->setCurrentUser(QStringLiteral(R"({"id":"7001","name":"Wu","type":"teacher","token":"t"})"));
    context->setCurrentClass(
        QStringLiteral(R"({"id":"L9","category":"1vs1","status":1,"teacherId":"7001","title":"Restart"})"));
    if (!context->currentClass() || !context->classController()) {
        std::fprintf(stderr, "teacherboard_child: no class\n");
        return 1;
    }
    context->classController()->deviceController()->setDeviceTestSuppressed(true);
    auto page = std::make_unique<ClassRoomPage>();
    page->resize(1600, 1000);
    page->setup();
    auto *board = qobject_cast<TeacherClassBoard *>(page->classBoard());
    if (!board) {
        std::fprintf(stderr, "teacherboard_child: no teacher board\n");
        return 1;
    }
    page->show();
    emit im->signal_joined(QStringLiteral("L9"));

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (board->docManager()) {
            readiness.stop();
            writeLine({{"type", "ready"}});
        }
    });
    readiness.start(10);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (size <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, int(size));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(QLatin1String("open "))) {
                board->openDoc(line.mid(5));
            } else if (line == QLatin1String("whiteboard")) {
                board->newWhiteBoard();
            } else if (line == QLatin1String("list")) {
                MutiDocManager *manager = board->docManager();
                QJsonArray paths;
                QString current;
                if (manager) {
                    for (DocContainer *container : manager->docContainers()) {
                        paths.append(container->docItem()->filePath());
                    }
                    if (DocContainer *shown = manager->currentDocContainer()) {
                        current = shown->docItem()->filePath();
                    }
                }
                writeLine({{"type", "list"},
                           {"paths", paths},
                           {"current", current},
                           {"pending", manager ? manager->pendingCount() : -1},
                           {"whiteboards", board->whiteboardCount()}});
            }
        }
    });
    return app.exec();
}
