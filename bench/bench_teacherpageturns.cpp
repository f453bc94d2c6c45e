// 200 page turns of a whiteboard with 100 strokes a page through the
// teacher's class board in an ongoing class: before each turn the board saves
// the shown page's strokes into the local store, the page becomes the store's
// current page, the whiteboard panel shows the new page and "gotoDocPage" goes
// to the class. Beside the floor of the same work without the board: the
// engine stand-in's SaveStrokes and GotoPage on the same area, and raw SQLite
// writes of the same bytes (the page's strokes and the last page) with one
// commit per statement, as the store commits.
#include "benchmain.h"
#include "clientcontextscope.h"
#include "rtcservicescope.h"
#include "scribble/scribbleserver.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/mutidocmanager.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"
#include "platform/scribble/scribbleprotocol.h"
#include "store/serializationcenter.h"
#include "store/zsqlitemanager.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int Turns = 200;
// Both sides run this many rounds of Turns, a board round and a floor round
// in turn, and each reports its median round. A round is bound by the
// commits, and commits on a shared disk slow down and stall for seconds at a
// time: side by side, both sides meet the same disk, and the median keeps a
// stalled round from deciding the figure.
constexpr int Rounds = 9;
constexpr int Pages = 10;
constexpr int StrokesPerPage = 100;
constexpr int Points = 40;
const QString Lesson = QStringLiteral("L9");

// Counts the class commands instead of sending them: no channel in a bench.
class CountingImSession : public DefaultImSession
{
public:
    int pageCommands = 0;
    // No channel to wait for: the board's join and network checks must not
    // hold the commands back.
    bool canSend() const override { return true; }
    void sendOnlineDocCmd(const QString &command, const QString &) override
    {
        if (command.contains(QLatin1String("\"gotoDocPage\""))) {
            ++pageCommands;
        }
    }
};

// The engine's stroke stream of one page: random walks across the slide.
QByteArray strokeStream(int page)
{
    QRandomGenerator random(quint32(1000 + page));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(ScribbleProtocol::kStrokeStreamMagic) << quint32(ScribbleProtocol::kStrokeStreamVersion)
        << quint32(StrokesPerPage);
    for (int i = 0; i < StrokesPerPage; ++i) {
        QVector<QPointF> points;
        QPointF at(random.bounded(640), random.bounded(480));
        for (int p = 0; p < Points; ++p) {
            points.append(at);
            at += QPointF(random.bounded(21) - 10, random.bounded(21) - 10);
        }
        out << QString::number(page * StrokesPerPage + i + 1) << qint64(7001) << qint32(2) << quint32(0xffd20000)
            << qint32(3) << points << QString() << qint32(24) << QString();
    }
    return bytes;
}

double medianSeconds(std::vector<qint64> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return double(nanoseconds.at(nanoseconds.size() / 2)) / 1e9;
}

