// Two hot paths of the teacher's class in a large room, each beside its
// floor in the same run:
// - 10,000 pointer moves of the teacher over a picture through the board's
//   onSlideMouseMove (the command built, sent to the class, the own pointer
//   drawn) beside the IM session's sendOnlineDocCmd of the same texts built
//   beforehand;
// - the member-list page data of 5,000 online students (50 talking, 500
//   muted) from the large-class student table beside the same records in
//   join order put in the page's order, built as QJsonObjects and written
//   with QJsonDocument::toJson, each round.
#include "benchmain.h"
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "im/classboardcommands.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "model/largeclassstudentinfo.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/mutidocmanager.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <memory>

namespace {

constexpr int Moves = 10000;
constexpr int Students = 5000;
const QString Lesson = QStringLiteral("L9");

// Runs the event loop until the condition holds or ten seconds have passed. The condition is
// evaluated once more at the end, so one that came true in the last pass still counts. Callers
// must check the result, as a timeout is reported only as false.
bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// A teacher's classroom page in an ongoing class, a picture shown.
class TeacherClass
{
public:
    // Each stage needs the one before it: session and services, then user and class, then the page
    // with its board, then the picture. Any early return leaves m_ready false.
    TeacherClass()
    {
        m_context = std::make_unique<ClientContextScope>();
        DefaultImSession::create();
        m_im = DefaultImSession::instance();
        m_im->open(QString());
        // The user id and the lesson joined here are repeated in the user and class texts below.
        // They have to agree, so that this user is the teacher of the current class.
        m_im->join(QStringLiteral("7001"), QStringLiteral("Wu"), QStringLiteral("teacher"), QStringLiteral("app1"),
                   Lesson);
        m_im->enableSend(true);
        m_im->startSession();
        OnlineDocSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"id":"7001","name":"Wu","type":"teacher","token":"t"})"));
        context->setCurrentClass(
            QStringLiteral(R"({"id":"L9","category":"1vs1","status":1,"teacherId":"7001","title":"Bench"})"));
        if (!context->currentClass() || !context->classController()) {
            return;
        }
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        if (!m_board) {
            return;
        }
        m_page->show();
        // Raised by hand to report the lesson as joined; the wait that follows lets the board
        // bring up its first document container.
        emit m_im->signal_joined(Lesson);
        if (!waitUntil([this] { return m_board->docManager() && m_board->docManager()->currentDocContainer(); })) {
            return;
        }
        // The size equals the view passed with the pointer moves, so picture and view coordinates
        // match.
        QImage picture(1280, 720, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(QStringLiteral("picture.png"));
        if (!picture.save(path)) {
            return;
        }
        // A container is already showing before the picture is opened. Its key is kept so that the
        // wait below can tell the new one from it; a plain null check would succeed at once.
        const QString before = m_board->docManager()->currentDocContainer()->key();
        m_board->openDoc(path);
        if (!waitUntil([this, before] {
                DocContainer *shown = m_board->docManager()->currentDocContainer();
                // The slide adapter is required too, because the pointer moves are meant for a
                // shown picture and not merely for an opened container.
                return shown && shown->key() != before && m_board->activeSlideAdapter();
            })) {
            return;
        }
        m_ready = true;
    }

    ~TeacherClass()
    {
        // The one instance ends at exit, after main's application and with it
        // the windows' native side are gone; deleting the page then crashed
        // the program before its figures were flushed. What is left is the
        // ending process's.
        if (!QCoreApplication::instance()) {
            (void)m_page.release();
            (void)m_rtc.release();
            (void)m_context.release();
            // Member destructors still run after this return. The pointers released above are
            // empty by then, so nothing is deleted through them, while m_dir still removes its
            // temporary directory.
            return;
        }
        // The page goes first, while the documents and the class it was built on still exist. The
        // remaining members follow after the body, the RTC scope before the client context.
        m_page.reset();
        MutiDocManager::instance()->reset();
        ClientContext::instance()->clearCurrentClass();
    }

    bool isReady() const { return m_ready; }
    TeacherClassBoard *board() const { return m_board; }
    DefaultImSession *im() const { return m_im; }

private:
    // Declared first and therefore destroyed last, so the picture file stays on disk as long as
    // the page that shows it.
    QTemporaryDir m_dir;
    std::unique_ptr<ClientContextScope> m_context;
    DefaultImSession *m_im = nullptr;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    // Not owned: the board belongs to the page and is valid only while m_page holds it.
    TeacherClassBoard *m_board = nullptr;
    bool m_ready = false;
};

// Started on first use and shared by the pointer benchmark and its floor, so the slow start
// happens once and outside both timed loops. A failed start is not tried again; both then skip.
TeacherClass &teacherClass()
{
    static TeacherClass instance;
    return instance;
}

// Both benchmarks take their points from here. x runs over 100 to 899 and y over 80 to 579, which
// lies inside the 1280 x 720 view, and neighbouring points always differ. Move 100 gives (200,
// 280), since 700 % 500 is 200.
QPoint movePoint(int i)
{
    return QPoint(100 + i % 800, 80 + (i * 7) % 500);
}

void pointerMovesThroughTheBoard(benchmark::State &state)
{
    TeacherClass &teacher = teacherClass();
    if (!teacher.isReady()) {
        state.SkipWithError("the teacher's class did not come up");
        return;
    }
    const QSize view(1280, 720);
    for (auto _ : state) {
        for (int i = 0; i < Moves; ++i) {
            // Building the command text is part of what is timed here, unlike in the floor, where
            // it is done before the loop.
            teacher.board()->onSlideMouseMove(1, movePoint(i), view);
        }
    }
    state.SetItemsProcessed(state.iterations() * Moves);
}

