// The student's board following the teacher: 10,000 received "gotoDocPage",
// "scrollPage" and "mouseEvent" commands handed to the board through the IM
// session's signal (a whiteboard and a web picture document open, the info
// and debug log off), beside the floor of the same commands parsed with
// QJsonDocument::fromJson and applied to plain state: each document's page,
// step and scroll by its id, and the pointer scaled to the board.
#include "benchmain.h"
#include "clientcontextscope.h"
#include "httpfake.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/student/studentclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

#include <memory>

namespace {

constexpr int Commands = 10000;

// Keeps the JSON on one line without padding; the constructor writes its user and class
// descriptions through it.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The commands as the teacher's board writes them, over both documents.
const QStringList &commandTexts()
{
    // Built once, on the first call, and then shared by both benchmarks, so they work on identical
    // texts and neither pays for building them inside its loop.
    static const QStringList texts = [] {
        QStringList list;
        const char *const docs[] = {"wb1", "pic1"};
        for (int i = 0; i < Commands; ++i) {
            // The document follows i % 2 and the command i % 3, so the pattern repeats every six
            // texts: wb1 page, pic1 scroll, wb1 pointer, pic1 page, wb1 scroll, pic1 pointer.
            // Pointer commands carry no document id.
            const QString doc = QLatin1String(docs[i % 2]);
            switch (i % 3) {
            case 0:
                list << QStringLiteral(R"({"requestID": %1,"needAck": 0,"cmd": "gotoDocPage","docID": "%2","pageIndex": %3,"stepIndex": 0})")
                            .arg(i)
                            .arg(doc)
                            .arg(i % 5);
                break;
            case 1:
                // The rate is made by placing i % 97 behind "0.", so it is read as decimal digits,
                // not as hundredths: texts 1 and 10 give 0.1 and 0.10, the same value. The largest
                // is 0.96, so the rate stays below 1.
                list << QStringLiteral(R"({"requestID": %1,"needAck": 0,"cmd": "scrollPage","docID": "%2","pageIndex": %3,"rate": 0.%4})")
                            .arg(i)
                            .arg(doc)
                            .arg(i % 5)
                            .arg(i % 97);
                break;
            default:
                // The position wraps inside the 1280 x 720 area that the command itself declares.
                // Text 1283, for example, points at x 3, y 563.
                list << QStringLiteral(R"({"requestID": %1,"needAck": 0,"cmd": "mouseEvent","type": 1,"x": %2,"y": %3,"w": 1280,"h": 720,"name": "Teacher","uid": "t1"})")
                            .arg(i)
                            .arg(i % 1280)
                            .arg(i % 720);
                break;
            }
        }
        return list;
    }();
    return texts;
}

// Brings up a student's classroom page with two documents open. The constructor returns early when
// a step fails, and isReady() then reports false because the board or one of its documents is
// absent.
class StudentBoard
{
public:
    StudentBoard()
    {
        // The rules are separated by a newline and are set before the client context is made, so
        // they already hold during its start.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
        m_context = std::make_unique<ClientContextScope>();
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        // A QBuffer has no file name from which the format could be told, so it is named here.
        picture.save(&png, "PNG");
        HttpFakeReply reply;
        reply.body = png.data();
        reply.contentType = "image/png";
        m_files.setReply(QStringLiteral("GET"), QStringLiteral("/p.png"), reply);
        // m_board is still null at this point, which is what makes isReady() false after this
        // return.
        if (!m_context->isReady() || !m_files.start())
            return;
        DefaultImSession::create();
        OnlineDocSession::create();
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(compact({{"id", "s1"}, {"name", "Stu"}, {"type", "student"}, {"token", "t"}}));
        context->setCurrentClass(compact({{"id", "L100"}, {"category", "1vsN"}, {"status", 1}, {"title", "Maths"},
                                          {"teacherId", "t1"}, {"teacher_name", "Teacher"}}));
        if (!context->currentClass())
            return;
        // The controller belongs to the current class, so this has to follow the check above. It
        // also comes before the page is made.
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        // The cast gives null if the page built another kind of board, for instance because the
        // user was not taken as a student.
        m_board = qobject_cast<StudentClassBoard *>(m_page->classBoard());
        if (!m_board)
            return;
        m_page->show();
        m_board->onOpenDoc(QStringLiteral("pic1"), 6, m_files.baseUrl() + QStringLiteral("/p.png"));
        m_board->onOpenDoc(QStringLiteral("wb1"), 4, QString());
        // Keeps the event loop turning, so that work queued by showing the page and opening the
        // documents can run before the commands are timed.
        QTest::qWait(200);
    }

