/*
 * Takes a client all the way into a class against a local HTTP fake, so a test can start from a
 * working class board. join() scripts the server's answers, then sets up the client context, user,
 * stream and main window, and at last joins and waits for the window to finish. Each step relies
 * on those before it, and the first that fails ends join() with false. The destructor takes the
 * same pieces down, windows first and the client context last.
 */
#include "joinedclass.h"

#include "recordingstreamcontext.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/usermanager.h"
#include "classroom/classroompage.h"
#include "im/defaultimsession.h"
#include "stream/streamcontextmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Points the client back at the fake for its further calls. The address holds the port, so the
// server must be running before this is built.
HttpFakeReply config(const HttpFake &server)
{
    return HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","closepingtest":"1",)"
                                          R"("businessServerUrl":")") +
                               server.baseUrl().toUtf8() + "\"}}");
}

// The server's class codes run one below the client's statuses: 1 is ongoing.
HttpFakeReply joinAnswer(const QString &category)
{
    // The ids match the class that join() sets as current. The category is pasted in unescaped, so
    // it must not hold quotes or backslashes.
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":")") +
                               category.toUtf8() +
                               R"(","status":1,"record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                               R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s9","name":"Bo"}]})");
}

} // namespace

JoinedClass::JoinedClass() = default;

// The windows go while the stream, class and user they may use still exist. The stream stops being
// the current one before it is deleted, so no pointer to a freed object stays behind. The context
// is tested because join() may have failed before there was one.
JoinedClass::~JoinedClass()
{
    m_windows.reset();
    StreamContext::setInitialized(false);
    StreamContext::setCurrent(nullptr);
    delete m_stream.data();
    if (ClientContext *context = ClientContext::instance()) {
        context->clearCurrentClass();
    }
    UserManager::instance()->clear();
    m_context.reset();
}

// After a false return, whatever was already built stays until the destructor. The category goes
// into both the server's answer and the client's class text, so the two agree.
bool JoinedClass::join(const QString &userId, const QString &role, const QString &category,
                       const std::function<void()> &prepare)
{
    if (!m_server.start()) {
        return false;
    }
    for (const char *path : {"/service/ini/user", "/service/ini/class", "/service/large/lines"}) {
        m_server.setReply(QStringLiteral("POST"), QLatin1String(path), config(m_server));
    }
    m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(category));
    // Repeats the stream service and server address that the scripted configuration gives, so the
    // local and the fetched settings don't differ.
    m_context = std::make_unique<ClientContextScope>(
        QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                       "\"streamService\":\"agora\",\"closepingtest\":\"1\"}")
            .arg(m_server.baseUrl())
            .toUtf8());
    if (!m_context->isReady()) {
        return false;
    }
    UiResourceManager::instance()->loadUiTables(QString());
    ClientContext *context = ClientContext::instance();
    // The display name is derived from the id: "s1" becomes "Ns1".
    const QJsonObject user{
        {"id", userId}, {"name", QString(QStringLiteral("N") + userId)}, {"type", role}, {"token", "t"}};
    context->setCurrentUser(QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    if (!context->currentUser()) {
        return false;
    }
    // The recording stream is made current before the manager is initialized and before any window
    // exists.
    m_stream = new RecordingStreamContext();
    StreamContext::setCurrent(m_stream);
    StreamContext::setInitialized(true);
    StreamContextManager::instance()->initializeStreamContext();
    m_windows = std::make_unique<MainWindowFixture>();
    m_windows->show();
    if (!QTest::qWaitForWindowExposed(m_windows->mainWindow)) {
        return false;
    }
    context->setCurrentClass(QStringLiteral("{\"id\":\"900001\",\"title\":\"Fractions\",\"type\":\"1\","
                                            "\"category\":\"%1\",\"status\":1,\"roomid\":\"900001\"}")
                                 .arg(category));
    if (!context->currentClass()) {
        return false;
    }
    // The caller's hook runs with user, window and class in place but before joining starts: the
    // last chance to change scripts or state that the join will meet.
    if (prepare) {
        prepare();
    }
    context->setJoinState(1);
    // Lives to the end of join(), and so through both waits below.
    DialogAnswerer answerer;
    m_windows->mainWindow->joinClassRoom(context->currentClass());
    if (!m_windows->mainWindow->classRoomPage()) {
        return false;
    }
    if (!QTest::qWaitFor([this] { return m_windows->mainWindow->isInClassRoom(); }, 30000)) {
        return false;
    }
    // The test emits the session's joined signal itself, with the current class's lesson id, once
    // the window is in the class room. Success then also needs a board, not just the end of
    // joining.
    emit DefaultImSession::instance()->signal_joined(context->currentClass()->lessonId());
    return QTest::qWaitFor([this] { return !m_windows->mainWindow->isJoining(); }, 30000) && board();
}

// Null while there is no window, page or board, so it can be called before join() or after a
// failed one.
ClassBoard *JoinedClass::board() const
{
    MainWindow *window = m_windows ? m_windows->mainWindow.data() : nullptr;
    ClassRoomPage *page = window ? window->classRoomPage() : nullptr;
    return page ? page->classBoard() : nullptr;
}