// Runs the event loop until the condition holds or ten seconds passed.
bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// A teacher's classroom page in an ongoing class, its board's room entered on
// a scribble server of this process, the default whiteboard shown with
// strokes on each of its pages.
class TeacherClass
{
public:
    TeacherClass()
    {
        ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
        if (!m_server.start()) {
            return;
        }
        // The store keeps strokes only for the scribble server of the old
        // kind (the new one keeps them itself).
        const QJsonObject config{{QStringLiteral("newScribble"), QStringLiteral("false")},
                                 {QStringLiteral("scribbleServerUrl"), QStringLiteral("127.0.0.1")},
                                 {QStringLiteral("scribbleport"), QString::number(m_server.port())}};
        m_context = std::make_unique<ClientContextScope>(QJsonDocument(config).toJson());
        m_im = new CountingImSession;
        m_im->open(QString());
        m_im->join(QStringLiteral("7001"), QStringLiteral("Wu"), QStringLiteral("teacher"), QStringLiteral("app1"),
                   Lesson);
        m_im->enableSend(true);
        m_im->startSession();
        OnlineDocSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        serializationCenter *store = serializationCenter::instance();
        store->setEnabled(true);
        if (!store->initialize()) {
            return;
        }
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
        emit m_im->signal_joined(Lesson);
        if (!waitUntil([this] { return m_board->docManager() && m_board->docManager()->currentDocContainer(); })) {
            return;
        }
        if (!waitUntil([store] { return store->serializeMode() == 1; })) {
            return;
        }
        m_docId = m_board->docManager()->currentDocContainer()->key();
        ScribbleRoom *room = m_board->scribbleRoom();
        WhiteBoardPanel *panel = m_board->whiteBoardPanel();
        if (!room || !panel) {
            return;
        }
        if (!room->isInitialized() && !room->initialize()) {
            return;
        }
        panel->setScribbleRoom(room);
        QEventLoop loop;
        QObject::connect(room, &ScribbleRoom::EnterRoomResult, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        room->EnterRoom(1, Lesson, QStringLiteral("7001"), 1);
        loop.exec();
        panel->setCurrentDoc(m_docId, 0);
        ScribbleContext *scribble = room->contextByDocId(m_docId);
        m_area = scribble ? scribble->area() : nullptr;
        if (!m_area) {
            return;
        }
        for (int page = 0; page < Pages; ++page) {
            QByteArray bytes = strokeStream(page);
            QDataStream in(&bytes, QIODevice::ReadOnly);
            if (!m_area->LoadStrokes(&in, page, false)) {
                return;
            }
        }
        store->setPageId(QStringLiteral("0"));
        m_ready = true;
    }

    ~TeacherClass()
    {
        m_page.reset();
        MutiDocManager::instance()->reset();
        serializationCenter::instance()->setSerializeMode(-1);
        ClientContext::instance()->clearCurrentClass();
    }

    bool isReady() const { return m_ready; }
    int pageCommands() const { return m_im->pageCommands; }

    // One turn as the page bar drives it: the shown page's strokes saved,
    // then the new page current, shown and announced.
    void turnTo(int page)
    {
        NotificationCenter *hub = NotificationCenter::instance();
        emit hub->signal_beforeChangeDocPage();
        emit hub->signal_saveSerializedScribbleData();
        serializationCenter::instance()->setPageId(QString::number(page));
        m_board->slidePageFlipped(m_docId, page, 0);
    }

    Scribble::IArea *area() const { return m_area; }

private:
    ScribbleServer m_server;
    std::unique_ptr<ClientContextScope> m_context;
    CountingImSession *m_im = nullptr;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    TeacherClassBoard *m_board = nullptr;
    QString m_docId;
    Scribble::IArea *m_area = nullptr;
    bool m_ready = false;
};

// The floor of a turn: the engine's save of the shown page and its page
// change, and raw SQLite updates of the same bytes (the page's strokes, the
// last page), each committed on its own as the store commits.
class FloorTurns
{
public:
    explicit FloorTurns(Scribble::IArea *area)
        : m_area(area)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("serialization.data")));
        if (!db.open()) {
            return;
        }
        QSqlQuery create(db);
        create.exec(QStringLiteral("CREATE TABLE pages (c_class_id TEXT NOT NULL, c_doc_url TEXT NOT NULL, "
                                   "c_page_id TEXT NOT NULL, c_time_last_serial TEXT, c_scribble_raw BLOB, "
                                   "PRIMARY KEY (c_class_id, c_doc_url, c_page_id));"));
        create.exec(QStringLiteral("CREATE TABLE docs (c_class_id TEXT NOT NULL, c_doc_url TEXT NOT NULL, "
                                   "c_last_page_id TEXT, PRIMARY KEY (c_class_id, c_doc_url));"));
        // The rows exist after the first turns, so the store updates them in
        // place: so does the floor.
        QSqlQuery seed(db);
        for (int page = 0; page < Pages; ++page) {
            seed.exec(QStringLiteral("INSERT INTO pages (c_class_id,c_doc_url,c_page_id) VALUES ('L9','0.blank','%1');")
                          .arg(page));
        }
        seed.exec(QStringLiteral("INSERT INTO docs (c_class_id,c_doc_url) VALUES ('L9','0.blank');"));
        m_writePage = std::make_unique<QSqlQuery>(db);
        m_writePage->prepare(QStringLiteral("UPDATE pages SET c_scribble_raw=?, c_time_last_serial=? WHERE "
                                            "c_class_id=? AND c_doc_url=? AND c_page_id=?;"));
        m_writeLast = std::make_unique<QSqlQuery>(db);
        m_writeLast->prepare(QStringLiteral("UPDATE docs SET c_last_page_id=? WHERE c_class_id=? AND c_doc_url=?;"));
        m_ready = true;
    }

    ~FloorTurns()
    {
        m_writePage.reset();
        m_writeLast.reset();
        QSqlDatabase::database(Connection, false).close();
        QSqlDatabase::removeDatabase(Connection);
    }

    bool isReady() const { return m_ready; }

    void turn()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            m_area->SaveStrokes(&out, m_page);
        }
        m_writePage->addBindValue(bytes);
        m_writePage->addBindValue(QString::number(zSqliteManager::currentTime()));
        m_writePage->addBindValue(Lesson);
        m_writePage->addBindValue(QStringLiteral("0.blank"));
        m_writePage->addBindValue(QString::number(m_page));
        m_writePage->exec();
        m_page = (m_page + 1) % Pages;
        m_writeLast->addBindValue(QString::number(m_page));
        m_writeLast->addBindValue(Lesson);
        m_writeLast->addBindValue(QStringLiteral("0.blank"));
        m_writeLast->exec();
        m_area->GotoPage(m_page);
    }

