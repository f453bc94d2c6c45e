/*
 * Runs the client context against a local fake HTTP server and checks what it requests, stores,
 * logs and announces when a user or a class is set. init() prepares the replies and app.ini but
 * does not start the context, so each test can first add its own replies or a stored local.dat.
 * Setting a user fetches the user configuration, and a stored user's token is then refreshed;
 * setting a class fetches the class configuration before the class is announced. If a needed
 * configuration is missing, the user or class is dropped without a signal.
 */
#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"
#include "tempappdir.h"

#include "model/classentry.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "stream/largeclasslinemanager.h"
#include "foundation/jsonreader.h"
#include "foundation/secretmask.h"
#include "foundation/stringcrypto.h"
#include "foundation/textutils.h"
#include "stream/streamcontext.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The distinctive text makes a leak easy to find: a search of a log line for it cannot match
// anything harmless.
const QString Token = QStringLiteral("tok-SECRET-1");

// Builds the content of local.dat in the layers the client expects: the user's JSON is
// Base64-encoded, placed as a string in an outer JSON object, and the whole is encrypted. Base64
// keeps the inner quotes from breaking the outer object.
QByteArray storedUser()
{
    const QString user =
        QStringLiteral(
            "{\"type\":\"teacher\",\"id\":\"u1\",\"name\":\"N\",\"password\":\"pw-SECRET\",\"token\":\"%1\"}")
            .arg(Token);
    return utility::encryptString(QStringLiteral("{\"user\":\"%1\"}").arg(utility::toBase64(user)));
}

} // namespace

class TestClientContextServer : public QObject
{
    Q_OBJECT

private:
    // One server serves the whole run, so init() has to clear its recorded requests and set its
    // replies again for each test.
    HttpFake m_server;
    std::unique_ptr<TempAppDir> m_app;

    ClientContext *context() const { return ClientContext::instance(); }

    // The answer names the fake server itself as the business server, so requests made after the
    // user configuration, such as the token refresh, still arrive here. The value "R" only marks
    // that the answer was merged into the configuration.
    QByteArray userConfigAnswer() const
    {
        return QStringLiteral("{\"status\":1,\"data\":{\"businessServerUrl\":\"%1\",\"reportServerUrl\":\"R\"}}")
            .arg(m_server.baseUrl())
            .toUtf8();
    }

    // Must run after the server has started, because its base URL goes into the file, and before
    // the context starts and reads it.
    void writeAppIni() const
    {
        QVERIFY(m_app->writeFile(
            QStringLiteral("app.ini"),
            QStringLiteral("{\"appId\":\"app1\",\"businessServerUrl\":\"%1\"}").arg(m_server.baseUrl()).toUtf8()));
    }

    // The token of the user stored in local.dat.
    QString storedToken() const
    {
        // Undoes the layers of storedUser() in reverse. It reads the file anew on each call, so it
        // shows what was really saved and not what the context holds in memory.
        const QString text = utility::decryptString(m_app->readDataFile(QStringLiteral("local.dat")));
        const QString user = utility::fromBase64(JsonReader(text).getString(QStringLiteral("user")));
        return JsonReader(user).getString(QStringLiteral("token"));
    }

    // Starts the context and logs in a teacher, then forgets the requests this caused, so that a
    // test's request count and searches begin with its own traffic. It returns void because
    // QVERIFY leaves the function with a plain return.
    void loginTeacher()
    {
        QVERIFY(initializeClientContext());
        context()->setCurrentUser(
            QStringLiteral("{\"type\":\"teacher\",\"id\":\"u1\",\"name\":\"N\",\"token\":\"tk\"}"));
        QVERIFY(context()->currentUser());
        m_server.clearRequests();
    }

private slots:
    // Runs once before the first init(), which already needs the server's address.
    void initTestCase() { QVERIFY(m_server.start()); }