void sendOnlineDocCmdFloor(benchmark::State &state)
{
    TeacherClass &teacher = teacherClass();
    if (!teacher.isReady()) {
        state.SkipWithError("the teacher's class did not come up");
        return;
    }
    QStringList texts;
    texts.reserve(Moves);
    for (int i = 0; i < Moves; ++i) {
        const QPoint point = movePoint(i);
        // Uses the same points, view size, name and user id as the board's moves, so that the
        // texts sent are comparable. The request ids run from 1 to 10,000 and are repeated in each
        // iteration.
        texts << ClassBoardCommands::mouseEvent(i + 1, 1, point.x(), point.y(), 1280, 720, QStringLiteral("Wu"),
                                                QStringLiteral("7001"));
    }
    for (auto _ : state) {
        // qAsConst keeps the range-for from detaching the list.
        for (const QString &text : qAsConst(texts)) {
            teacher.im()->sendOnlineDocCmd(text, QString());
        }
    }
    state.SetItemsProcessed(state.iterations() * Moves);
}

// Derives every field from the index, so the table and the floor receive equal records. Student 42
// becomes "stu00042", hand up, talkNum 2, neither talking nor muted.
LargeClassStudentRecord student(int i)
{
    LargeClassStudentRecord record;
    record.uid = QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'));
    record.uname = QStringLiteral("学生 %1").arg(i);
    record.avatar = QStringLiteral("https://img.example/avatar/%1.png").arg(i);
    record.online = true;
    // Multiples of 100 talk and indexes ending in 5 are muted, so no student is both. Over 5,000
    // students this gives 50 and 500.
    record.talking = i % 100 == 0;
    record.muted = i % 10 == 5;
    record.handup = i % 7 == 0;
    record.talkNum = i % 4;
    record.device = 1;
    return record;
}

void fillTable()
{
    LargeClassStudentInfo *table = LargeClassStudentInfo::instance();
    // The table is one shared instance, so records from an earlier run have to go before the same
    // students are added again.
    table->clear();
    for (int i = 0; i < Students; ++i) {
        table->addStudent(student(i));
    }
}

void memberListJson(benchmark::State &state)
{
    // Filled before the loop and not changed in it, so each iteration asks for the list of the
    // same table.
    fillTable();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString text = LargeClassStudentInfo::instance()->memberListJson();
        // QString counts UTF-16 units, not bytes, which is why the counter is called "chars". The
        // floor reports the same measure, so the two output sizes can be compared.
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["chars"] = double(bytes);
}

void toJsonFloor(benchmark::State &state)
{
    QVector<LargeClassStudentRecord> joined;
    joined.reserve(Students);
    for (int i = 0; i < Students; ++i) {
        joined << student(i);
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        // Talking (last found first), then those who may talk or are muted,
        // then the others, online ones only.
        QVector<const LargeClassStudentRecord *> talking;
        // The groups hold pointers into joined. They stay valid because joined is neither changed
        // nor detached while they are in use.
        QVector<const LargeClassStudentRecord *> middle;
        QVector<const LargeClassStudentRecord *> others;
        for (const LargeClassStudentRecord &record : qAsConst(joined)) {
            if (!record.online) {
                continue;
            }
            if (record.talking) {
                // Prepending reverses the join order: student 4900 comes first and student 0 last.
                // The other two groups keep the join order.
                talking.prepend(&record);
            } else if (record.canTalk || record.muted) {
                // student() does not set canTalk, so with these records it is the muted flag that
                // is varied to fill this group, starting with 5, 15 and 25.
                middle << &record;
            } else {
                others << &record;
            }
        }
        QJsonArray data;
        // Going through the groups in this sequence is what puts the page's order into the array;
        // no sorting is done.
        for (const auto *group : {&talking, &middle, &others}) {
            for (const LargeClassStudentRecord *record : *group) {
                // The value types differ on purpose of the format: muted is the text "true" or
                // "false", while handup, canTalk and talking are the numbers 1 or 0. The name is
                // written in Base64, so its Chinese characters appear as ASCII.
                data.append(QJsonObject{{"uid", record->uid},
                                        {"uname", utility::toBase64(record->uname)},
                                        {"avatar", record->avatar},
                                        {"muted", record->muted ? "true" : "false"},
                                        {"device", record->device},
                                        {"talkNum", record->talkNum},
                                        {"handup", record->handup ? 1 : 0},
                                        {"canTalk", record->canTalk ? 1 : 0},
                                        {"talking", record->talking ? 1 : 0}});
            }
        }
        // The page takes text.
        const QString text =
            QString::fromUtf8(QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    // Holds the size from the last iteration; the input is constant, so each iteration gives the
    // same one.
    state.counters["chars"] = double(bytes);
}

} // namespace

BENCHMARK(pointerMovesThroughTheBoard)->Name("TeacherBoard/pointerMoves")->Unit(benchmark::kMillisecond);
BENCHMARK(sendOnlineDocCmdFloor)->Name("TeacherBoard/pointerMoves/floor")->Unit(benchmark::kMillisecond);
// This pair does not use the teacher's class, so it can run even when the classroom page did not
// come up.
BENCHMARK(memberListJson)->Name("LargeClassStudentInfo/memberListJson")->Unit(benchmark::kMillisecond);
BENCHMARK(toJsonFloor)->Name("LargeClassStudentInfo/memberListJson/floor")->Unit(benchmark::kMillisecond);