private:
    static inline const QString Connection = QStringLiteral("pageturnfloor");
    Scribble::IArea *m_area;
    QTemporaryDir m_dir;
    std::unique_ptr<QSqlQuery> m_writePage;
    std::unique_ptr<QSqlQuery> m_writeLast;
    int m_page = 0;
    bool m_ready = false;
};

// The floor's round times of the interleaved run, which the floor case
// reports.
std::vector<qint64> &floorRounds()
{
    static std::vector<qint64> rounds;
    return rounds;
}

template<typename Turn> qint64 timedRound(Turn turn)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Turns; ++i) {
        turn();
    }
    return timer.nsecsElapsed();
}

void pageTurnsThroughTheBoard(benchmark::State &state)
{
    floorRounds().clear();
    TeacherClass teacher;
    if (!teacher.isReady()) {
        state.SkipWithError("the teacher's class did not come up");
        return;
    }
    FloorTurns floor(teacher.area());
    if (!floor.isReady()) {
        state.SkipWithError("the floor's database did not open");
        return;
    }
    int page = 0;
    const int before = teacher.pageCommands();
    const auto boardTurn = [&] {
        page = (page + 1) % Pages;
        teacher.turnTo(page);
    };
    std::vector<qint64> boardRounds;
    std::vector<qint64> floorTimes;
    // The heap in use after the first round pair, which makes whatever a
    // turn makes once, and after the last: a soak of the board's turns.
    size_t heapAfterFirstRound = 0;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            if (round == 1) {
                heapAfterFirstRound = mallinfo2().uordblks;
            }
            // Each side goes first every other round.
            if (round % 2 == 0) {
                boardRounds.push_back(timedRound(boardTurn));
                floorTimes.push_back(timedRound([&] { floor.turn(); }));
            } else {
                floorTimes.push_back(timedRound([&] { floor.turn(); }));
                boardRounds.push_back(timedRound(boardTurn));
            }
        }
        state.SetIterationTime(medianSeconds(boardRounds));
    }
    const double heapGrowthPerTurn =
        (double(mallinfo2().uordblks) - double(heapAfterFirstRound)) / double((Rounds - 1) * Turns);
    state.counters["heap_growth_per_turn_b"] = heapGrowthPerTurn;
    if (teacher.pageCommands() - before != int(state.iterations()) * Turns * Rounds) {
        state.SkipWithError("a page turn did not reach the class");
        return;
    }
    serializationCenter *store = serializationCenter::instance();
    if (zSqliteManager::instance()
            ->getPageScribble(QStringLiteral("1"), store->docName(), store->docUrl(), store->classId(),
                              store->institutionId())
            .size() < StrokesPerPage * Points) {
        state.SkipWithError("the strokes of a page did not reach the store");
        return;
    }
    floorRounds() = floorTimes;
    state.SetItemsProcessed(state.iterations() * Turns);
}

// Reports the floor rounds run beside the board's.
void pageTurnsFloor(benchmark::State &state)
{
    if (floorRounds().empty()) {
        state.SkipWithError("the board's run measured no floor");
        return;
    }
    for (auto _ : state) {
        state.SetIterationTime(medianSeconds(floorRounds()));
    }
    state.SetItemsProcessed(state.iterations() * Turns);
}

} // namespace

// One iteration each, timed as the median of its rounds; the floor case must
// follow the board's.
BENCHMARK(pageTurnsThroughTheBoard)
    ->Name("TeacherPageTurns/200x100")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(pageTurnsFloor)
    ->Name("TeacherPageTurns/200x100/floor")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
