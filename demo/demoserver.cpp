// A small business server for trying the client on one machine: it serves the
// start page (a teacher, one waiting lesson and one finished, recorded lesson)
// and answers the business routes that start-up and a class join call, the
// teacher's cloud drive page and the lesson's documents. Everything it
// answers is fixed demo data; the only state it keeps is the last few
// pictures sent into the chat, in memory.
//
//   lumora-demo-server [--port N] [--pages DIR] [--docs DIR] [--port-file FILE] [--im-url URL]
//                      [--im-url-file FILE] [--replay FILE] [--qrcode-script FILE]
//
// --pages holds the server's own pages (start, chat, cloud drive), --docs the
// lesson's documents, served as "/docs/<file name>".
// --im-url names the signalling server a class's message channel connects to
// (in the class configuration's "imserverUrl" and the answer to GET
// /service/chat). --im-url-file names it by a file written later, once that
// server listens (and trusts this one): an answer that names it waits for
// the file, a few seconds at most, so that the client can start beside the
// signalling server instead of after it; an empty file names none. GET /time
// answers with the current "Date", for the client's clock check. POST
// /file/upload takes a chat picture as the business server does and answers
// its address, "/pictures/<n>.jpg". The classroom tools' pages: "/onlinetest/answer.html"
// (a student's online test), "/rank" (the reward ranking) and
// "/qrcode/upload.html" (upload by QR code), whose QR codes the page makes
// with the JavaScript QR encoder of --qrcode-script, served as
// "/qrcode/qrcode.js" (by default Debian's node-qrcode-generator). POST
// /im/identity is the identity service the signalling server verifies every
// member with: it knows the tokens it issued to the demo's teacher and
// students and answers each one's id and role, for the rooms of the demo's
// two lessons and their chat rooms only.
// --replay names the film of the finished lesson's recording (an MP4),
// served on two replay lines, "/replay/line1/900002.mp4" and
// "/replay/line2/900002.mp4", with byte ranges as a media server serves it.
// A film still being made (FILE.new exists, FILE not yet) is waited for.
// Port 0 (the default) takes a free port; the port in use is printed as
// "demo: listening on 127.0.0.1:<port>" and, with --port-file, written there.
// Every request is logged on standard output as "demo: <method> <path>".
//
// Every JSON answer is written by foundation's ordered writer: its members in
// the order the client's readers and the demo's pages take them, and every
// text escaped, so that what a request brings in (the address the client
// reached the server at, the students a reward names) stays one string.

#include "foundation/jsonwriter.h"

#include <QSaveFile>

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

httplib::Server *g_server = nullptr;

