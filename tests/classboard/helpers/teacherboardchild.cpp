// teacherboard_child: a teacher's classroom page in an ongoing class, in a
// process of its own, so that a test can kill it in the middle of the class
// (SIGKILL) and start it again on the same folders, as a restarted client.
//
// Arguments: "--scribble-port <port>" draws through the scribble engine
// against the scribble server on that port of 127.0.0.1 (the engine library
// of the build); "--slide <url>" gives the class its courseware.
//
// It enters the class at once and is then driven over standard input, one
// command a line; it answers on standard output, one JSON object a line:
//
//   {"type": "ready"}                         the board entered the class room
//   {"type": "sent", "command": {...}}        a class-board command the board
//                                             sent to the class
//   {"type": "recovery", "finishedMs": t,     the document recovery was marked
//    "reportedMs": t}                         finished, and when the join
//                                             follower heard of it (ms since start)
//   open <path>[\t<backup>...]                opens a document (TeacherClassBoard::openDoc),
//                                             with its backup addresses tab-separated
//   close <path>                              the thumbnail's close button
//   whiteboard                                opens the next numbered whiteboard
//   list                                      {"type": "list", "paths": [...],
//                                             "current": path, "whiteboards": n}
//   draw <x1> <y1> <x2> <y2>                  the pen tool chosen, a stroke drawn
//                                             with the mouse on the shown drawing area
//   grab <file>                               {"type": "grab", "ok": bool}: the
//                                             screen under the shown drawing area
//   strokes                                   {"type": "strokes", "doc": path, "count": n}:
//                                             the strokes the scribble engine holds on the
//                                             shown page of the shown document (-1 when it
//                                             has no drawing area)
//   goto <page>                               {"type": "goto", "ok": bool}: the web
//                                             courseware (the shown one, else the last
//                                             held) jumps to the page (from 1)
//   eval <script>                             {"type": "eval", "ok": bool, "value": v}:
//                                             the script's value in that courseware's page
//
// Its HOME and XDG folders (given by the test) hold the local store, which
// is what a restart reads back. The class-board commands are kept in this
// process: the test reads what a student would have received.
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "model/clientcontext.h"
#include "im/joinstatehandler.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "documents/web/webpptadapter.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"
#include "platform/scribble/scribbleengine.h"
#include "platform/scribble/scribbleprotocol.h"
#include "store/serializationcenter.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>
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

// The drawing area of the document shown: the one canvas of the engine that
// is on screen.
QWidget *shownCanvas(QWidget *page)
{
    const QList<QWidget *> canvases = page->findChildren<QWidget *>(QStringLiteral("scribbleCanvas"));
    for (QWidget *canvas : canvases) {
        if (canvas->isVisible() && !canvas->size().isEmpty()) {
            return canvas;
        }
    }
    return nullptr;
}

// The web courseware shown by the board, else the last one it holds; null
// when it holds none.
WebPPTAdapter *courseware(TeacherClassBoard *board)
{
    MutiDocManager *manager = board->docManager();
    if (!manager) {
        return nullptr;
    }
    QList<DocContainer *> containers = manager->docContainers();
    containers.append(manager->currentDocContainer());
    for (auto it = containers.crbegin(); it != containers.crend(); ++it) {
        if (*it && (*it)->docItem()) {
            if (auto *adapter = qobject_cast<WebPPTAdapter *>((*it)->docItem()->adapter())) {
                return adapter;
            }
        }
    }
    return nullptr;
}

// The strokes of the page as the engine writes them out: its stream begins
// with a magic number, a version and the count.
int strokeCount(Scribble::IArea *area, int page)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    if (!area->SaveStrokes(&out, page)) {
        return -1;
    }
    QDataStream in(bytes);
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version >> count;
    return in.status() == QDataStream::Ok && magic == ScribbleProtocol::kStrokeStreamMagic ? int(count) : -1;
}

QString argument(const QStringList &arguments, const QString &name)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