    void init()
    {
        m_server.clearRequests();
        // Paths without a reply of their own get an empty JSON object, which has no status.
        m_server.setDefaultReply(HttpFakeReply::json("{}"));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                          HttpFakeReply::json(userConfigAnswer()));
        m_app = std::make_unique<TempAppDir>();
        writeAppIni();
    }

    void cleanup()
    {
        // A test decides itself whether to start a context, so there may be none. Class and user
        // are cleared while the context still exists, the class first.
        if (context()) {
            context()->clearCurrentClass();
            context()->setCurrentUser(QString());
        }
        uninitializeClientContext();
        m_app.reset();
    }

    void storedUserIsConfiguredThenRefreshed()
    {
        QVERIFY(m_app->writeDataFile(QStringLiteral("local.dat"), storedUser()));
        // The status arrives as the string "1" here but as a number in the user configuration;
        // both count as success.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/user/refreshtoken"),
                          HttpFakeReply::json("{\"status\":\"1\",\"data\":{\"token\":\"fresh\"}}"));
        // The capture starts before the context, so the lines about loading local.dat are
        // included.
        LogCapture log;
        QVERIFY(initializeClientContext());

        // The order matters: the configuration comes first because it may change the business
        // server to which the refresh is sent. The refresh is authorized with the old token, and
        // the new one then replaces it both in memory and on disk.
        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(m_server.request(0).path, QStringLiteral("/service/ini/user"));
        QCOMPARE(m_server.request(0).part("user_id"), QByteArray("u1"));
        const HttpFakeRequest refresh = m_server.request(1);
        QCOMPARE(refresh.path, QStringLiteral("/user/refreshtoken"));
        QCOMPARE(refresh.header("Authorization"), ("Bearer " + Token).toUtf8());
        QCOMPARE(context()->currentUser()->token(), QStringLiteral("fresh"));
        QCOMPARE(storedToken(), QStringLiteral("fresh"));
        QCOMPARE(context()->configParam(QStringLiteral("reportServerUrl")), QStringLiteral("R"));
        QVERIFY(context()->classController());

        // No log line of the restore shows the secrets it handled once it has
        // passed the log path's mask.
        const QStringList lines = log.lines();
        for (const QString &raw : lines) {
            const QString line = utility::maskSecrets(raw);
            // The closing quote is part of the search because plain "fresh" would also match the
            // harmless path /user/refreshtoken.
            QVERIFY2(!line.contains(Token) && !line.contains(QLatin1String("pw-SECRET")) &&
                         !line.contains(QLatin1String("fresh\"")),
                     qPrintable(line));
        }
        QVERIFY(log.countStartingWith(QStringLiteral("-- after update token, user obj is: ")) == 1);
        // The local data lines carry the user in Base64: masked inside, still readable.
        for (const QString &prefix :
             {QStringLiteral("-- load local json:"), QStringLiteral("start write local data:")}) {
            const auto line = std::find_if(lines.cbegin(), lines.cend(),
                                           [&](const QString &text) { return text.startsWith(prefix); });
            QVERIFY2(line != lines.cend(), qPrintable(prefix));
            // Unlike the loop above, this reads the line without maskSecrets(), so the secrets
            // must have been removed before the text was encoded. Once in Base64 they could no
            // longer be found by a plain text search. The id must survive, which shows that the
            // user was masked and not left out.
            const QString user =
                utility::fromBase64(JsonReader(line->mid(prefix.size())).getString(QStringLiteral("user")));
            QVERIFY2(user.contains(QLatin1String("\"id\":\"u1\"")) && !user.contains(Token) &&
                         !user.contains(QLatin1String("fresh")) && !user.contains(QLatin1String("pw-SECRET")),
                     qPrintable(user));
        }
    }

    void anUnansweredRefreshKeepsTheToken()
    {
        QVERIFY(m_app->writeDataFile(QStringLiteral("local.dat"), storedUser()));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/user/refreshtoken"), HttpFakeReply::never());
        // 21 s pass on the client's clock while the refresh is unanswered.
        FakeClock clock;
        // The clock moves only when the refresh arrives, so the earlier configuration request is
        // not affected by the jump.
        connect(&m_server, &HttpFake::requestReceived, this, [&](int index) {
            if (m_server.request(index).path == QLatin1String("/user/refreshtoken")) {
                clock.advance(21000);
            }
        });
        QElapsedTimer startUp;
        startUp.start();
        QVERIFY(initializeClientContext());
        // QElapsedTimer measures real time, so this bounds how long start-up may hang on a server
        // that never answers.
        QVERIFY2(startUp.elapsed() < 25000, qPrintable(QString::number(startUp.elapsed())));
        QCOMPARE(context()->currentUser()->token(), Token);
        QCOMPARE(storedToken(), Token);
        // The lambda refers to the local clock while the server lives on, so the connection has to
        // end with this test.
        disconnect(&m_server, &HttpFake::requestReceived, this, nullptr);
    }

    void anUnreachableServerKeepsTheToken()
    {
        // The user configuration moves the business server to a port where
        // nothing listens: the refresh ends in a transport error without status.
        m_server.setReply(
            QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
            HttpFakeReply::json("{\"status\":1,\"data\":{\"businessServerUrl\":\"http://127.0.0.1:9\"}}"));
        QVERIFY(m_app->writeDataFile(QStringLiteral("local.dat"), storedUser()));
        QVERIFY(initializeClientContext());
        QCOMPARE(context()->currentUser()->token(), Token);
        // With no HTTP status there is no sign that the token was refused, so it is kept on disk
        // as well for a later try.
        QCOMPARE(storedToken(), Token);
    }

    void aRefusedRefreshEmptiesTheToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // In each row the server did answer with a status, but without a new token. That counts as
        // a refusal, even for a 200 whose body never arrives, and it differs from the two tests
        // above, where no status came at all.
        QTest::newRow("401") << 401 << QByteArray("{}");
        QTest::newRow("403") << 403 << QByteArray("{\"status\":0}");
        QTest::newRow("refused") << 200 << QByteArray("{\"status\":\"0\",\"message\":\"expired\"}");
        QTest::newRow("cut after the status") << 200 << QByteArray();
    }

    void aRefusedRefreshEmptiesTheToken()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QVERIFY(m_app->writeDataFile(QStringLiteral("local.dat"), storedUser()));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/user/refreshtoken"),
                          body.isEmpty() ? HttpFakeReply::dropped() : HttpFakeReply::json(body, status));
        QVERIFY(initializeClientContext());
        // Only the token is lost: the user stays set, and the empty token is saved too, so a
        // restart does not bring the old one back.
        QVERIFY(context()->currentUser());
        QCOMPARE(context()->currentUser()->token(), QString());
        QCOMPARE(storedToken(), QString());
    }

    void aUserWithoutConfigurationIsDropped_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("refused") << QByteArray("{\"status\":0}");
        // Status 1 alone is not enough. The answer must name a business server, even though
        // app.ini already supplies one.
        QTest::newRow("no business server") << QByteArray("{\"status\":1,\"data\":{\"reportServerUrl\":\"R\"}}");
    }

    void aUserWithoutConfigurationIsDropped()
    {
        QFETCH(QByteArray, answer);
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), HttpFakeReply::json(answer));
        QVERIFY(initializeClientContext());
        // The spy can be made only after the context exists; no user is stored, so starting it
        // announces none.
        QSignalSpy userSet(context(), &ClientContext::signal_currentUserSet);
        LogCapture log;
        context()->setCurrentUser(QStringLiteral("{\"type\":\"teacher\",\"id\":\"u1\"}"));
        QVERIFY(!context()->currentUser());
        QCOMPARE(userSet.count(), 0);
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("--failed to fetch current user config params")), 1);
    }

    void classConfigurationRequests_data()
    {
        QTest::addColumn<QString>("classJson");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("appId");
        QTest::addColumn<QByteArray>("roomType");
        // The app id comes from app.ini for a plain class, from institutionId for an institution
        // class, and from the user's institution list for an experience lesson, where [0,77] gives
        // 77. The room type is the class type code, 3 for "1vsN" and 7 for "smallClass", and stays
        // empty in the rows that use app1.
        QTest::newRow("plain class") << "{\"id\":\"c1\",\"category\":\"1vsN\",\"teacher_id\":\"t9\"}"
                                     << "/service/ini/class" << QByteArray("app1") << QByteArray("");
        QTest::newRow("institution class") << "{\"id\":\"c1\",\"category\":\"1vsN\",\"institutionId\":12}"
                                           << "/service/ini/class" << QByteArray("12") << QByteArray("3");
        QTest::newRow("experience lesson") << "{\"id\":\"c1\",\"category\":\"smallClass\",\"lessonType\":2}"
                                           << "/service/ini/class" << QByteArray("77") << QByteArray("7");
        QTest::newRow("large class") << "{\"id\":\"c1\",\"category\":\"largeClass\"}"
                                     << "/service/large/lines" << QByteArray("app1") << QByteArray("");
    }

    void classConfigurationRequests()
    {
        QFETCH(QString, classJson);
        QFETCH(QString, path);
        QFETCH(QByteArray, appId);
        QFETCH(QByteArray, roomType);
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/user/iniinfo"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"institution\":[0,77]}}"));
        const QByteArray answer = "{\"status\":1,\"data\":{\"streamService\":\"zego\",\"imserverUrl\":\"im\"}}";
        m_server.setReply(QStringLiteral("POST"), path, HttpFakeReply::json(answer));
        loginTeacher();
        // An old value is planted so that the check below proves the class configuration
        // overwrites what is there.
        context()->setConfigParam(QStringLiteral("imserverUrl"), QStringLiteral("stale"));

        // Records the state at the moment of the signal. Checking only afterwards would not notice
        // a class announced before its configuration had been merged, and listeners rely on that
        // order.
        bool configuredWhenAnnounced = false;
        connect(context(), &ClientContext::signal_currentClassSet, this, [&] {
            configuredWhenAnnounced = context()->configParam(QStringLiteral("streamService")) == QLatin1String("zego");
        });
        context()->setCurrentClass(classJson);
        QVERIFY(context()->currentClass());
        QVERIFY(configuredWhenAnnounced);
        QCOMPARE(context()->configParam(QStringLiteral("imserverUrl")), QStringLiteral("im"));

        const QList<HttpFakeRequest> requests = m_server.requests();
        // Other requests, such as the one for the institution list, may come first, so the request
        // is found by path and not by position.
        const auto config = std::find_if(requests.cbegin(), requests.cend(),
                                         [&](const HttpFakeRequest &request) { return request.path == path; });
        QVERIFY(config != requests.cend());
        QCOMPARE(config->part("app_id"), appId);
        QCOMPARE(config->part("room_type"), roomType);
        QCOMPARE(config->part("room_id"), QByteArray("c1"));
        QCOMPARE(config->header("Authorization"), QByteArray("Bearer tk"));
        // For a large class the answer is also handed to the line manager, which keeps the
        // available lines apart from the merged configuration.
        if (path == QLatin1String("/service/large/lines")) {
            const QString lines = LargeClassLineManager::instance()->linesAnswer();
            QCOMPARE(JsonReader(lines).toStringHash().value(QStringLiteral("streamService")), QStringLiteral("zego"));
        }
    }

    void aLargeClassLinkBringsItsOwnStudent()
    {
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"cdn\":\"c\"}}"));
        QVERIFY(initializeClientContext());
        // Category "1" is the numeric code of a large class. Nobody is logged in, so the student
        // is created from userID and userName in the class record.
        context()->setCurrentClass(
            QStringLiteral("{\"id\":\"c1\",\"category\":\"1\",\"userID\":\"s9\",\"userName\":\"Sam\"}"));
        QVERIFY(context()->currentClass());
        QVERIFY(context()->currentUser());
        QCOMPARE(context()->currentUser()->id(), QStringLiteral("s9"));
        QVERIFY(context()->currentUser()->isStudent());
        QCOMPARE(StreamContext::localUserId(), QStringLiteral("s9"));
        QVERIFY(!context()->classController());
        // The very first request already carries the student, so the user is set up before
        // anything is sent.
        QCOMPARE(m_server.request(0).part("user_id"), QByteArray("s9"));
        QCOMPARE(m_server.request(0).part("user_type"), QByteArray("student"));
        // Both are cleared because a user left over from the first half would hide the effect of
        // the empty userID below.
        context()->clearCurrentClass();
        context()->setCurrentUser(QString());

        QSignalSpy classSet(context(), &ClientContext::signal_currentClassSet);
        // An empty userID creates no user, and without a user the class is dropped unannounced.
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1\",\"userID\":\"\"}"));
        QVERIFY(!context()->currentUser());
        QVERIFY(!context()->currentClass());
        QCOMPARE(classSet.count(), 0);
    }

    void anEmptyClassConfigurationDropsTheClass()
    {
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                          HttpFakeReply::json("{\"status\":0}"));
        loginTeacher();
        QSignalSpy classSet(context(), &ClientContext::signal_currentClassSet);
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vsN\"}"));
        QVERIFY(!context()->currentClass());
        QCOMPARE(classSet.count(), 0);
        // loginTeacher() has cleared the list, so these three or more requests come from setting
        // the class alone.
        QVERIFY(m_server.requestCount() >= 3);
        QVERIFY(!context()->isReadyForClass());
    }
};

QTEST_MAIN(TestClientContextServer)
#include "tst_clientcontextserver.moc"