void onSignal(int)
{
    if (g_server) {
        g_server->stop();
    }
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool fileExists(const std::string &path)
{
    return std::ifstream(path).good();
}

// The film at path, once whoever makes it beside the server (into
// path + ".new", renamed when done) has made it: a replay asked for in the
// first seconds of a run gets the film rather than a missing file. Empty when
// there is none and none is being made, or it takes more than a minute.
std::string readFilmWhenMade(const std::string &path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fileExists(path) && fileExists(path + ".new") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return readFile(path);
}

std::string now(int offsetSeconds = 0)
{
    const std::time_t t = std::time(nullptr) + offsetSeconds;
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

void answerJson(httplib::Response &response, const QString &json)
{
    response.set_content(json.toStdString(), "application/json");
}

// The members a business answer begins with: its status (a number, or a text
// for the readers that take one), its message and the server's time.
OrderedJsonWriter answerHead(int status)
{
    OrderedJsonWriter head;
    head.number("status", status).string("message", QStringLiteral("ok")).string("time", text(now()));
    return head;
}

OrderedJsonWriter answerHead(const QString &status)
{
    OrderedJsonWriter head;
    head.string("status", status).string("message", QStringLiteral("ok")).string("time", text(now()));
    return head;
}

// The business answer with status 1 around its data (JSON text).
QString envelope(const QString &data)
{
    return answerHead(1).raw("data", data).object();
}

// A JSON array of the objects, in their order.
QString arrayOf(const std::vector<OrderedJsonWriter> &objects)
{
    QString array = QStringLiteral("[");
    for (const OrderedJsonWriter &object : objects) {
        if (array.size() > 1) {
            array += QLatin1Char(',');
        }
        array += object.object();
    }
    return array + QLatin1Char(']');
}

// The demo server as the client reached it: the Host it named when that is a
// host and port, else the loopback address and port the request came in on
// (the demo listens there alone), so that an address the client is told
// always leads back here.
QString selfUrl(const httplib::Request &request)
{
    const std::string host = request.get_header_value("Host");
    const bool plainHost =
        !host.empty() && host.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ.:-[]") == std::string::npos;
    return QStringLiteral("http://") +
           (plainHost ? text(host) : QStringLiteral("127.0.0.1:") + QString::number(request.local_port));
}

// The type of a document by its file name's extension; empty for a file the
// demo does not serve.
std::string documentType(const std::string &name)
{
    static const std::pair<const char *, const char *> types[] = {
        {".html", "text/html; charset=utf-8"}, {".png", "image/png"}, {".pdf", "application/pdf"}};
    for (const auto &type : types) {
        const std::string suffix = type.first;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return type.second;
        }
    }
    return {};
}

// A page's report of what it shows, as one line of printable text: cut, with
// control characters blanked.
std::string reportLine(const std::string &body)
{
    std::string line = body.substr(0, 1024);
    for (char &c : line) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return line;
}

// Serves the file at path, read at each request (a page edited during a run
// shows at its next load); 404 while it cannot be read.
httplib::Server::Handler servedFile(const std::string &path, const std::string &type)
{
    return [path, type](const httplib::Request &, httplib::Response &response) {
        const std::string content = readFile(path);
        if (content.empty()) {
            response.status = 404;
            return;
        }
        response.set_content(content, type);
    };
}

// Takes a page's report of what it shows and logs it as "demo: <what> shown
// <body>", so that a look from outside the client sees what its user reads.
httplib::Server::Handler shownReport(const std::string &what)
{
    return [what](const httplib::Request &request, httplib::Response &response) {
        std::printf("demo: %s shown %s\n", what.c_str(), reportLine(request.body).c_str());
        std::fflush(stdout);
        answerJson(response, OrderedJsonWriter().object());
    };
}

// The per-user and per-class configuration. The class streams on the rtc
// service, whose stand-in plays the synthetic cameras the demo students
// publish (scripts/run names them to the client); its members announce their
// streams as soon as they enter. The demo has no chat server: its chat page
// talks over the signalling server, which is named when given. The client insists
// that the user's configuration names its business server: the demo names
// itself, as the client reached it.
QString userConfig(const httplib::Request &request)
{
    const QString self = selfUrl(request);
    return OrderedJsonWriter()
        .string("businessServerUrl", self)
        .string("businessServerUrlbackup", self)
        .string("streamService", QStringLiteral("rtc"))
        .string("closepingtest", QStringLiteral("1"))
        .string("enableNormalWindow", QStringLiteral("true"))
        .object();
}

// The finished lesson of the start page, recorded on the server: its room id,
// and the name of its recording on the replay lines.
const char RecordedLesson[] = "900002";

// A field of a form the client posts (multipart, or URL-encoded).
std::string formValue(const httplib::Request &request, const char *name)
{
    return request.has_file(name) ? request.get_file_value(name).content : request.get_param_value(name);
}

bool isRecordedLesson(const httplib::Request &request)
{
    return formValue(request, "room_id") == RecordedLesson;
}

// The waiting lesson is recorded by the client's recorder program, which
// publishes to a record address on this machine (the recorder stand-in sends
// nothing there).
void addLiveRecordingConfig(OrderedJsonWriter &config)
{
    config.string("enableClientRecord", QStringLiteral("true"))
        .string("recordServerUrl", QStringLiteral("rtmp://127.0.0.1:1935/live"));
}

// The finished lesson was recorded on the server: its replay plays at once,
// through the VLC player, from the first of the two replay lines of this
// server (see "/replay/" below); the line chooser offers both.
void addReplayConfig(OrderedJsonWriter &config, const httplib::Request &request)
{
    const QString lines = selfUrl(request) + QStringLiteral("/replay/line");
    config.string("enableServerRecord", QStringLiteral("true"))
        .string("replayReadyTime", QStringLiteral("0"))
        .string("mediaPlayer", QStringLiteral("VLC"))
        .string("replayServerUrl", lines + QLatin1Char('1'))
        .string("vodUrls", lines + QStringLiteral("1;") + lines + QLatin1Char('2'));
}

// The signalling server's address: given at start, or read once from a file
// that appears when that server listens. Asked on the server's threads.
class ImAddress
{
public:
    // The longest an answer waits for the file: far more than the signalling
    // server's start takes, far less than the client's business time-out.
    static constexpr std::chrono::seconds kFileWait{10};

    void setUrl(std::string url) { m_url = std::move(url); }
    void setFile(std::string file) { m_file = std::move(file); }

    // The address; empty for none, or when the file did not come in time.
    std::string url()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_file.empty()) {
            return m_url;
        }
        const auto deadline = std::chrono::steady_clock::now() + kFileWait;
        for (bool told = false;; told = true) {
            std::ifstream in(m_file, std::ios::binary);
            if (in) {
                std::getline(in, m_url);
                m_file.clear();
                return m_url;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "demo: no signalling server address in %s\n", m_file.c_str());
                return {};
            }
            if (!told) {
                std::printf("demo: waiting for the signalling server's address\n");
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::mutex m_lock;
    std::string m_url;
    std::string m_file;
};

// imUrl: the signalling server a class's message channel connects to; none
// when empty. The class's chat page is the demo's own (GET /im/chat.html), and
// so is the teacher's cloud drive (GET /cloudbox).
QString classConfig(const httplib::Request &request, const std::string &imUrl)
{
    const QString self = selfUrl(request);
    OrderedJsonWriter config;
    config.string("streamService", QStringLiteral("rtc"))
        .string("streamSessionEnabledAfterJoinClass", QStringLiteral("true"))
        .string("closepingtest", QStringLiteral("1"))
        .string("enableNormalWindow", QStringLiteral("true"))
        .string("recordMode", QStringLiteral("obs"))
        .string("imPageUrl", self + QStringLiteral("/im/chat.html"))
        .string("cloudboxUrl", self + QStringLiteral("/cloudbox"));
    if (!imUrl.empty()) {
        config.string("imserverUrl", text(imUrl));
    }
    // The tools' pages: the online test's answer page, the reward ranking and
    // the upload by QR code (to which the client adds its "?lang=").
    config.string("onlinetestAnswerUrl", self + QStringLiteral("/onlinetest/answer.html"))
        .string("studentRankUrl", self + QStringLiteral("/rank"))
        .string("picQRCodeUrl", self + QStringLiteral("/qrcode/upload.html"));
    if (isRecordedLesson(request)) {
        addReplayConfig(config, request);
    } else {
        addLiveRecordingConfig(config);
    }
    return config.object();
}

// The class's rewards: each student's count and the class's total, in the
// order the students were first rewarded. A student is known by the id the
// requests name, answered as given.
class Rewards
{
public:
    // Adds the award to every listed student; the data the room is told:
    // {"data": [{"targetid", "rcnt", "allrcnt", "currentcnt"}]}.
    QString award(const std::string &targets, int count)
    {
        std::vector<OrderedJsonWriter> awarded;
        std::stringstream ids(targets);
        std::string id;
        while (std::getline(ids, id, ',')) {
            if (!usableId(id) || count <= 0 || !knowsOrHasRoomFor(id)) {
                continue;
            }
            int &mine = countOf(id);
            mine += count;
            m_total += count;
            awarded.emplace_back();
            awarded.back()
                .string("targetid", text(id))
                .number("rcnt", mine)
                .number("allrcnt", m_total)
                .number("currentcnt", count);
        }
        return OrderedJsonWriter().raw("data", arrayOf(awarded)).object();
    }

    // {"total", "count": [{"id", "count"}]} for one student or "all".
    QString counts(const std::string &target) const
    {
        std::vector<OrderedJsonWriter> listed;
        for (const auto &entry : m_counts) {
            if (target == "all" || target == entry.first) {
                listed.emplace_back();
                listed.back().string("id", text(entry.first)).number("count", entry.second);
            }
        }
        if (listed.empty() && usableId(target) && target != "all") {
            listed.emplace_back();
            listed.back().string("id", text(target)).number("count", 0);
        }
        return OrderedJsonWriter().number("total", m_total).raw("count", arrayOf(listed)).object();
    }

private:
    // A short text of UTF-8 (a comma separates the ids of a request).
    static bool usableId(const std::string &id)
    {
        return !id.empty() && id.size() <= 32 && text(id).toStdString() == id;
    }

    // A class of the demo has a handful of students: the counts stop at
    // MaxStudents ids, whatever a request names.
    static constexpr std::size_t MaxStudents = 1000;

    bool knowsOrHasRoomFor(const std::string &id) const
    {
        if (m_counts.size() < MaxStudents) {
            return true;
        }
        for (const auto &entry : m_counts) {
            if (entry.first == id) {
                return true;
            }
        }
        return false;
    }

    int &countOf(const std::string &id)
    {
        for (auto &entry : m_counts) {
            if (entry.first == id) {
                return entry.second;
            }
        }
        m_counts.emplace_back(id, 0);
        return m_counts.back().second;
    }

    std::vector<std::pair<std::string, int>> m_counts;
    int m_total = 0;
};

// A lesson's class record as a class join answers it; one that began carries
// when it actually began (from it a client's class clock counts, whenever the
// client enters), one that ended also when it ended.
struct LessonRecord
{
    std::string id;
    std::string startTime;
    std::string endTime;
    bool ended = false;
    std::string actualStartTime;
    std::string actualEndTime;
};

// The class join answer: the lesson's record and the demo's students.
QString joinAnswerOf(const LessonRecord &lesson)
{
    OrderedJsonWriter record;
    record.string("id", text(lesson.id))
        .string("app_id", QStringLiteral("1"))
        .string("room_id", text(lesson.id))
        .string("type", QStringLiteral("1"))
        .string("category", QStringLiteral("smallClass"))
        .string("teacher_name", QStringLiteral("Demo Teacher"))
        .string("teacher_id", QStringLiteral("7001"))
        .number("status", lesson.ended ? 2 : 1)
        .string("start_time", text(lesson.startTime))
        .string("end_time", text(lesson.endTime));
    if (!lesson.actualStartTime.empty()) {
        record.string("actual_start_time", text(lesson.actualStartTime));
    }
    if (lesson.ended) {
        record.string("actual_end_time", text(lesson.actualEndTime));
    }
    record.number("record_mode", 0);
    static const std::pair<const char *, const char *> demoStudents[] = {
        {"8001", "Mia"}, {"8002", "Leo"}, {"8003", "Zoe"}};
    std::vector<OrderedJsonWriter> students;
    for (const auto &student : demoStudents) {
        students.emplace_back();
        students.back().string("id", QLatin1String(student.first)).string("name", QLatin1String(student.second));
    }
    return answerHead(QStringLiteral("ok")).raw("data", record.object()).raw("students", arrayOf(students)).object();
}

// The waiting lesson of the start page: a lesson of this server's run alone
// (its id given by --lesson), so that what a client kept of an earlier run's
// lesson (its documents, at that run's addresses) is not taken for this one.
// It is under way from the first join on, and ended once its teacher ends it.
// The server's handlers run on several threads.
class DemoLesson
{
public:
    explicit DemoLesson(std::string id)
        : m_id(std::move(id))
    {}

    const std::string &id() const { return m_id; }

    // A member joined: the lesson is under way, if it had not ended.
    void joined()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state == Waiting) {
            m_state = Ongoing;
            m_startedAt = now();
        }
    }

    // The teacher ended it; false when it had not begun.
    bool end()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != Ongoing) {
            return m_state == Ended;
        }
        m_state = Ended;
        m_endedAt = now();
        return true;
    }

    // The class join answer: the class record and its students.
    QString joinAnswer() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const bool ended = m_state == Ended;
        return joinAnswerOf({m_id, now(600), now(3000), ended, m_startedAt, ended ? m_endedAt : std::string()});
    }

    // What the start page shows of it: {"id", "state" ("waiting", "ongoing"
    // or "ended"), "startedAt", "endedAt"}.
    QString stateJson() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        static const char *const names[] = {"waiting", "ongoing", "ended"};
        return OrderedJsonWriter()
            .string("id", text(m_id))
            .string("state", QLatin1String(names[m_state]))
            .string("startedAt", text(m_startedAt))
            .string("endedAt", text(m_endedAt))
            .object();
    }