QByteArray appIni(const QString &scribblePort)
{
    if (scribblePort.isEmpty()) {
        return "{}";
    }
    const QJsonObject config{
        {"newScribble", "false"}, {"scribbleServerUrl", "127.0.0.1"}, {"scribbleport", scribblePort}, {"appId", "1"}};
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    // A test that dies (killed at its time-out, crashed) takes its board
    // with it, even one too busy or stuck to see its input close: a board
    // left behind holds whatever descriptors its test's caller gave.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) {
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("teacherboard_child"));
    // The scope's application folder is new on every start; the user's data
    // folder (the local store) stays the one of the folders the test gave.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QStringList arguments = QCoreApplication::arguments();
    const QString scribblePort = argument(arguments, QStringLiteral("--scribble-port"));
    const QString slide = argument(arguments, QStringLiteral("--slide"));
    if (!scribblePort.isEmpty()) {
        ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
    }
    ClientContextScope scope(appIni(scribblePort));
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
    QJsonObject lesson{{"id", "L9"}, {"category", "1vs1"}, {"status", 1}, {"teacherId", "7001"}, {"title", "Restart"}};
    if (!slide.isEmpty()) {
        lesson.insert(QStringLiteral("lesson_slide_url"), slide);
    }
    context->setCurrentClass(QString::fromUtf8(QJsonDocument(lesson).toJson(QJsonDocument::Compact)));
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

    // When the store's recovery is marked finished (looked at every few
    // milliseconds) and when the join follower hears of it.
    QElapsedTimer sinceStart;
    sinceStart.start();
    qint64 finishedMs = -1;
    QTimer recoveryWatch;
    QObject::connect(&recoveryWatch, &QTimer::timeout, [&] {
        if (serializationCenter::instance()->isRecoverFinished()) {
            finishedMs = sinceStart.elapsed();
            recoveryWatch.stop();
        }
    });
    recoveryWatch.start(2);
    QObject::connect(
        NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate, &app, [&](bool enabled) {
            if (enabled && finishedMs >= 0) {
                writeLine({{"type", "recovery"}, {"finishedMs", finishedMs}, {"reportedMs", sinceStart.elapsed()}});
            }
        });
    emit im->signal_joined(QStringLiteral("L9"));

    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, [&] {
        if (board->docManager()) {
            readiness.stop();
            ScribbleRoom *room = board->scribbleRoom();
            if (!scribblePort.isEmpty() && room && !room->isInitialized()) {
                // Entered here when the board's own entry has not entered it.
                board->prepareScribble();
                board->joinScribbleRoom();
            }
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
                QStringList parts = line.mid(5).split(QLatin1Char('\t'));
                const QString path = parts.takeFirst();
                board->openDoc(path, QString(), parts);
            } else if (line.startsWith(QLatin1String("close "))) {
                if (MutiDocManager *manager = board->docManager()) {
                    manager->closeDoc(line.mid(6));
                }
            } else if (line.startsWith(QLatin1String("draw "))) {
                const QStringList numbers = line.mid(5).split(QLatin1Char(' '));
                // The pen tool: drawing on, in pen mode, the panel taking the mouse.
                if (ScribbleRoom *room = board->scribbleRoom()) {
                    room->setDrawEnabled(true);
                    room->setDrawMode(Scribble::DrawPen);
                }
                if (WhiteBoardPanel *panel = board->whiteBoardPanel()) {
                    panel->setScribbleMode(true);
                }
                QWidget *canvas = shownCanvas(page.get());
                if (canvas && numbers.size() == 4) {
                    const QPoint from(numbers.at(0).toInt(), numbers.at(1).toInt());
                    const QPoint to(numbers.at(2).toInt(), numbers.at(3).toInt());
                    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
                    for (int step = 1; step <= 8; ++step) {
                        QTest::mouseMove(canvas, from + (to - from) * step / 8);
                    }
                    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
                }
                writeLine({{"type", "drawn"}, {"ok", canvas != nullptr}});
            } else if (line.startsWith(QLatin1String("grab "))) {
                QWidget *canvas = shownCanvas(page.get());
                bool saved = false;
                if (canvas) {
                    const QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
                    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(
                        0, origin.x(), origin.y(), canvas->width(), canvas->height());
                    saved = screen.save(line.mid(5), "PNG");
                }
                writeLine({{"type", "grab"}, {"ok", saved}});
            } else if (line == QLatin1String("strokes")) {
                MutiDocManager *manager = board->docManager();
                DocContainer *shown = manager ? manager->currentDocContainer() : nullptr;
                WhiteBoardPanel *panel = board->whiteBoardPanel();
                Scribble::IArea *area = shown ? manager->scribbleArea(shown->key()) : nullptr;
                writeLine({{"type", "strokes"},
                           {"doc", shown ? shown->docItem()->filePath() : QString()},
                           {"count", area && panel ? strokeCount(area, panel->currentPage()) : -1}});
            } else if (line.startsWith(QLatin1String("goto "))) {
                // A teacher's jump answers false by design: ok says a
                // courseware took it.
                WebPPTAdapter *shown = courseware(board);
                if (shown) {
                    shown->gotoSlide(line.mid(5).toInt(), 0);
                }
                writeLine({{"type", "goto"}, {"ok", shown != nullptr}});
            } else if (line.startsWith(QLatin1String("eval "))) {
                WebPPTAdapter *shown = courseware(board);
                auto *view = shown ? qobject_cast<QWebView *>(shown->view()) : nullptr;
                const QVariant value = view ? view->page()->mainFrame()->evaluateJavaScript(line.mid(5)) : QVariant();
                writeLine({{"type", "eval"}, {"ok", view != nullptr}, {"value", QJsonValue::fromVariant(value)}});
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