    bool isReady() const { return m_board && m_board->document(QStringLiteral("wb1")) && m_board->document(QStringLiteral("pic1")); }

private:
    // Members are destroyed in reverse order: the page goes before the file server and the client
    // context, both of which were set up before it. m_board does not own the board, and as a
    // QPointer it turns null when the page deletes it.
    std::unique_ptr<ClientContextScope> m_context;
    HttpFake m_files;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<StudentClassBoard> m_board;
};

void receivedCommands(benchmark::State &state)
{
    StudentBoard board;
    if (!board.isReady()) {
        state.SkipWithError("the student's board did not come up");
        return;
    }
    const QStringList &texts = commandTexts();
    const QString version = QStringLiteral("1.0");
    ImSession *im = DefaultImSession::instance();
    for (auto _ : state) {
        // The signal is emitted directly, so no transport is timed. Slots connected directly have
        // finished when emit returns.
        for (const QString &text : texts)
            emit im->signal_onRecivedOnlineDocCmd(text, version);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

// What the commands set: a page and a scroll for each open document, and
// where the teacher's pointer is on the board.
struct PlainBoard
{
    struct Document
    {
        int page = 0;
        int step = 0;
        double scroll = 0;
    };
    // Both ids are entered beforehand and apply() only looks them up, so the table never grows
    // during the run.
    QHash<QString, Document> documents{{QStringLiteral("wb1"), {}}, {QStringLiteral("pic1"), {}}};
    QSize view{1280, 720};
    QPoint pointer;
    QString pointerName;

    // Pointer commands are handled first and return, as they have no document to look up. A
    // command for an unknown document changes nothing.
    void apply(const QJsonObject &command)
    {
        const QString name = command.value(QLatin1String("cmd")).toString();
        if (name == QLatin1String("mouseEvent")) {
            const int w = command.value(QLatin1String("w")).toInt();
            const int h = command.value(QLatin1String("h")).toInt();
            // A missing or non-numeric size reads as 0, so this also guards the divisions below.
            // The pointer then keeps its last position and name.
            if (w > 0 && h > 0) {
                // Multiplying before dividing keeps the integer result exact to the pixel: x 100
                // in a 640-wide source becomes 100 * 1280 / 640 = 200, whereas 100 / 640 first
                // would give 0. With the generated texts both sizes are equal, so the point is
                // unchanged.
                pointer = QPoint(command.value(QLatin1String("x")).toInt() * view.width() / w,
                                 command.value(QLatin1String("y")).toInt() * view.height() / h);
                pointerName = command.value(QLatin1String("name")).toString();
            }
            return;
        }
        const auto document = documents.find(command.value(QLatin1String("docID")).toString());
        if (document == documents.end()) {
            return;
        }
        if (name == QLatin1String("gotoDocPage")) {
            document->page = command.value(QLatin1String("pageIndex")).toInt();
            document->step = command.value(QLatin1String("stepIndex")).toInt();
        } else if (name == QLatin1String("scrollPage")) {
            // A scroll also sets the page, since its rate applies to the page it names; the step
            // is left as it was.
            document->page = command.value(QLatin1String("pageIndex")).toInt();
            document->scroll = command.value(QLatin1String("rate")).toDouble();
        }
    }
};

void receivedCommandsFloor(benchmark::State &state)
{
    const QStringList &texts = commandTexts();
    // Kept across iterations, so later rounds overwrite the same entries and only parsing and
    // assignment are measured.
    PlainBoard board;
    for (auto _ : state) {
        for (const QString &text : texts)
            board.apply(QJsonDocument::fromJson(text.toUtf8()).object());
        benchmark::DoNotOptimize(board.pointer);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

} // namespace

// Wall-clock time is used here and for the floor, so the two figures can be compared directly.
BENCHMARK(receivedCommands)->Name("StudentCommands/10000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(receivedCommandsFloor)->Name("StudentCommands/10000/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