private:
    enum State { Waiting, Ongoing, Ended };

    const std::string m_id;
    mutable std::mutex m_mutex;
    State m_state = Waiting;
    std::string m_startedAt;
    std::string m_endedAt;
};

// A lesson id the demo serves: digits only, so that it goes into answers,
// pages and paths as it is.
bool plainLessonId(const std::string &id)
{
    return !id.empty() && id.size() <= 18 && id.find_first_not_of("0123456789") == std::string::npos;
}

// The answer to a class start or end the client posts: its record's app, room
// and the lesson's new status.
QString classActionAnswer(const std::string &roomId, int status)
{
    const QString data = OrderedJsonWriter()
                             .string("app_id", QStringLiteral("1"))
                             .string("room_id", text(roomId))
                             .number("status", status)
                             .object();
    return answerHead(QStringLiteral("ok")).raw("data", data).object();
}

// The answer to a class start or end the demo does not take.
QString classActionRefusal()
{
    return answerHead(QStringLiteral("error")).raw("data", OrderedJsonWriter().object()).object();
}

// The demo's accounts: each member's id, its role in the demo lesson as the
// signalling messages name it ("1" teacher, "2" student) and the access token
// the demo issued it. The demo teacher signs in through the start page
// (a client as teacher or as the student Ann); Mia, Leo and Zoe, and the demo
// teacher of a student's run, are the member programs of demo/demo-class.
struct DemoAccount
{
    const char *id;
    const char *role;
    const char *token;
};

const DemoAccount DemoAccounts[] = {
    {"7001", "1", "demo-token"},
    {"8004", "2", "demo-token-ann"},
    {"8001", "2", "demo-token-mia"},
    {"8002", "2", "demo-token-leo"},
    {"8003", "2", "demo-token-zoe"},
    // A member of the room that is no demo student, for the demo's own checks.
    {"8099", "2", "demo-token-nest"},
};

// The account that holds the token (sent with or without the "Bearer " of an
// HTTP header) under that id; none otherwise.
const DemoAccount *accountOf(const std::string &id, std::string token)
{
    const std::string bearer = "Bearer ";
    if (token.compare(0, bearer.size(), bearer) == 0) {
        token = token.substr(bearer.size());
    }
    for (const DemoAccount &account : DemoAccounts) {
        if (id == account.id && token == account.token) {
            return &account;
        }
    }
    return nullptr;
}

// Whether the signalling room is one of the demo's: the class room of its
// waiting or its finished lesson, or the room of either one's chat page.
bool isDemoRoom(const std::string &room, const std::string &waitingLesson)
{
    const std::string chat = "chat:";
    const std::string lesson = room.compare(0, chat.size(), chat) == 0 ? room.substr(chat.size()) : room;
    return lesson == waitingLesson || lesson == RecordedLesson;
}

// The finished lesson's join: ended an hour ago, recorded on the server.
QString recordedLessonJoinAnswer()
{
    const std::string began = now(-6000);
    const std::string ended = now(-3600);
    return joinAnswerOf({RecordedLesson, began, ended, true, began, ended});
}

// The pictures sent into the chat, by their number: the latest few, so that
// a long demo does not grow without end. The server's handlers run on
// several threads.
class PictureStore
{
public:
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kLargest = 8 * 1024 * 1024;

    // The new picture's number.
    unsigned add(std::string content)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.emplace_back(++m_last, std::move(content));
        if (m_pictures.size() > kKept) {
            m_pictures.pop_front();
        }
        return m_last;
    }
    // Empty when the number is unknown or no longer kept.
    std::string find(unsigned number) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &picture : m_pictures) {
            if (picture.first == number) {
                return picture.second;
            }
        }
        return {};
    }

private:
    mutable std::mutex m_mutex;
    unsigned m_last = 0;
    std::deque<std::pair<unsigned, std::string>> m_pictures;
};

// A JPEG or PNG by its first bytes: the page shows what the server serves.
bool isPicture(const std::string &content)
{
    return (content.size() > 3 && content.compare(0, 3, "\xff\xd8\xff") == 0) ||
           (content.size() > 8 && content.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0);
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    std::string pages = LUMORA_DEMO_PAGES;
    std::string docs = LUMORA_DEMO_DOCS;
    std::string portFile;
    ImAddress imAddress;
    std::string replayFilm;
    std::string lessonId = "900001";
    // Where Debian's node-qrcode-generator keeps its browser script.
    std::string qrcodeScript = "/usr/share/javascript/qrcode-generator/qrcode.js";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port") {
            port = std::atoi(argv[i + 1]);
        } else if (option == "--pages") {
            pages = argv[i + 1];
        } else if (option == "--docs") {
            docs = argv[i + 1];
        } else if (option == "--port-file") {
            portFile = argv[i + 1];
        } else if (option == "--im-url") {
            imAddress.setUrl(argv[i + 1]);
        } else if (option == "--im-url-file") {
            imAddress.setFile(argv[i + 1]);
        } else if (option == "--replay") {
            replayFilm = argv[i + 1];
        } else if (option == "--qrcode-script") {
            qrcodeScript = argv[i + 1];
        } else if (option == "--lesson") {
            lessonId = argv[i + 1];
            if (!plainLessonId(lessonId) || lessonId == RecordedLesson) {
                std::fprintf(stderr, "demo: unusable --lesson\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "demo: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    DemoLesson lesson(lessonId);
    httplib::Server server;
    g_server = &server;
    // Each connection holds a thread while it is kept alive, and the client
    // alone keeps a dozen open (its web views, its business calls): the
    // library's eight would leave the signalling server's identity questions
    // waiting past its time-out, and a member refused.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // Nothing the demo takes is larger than a chat picture.
    server.set_payload_max_length(PictureStore::kLargest + 64 * 1024);
    server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
        std::printf("demo: %s %s -> %d\n", request.method.c_str(), request.path.c_str(), response.status);
        std::fflush(stdout);
    });

    // The start page, with this run's lesson in it.
    server.Get("/start", [&pages, &lesson](const httplib::Request &, httplib::Response &response) {
        std::string page = readFile(pages + "/start.html");
        if (page.empty()) {
            response.status = 404;
            return;
        }
        static const std::string placeholder = "__DEMO_LESSON__";
        for (std::size_t at = page.find(placeholder); at != std::string::npos;
             at = page.find(placeholder, at + lesson.id().size())) {
            page.replace(at, placeholder.size(), lesson.id());
        }
        response.set_content(page, "text/html; charset=utf-8");
    });
    // The waiting lesson's state, which the start page shows whenever it is
    // shown: {"lesson": {"id", "state", "startedAt", "endedAt"}}.
    server.Get("/start/lessons", [&lesson](const httplib::Request &, httplib::Response &response) {
        answerJson(response, OrderedJsonWriter().raw("lesson", lesson.stateJson()).object());
    });
    // The lesson's documents: the courseware page, the picture, the PDF and the
    // page the cloud drive made of it. A plain file name only: nothing outside
    // the folder is served.
    server.Get(R"(/docs/([A-Za-z0-9_-]+\.[a-z]+))",
               [&docs](const httplib::Request &request, httplib::Response &response) {
                   const std::string name = request.matches[1];
                   const std::string type = documentType(name);
                   const std::string content = type.empty() ? std::string() : readFile(docs + "/" + name);
                   if (content.empty()) {
                       response.status = 404;
                       return;
                   }
                   response.set_content(content, type.c_str());
               });
    // The teacher's cloud drive: the lesson's documents, each opened in the
    // class through the client's page bridge. The client names the lesson,
    // the user and the user's token in the query; the demo needs none.
    server.Get("/cloudbox", servedFile(pages + "/cloudbox.html", "text/html; charset=utf-8"));
    // What the start page shows ({"n", "text"}), logged as "demo: start shown
    // <body>", as the chat page's reports below are.
    server.Post("/start/shown", shownReport("start"));
    // The class's chat page.
    server.Get("/im/chat.html", servedFile(pages + "/chat.html", "text/html; charset=utf-8"));
    // What a chat page showed ({"who", "text"}), logged as "demo: chat shown
    // <body>" so that a look from outside the client sees what its user reads.
    // The body is cut and kept to one line of printable text.
    server.Post("/im/shown", shownReport("chat"));
    // A picture sent into the chat, posted as the business server takes it
    // (the file in "image", the sender's fields beside it): kept, and its
    // address answered as the business server's "oss". Anything but a JPEG or
    // PNG of at most 8 MiB is refused.
    PictureStore pictures;
    server.Post("/file/upload", [&pictures](const httplib::Request &request, httplib::Response &response) {
        const std::string content = request.has_file("image") ? request.get_file_value("image").content : "";
        if (content.size() > PictureStore::kLargest || !isPicture(content)) {
            response.status = 400;
            answerJson(response, OrderedJsonWriter()
                                     .string("status", QStringLiteral("error"))
                                     .string("message", QStringLiteral("no picture"))
                                     .object());
            return;
        }
        const unsigned number = pictures.add(content);
        const QString address = selfUrl(request) + QStringLiteral("/pictures/%1.jpg").arg(number);
        answerJson(
            response,
            answerHead(QStringLiteral("ok")).raw("data", OrderedJsonWriter().string("oss", address).object()).object());
    });
    server.Get(
        R"(/pictures/([0-9]{1,9})\.jpg)", [&pictures](const httplib::Request &request, httplib::Response &response) {
            const std::string content = pictures.find(static_cast<unsigned>(std::stoul(request.matches[1].str())));
            if (content.empty()) {
                response.status = 404;
                return;
            }
            response.set_content(content, content[0] == '\xff' ? "image/jpeg" : "image/png");
        });
    // The signalling server asks who a member is (form fields "userid",
    // "token" or "code", and "room", as the member authenticated there) and
    // believes only this answer: the member's id and role, or a refusal. A
    // demo token opens the demo's own rooms only.
    server.Post("/im/identity", [&lesson](const httplib::Request &request, httplib::Response &response) {
        const std::string id = request.get_param_value("userid");
        const std::string token =
            request.has_param("token") ? request.get_param_value("token") : request.get_param_value("code");
        const DemoAccount *account = accountOf(id, token);
        if (!account || !isDemoRoom(request.get_param_value("room"), lesson.id())) {
            response.status = 401;
            answerJson(
                response,
                OrderedJsonWriter().number("status", 0).string("message", QStringLiteral("unknown member")).object());
            return;
        }
        answerJson(response, envelope(OrderedJsonWriter()
                                          .string("userid", QLatin1String(account->id))
                                          .string("role", QLatin1String(account->role))
                                          .object()));
    });
    // The client's clock check reads the "Date" of this answer.
    server.Get("/time", [](const httplib::Request &, httplib::Response &response) {
        char date[64];
        const std::time_t t = std::time(nullptr);
        std::tm utc;
        gmtime_r(&t, &utc);
        std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &utc);
        response.set_header("Date", date);
        response.set_content("", "text/plain");
    });
    server.Post("/service/ini/user", [](const httplib::Request &request, httplib::Response &response) {
        answerJson(response, envelope(userConfig(request)));
    });
    server.Post("/service/ini/class", [&imAddress](const httplib::Request &request, httplib::Response &response) {
        answerJson(response, envelope(classConfig(request, imAddress.url())));
    });
    // The class's message server, which a class entry asks for before it
    // shows the class (the client waits for the answer, and tries three
    // times over the server's lines without one).
    server.Get("/service/chat", [&imAddress](const httplib::Request &, httplib::Response &response) {
        const std::string imUrl = imAddress.url();
        if (imUrl.empty()) {
            response.status = 404;
            return;
        }
        answerJson(response, answerHead(1).string("data", text(imUrl)).object());
    });
    // A large class asks for its configuration with its lines; the demo has one line.
    server.Post("/service/large/lines", [&imAddress](const httplib::Request &request, httplib::Response &response) {
        answerJson(response, envelope(classConfig(request, imAddress.url())));
    });
    server.Post("/service/ini/virtualDeviceNames", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, envelope(arrayOf({})));
    });
    server.Post("/tovanli/user/login", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, answerHead(QStringLiteral("ok")).raw("data", OrderedJsonWriter().object()).object());
    });
    server.Post("/tovanli/class/join", [&lesson](const httplib::Request &request, httplib::Response &response) {
        if (isRecordedLesson(request)) {
            answerJson(response, recordedLessonJoinAnswer());
            return;
        }
        lesson.joined();
        answerJson(response, lesson.joinAnswer());
    });
    server.Post("/tovanli/class/info", [&lesson](const httplib::Request &request, httplib::Response &response) {
        answerJson(response, isRecordedLesson(request) ? recordedLessonJoinAnswer() : lesson.joinAnswer());
    });
    // The teacher starts or ends the waiting lesson (the recorded one ended
    // long ago): the answer carries the lesson's new status.
    server.Post("/tovanli/class/start", [&lesson](const httplib::Request &request, httplib::Response &response) {
        if (formValue(request, "room_id") != lesson.id()) {
            answerJson(response, classActionRefusal());
            return;
        }
        lesson.joined();
        answerJson(response, classActionAnswer(lesson.id(), 1));
    });
    server.Post("/tovanli/class/end", [&lesson](const httplib::Request &request, httplib::Response &response) {
        if (formValue(request, "room_id") != lesson.id() || !lesson.end()) {
            answerJson(response, classActionRefusal());
            return;
        }
        answerJson(response, classActionAnswer(lesson.id(), 2));
    });
    // The finished lesson's recording: ready, named by its room id on the
    // replay lines. Any other lesson has none.
    server.Post("/stream/info", [](const httplib::Request &request, httplib::Response &response) {
        OrderedJsonWriter recording;
        recording.string("can_replay", QStringLiteral("1"));
        if (formValue(request, "lesson_id") == RecordedLesson) {
            recording.string("status", QStringLiteral("1"))
                .string("lesson_id", QLatin1String(RecordedLesson))
                .string("play_url", QLatin1String(RecordedLesson));
        } else {
            recording.string("status", QStringLiteral("0"));
        }
        answerJson(response, envelope(recording.object()));
    });
    // The two replay lines of the recording, one film (--replay) behind
    // both; a ranged request gets its range (206), as from a media server.
    const std::string replayLines = std::string(R"(/replay/line[12]/)") + RecordedLesson + R"(\.mp4)";
    server.Get(replayLines, [&replayFilm](const httplib::Request &, httplib::Response &response) {
        const std::string film = replayFilm.empty() ? std::string() : readFilmWhenMade(replayFilm);
        if (film.empty()) {
            response.status = 404;
            return;
        }
        response.set_content(film, "video/mp4");
    });
    // The teacher's rewards and everybody's counts. The server answers on one
    // thread at a time for these (the lock), whatever its pool does.
    Rewards rewards;
    std::mutex rewardsLock;
    server.Post(R"(/kestrel/lesson/([0-9]+)/new/award)",
                [&](const httplib::Request &request, httplib::Response &response) {
                    const std::string targets = request.get_file_value("target_id").content;
                    const int count = std::atoi(request.get_file_value("award_num").content.c_str());
                    std::lock_guard<std::mutex> hold(rewardsLock);
                    answerJson(response, envelope(rewards.award(targets, count)));
                });
    server.Get(R"(/kestrel/lesson/([0-9]+)/award)", [&](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard<std::mutex> hold(rewardsLock);
        // The client reads reward counts only under a status given as text.
        answerJson(
            response,
            answerHead(QStringLiteral("1")).raw("data", rewards.counts(request.get_param_value("target_id"))).object());
    });
    // The classroom tools' pages: the online test's answer page a student's
    // client opens at the teacher's start (what it shows is logged as
    // "demo: online test shown <body>"), and the class's reward ranking.
    const auto toolPage = [&pages](const std::string &file) {
        return servedFile(pages + "/" + file, "text/html; charset=utf-8");
    };
    server.Get("/onlinetest/answer.html", toolPage("onlinetest.html"));
    server.Post("/onlinetest/shown", shownReport("online test"));
    server.Get("/rank", toolPage("rank.html"));
    // The upload by QR code: its page, the QR encoder it makes its codes with
    // (missing, the page shows a hint instead of a code), and its report of
    // what it shows, logged as "demo: qrcode shown <body>".
    server.Get("/qrcode/upload.html", toolPage("qrcode.html"));
    server.Get("/qrcode/qrcode.js", servedFile(qrcodeScript, "application/javascript; charset=utf-8"));
    server.Post("/qrcode/shown", shownReport("qrcode"));
    // Reports of the client: taken and dropped.
    server.Get(R"(/report.*)", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, OrderedJsonWriter().object());
    });
    server.Post(R"(/report.*)", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, OrderedJsonWriter().object());
    });

    const int bound =
        port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "demo: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    if (!portFile.empty()) {
        // Saved beside and renamed into place: a reader that polls for the
        // file finds it whole or not at all, never created and still empty.
        QSaveFile out(QString::fromStdString(portFile));
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::number(bound) + '\n') < 0 || !out.commit()) {
            std::fprintf(stderr, "demo: cannot write %s\n", portFile.c_str());
            return 1;
        }
    }
    std::printf("demo: listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
