// How the business service behaves when the server is slow, silent, refuses
// or cannot be reached: retries and line switches on the fake clock, nested
// blocking waits, the offline test mode, one signal per asynchronous request.

#include "businessfixture.h"

#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "business/businessservice.h"
#include "model/notificationcenter.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Plain enums, so the data tables can hold them as int columns without registering a type; the
// test casts the value back with Op(op).
enum Op { UserConfig, ClassConfig, LargeLines, Join, Start, End, Status, Chat };
// Refused has two meanings: in retriesAndLineSwitches() the server answers with status 0, while in
// oneSignalPerAsynchronousRequest() the main server is stopped and cannot be reached.
enum Failure { Timeout, HttpError, Refused };

HttpFakeReply json(const char *text)
{
    return HttpFakeReply::json(QByteArray(text));
}

// The ids match those runOp() passes to the other operations, so the tests speak of the same class
// "r1" and user "u1".
JoinClassParams joinParams()
{
    JoinClassParams p;
    p.appId = QStringLiteral("a1");
    p.classEntryId = QStringLiteral("L9");
    p.roomId = QStringLiteral("r1");
    p.userId = QStringLiteral("u1");
    p.token = QStringLiteral("tk");
    return p;
}

// Runs the operation; returns its record status, or for the value
// operations 1 when a value came back and 0 when not.
int runOp(BusinessService *s, Op op)
{
    const QString a = QStringLiteral("a1"), r = QStringLiteral("r1"), u = QStringLiteral("u1"),
                  t = QStringLiteral("tk");
    switch (op) {
    case UserConfig:
        // The value calls report failure through an empty hash, which becomes 0 here. The reason
        // for the failure is lost, so the tests tell the cases apart by request counts and by the
        // line in use.
        return s->fetchUserConfigParams(a, u, QStringLiteral("student"), QStringLiteral("en"), t).isEmpty() ? 0 : 1;
    case ClassConfig:
        return s->getClassConfigParams(a, r, u, QStringLiteral("student"), QStringLiteral("en"), t, QStringLiteral("2"),
                                       QStringLiteral("100"))
                       .isEmpty()
                   ? 0
                   : 1;
    case LargeLines:
        return s->getLargeClassLines(a, r, u, QStringLiteral("student"), QStringLiteral("en"), t, QStringLiteral("3"),
                                     QStringLiteral("100"))
                       .isEmpty()
                   ? 0
                   : 1;
    case Join:
        return s->joinClassRoom(joinParams(), 10).status;
    case Start:
        return s->startClass(a, u, r, 1, t).status;
    case End:
        return s->endClass(a, u, r, t).status;
    case Status:
        return s->getClassStatus(a, r, t).status;
    // The address and the time are needed as output arguments but dropped; the returned bool is
    // what counts.
    case Chat: {
        QString address, time;
        return s->getImServerAddr(1, 2, r, address, time) ? 1 : 0;
    }
    }
    // Reached for a value outside Op. The expected results in the tables run from 0 to 4, so -1
    // matches none of them.
    return -1;
}

// Counts every signal of the service by name.
class SignalCounter
{
public:
    // Walks the meta-object from the first method after QObject's own, which skips destroyed() and
    // objectNameChanged(). Signals are found at run time, so one added to the service later is
    // counted without a change here. Emissions before construction are not seen.
    explicit SignalCounter(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal) {
                // QSignalSpy is a QObject and can be neither copied nor moved, so it is held by
                // pointer to let the vector grow.
                m_spies.emplace_back(QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(object, method));
            }
        }
    }

    // "name=count" of every signal heard, sorted; the progress signal left out.
    QString heard() const
    {
        QStringList out;
        for (const auto &spy : m_spies) {
            if (spy.second->size() > 0 && spy.first != QLatin1String("signal_UploadpicProcess")) {
                out << QStringLiteral("%1=%2").arg(spy.first).arg(spy.second->size());
            }
        }
        // Sorting makes the text independent of the order in which the signals are declared. The
        // expected strings in the data table must therefore be in alphabetical order too.
        out.sort();
        return out.join(QLatin1Char(','));
    }

    // Leaves out the same progress signal as heard(). If it were counted, a few progress reports
    // during an upload could end the wait on this total before the finishing signal came.
    int total() const
    {
        int sum = 0;
        for (const auto &spy : m_spies) {
            if (spy.first != QLatin1String("signal_UploadpicProcess")) {
                sum += spy.second->size();
            }
        }
        return sum;
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

// Lets every reply that is already done deliver what it still has to say.
void settle()
{
    // Handling one event can post another, such as a finished reply that schedules its own
    // deletion, hence several rounds. Deletions requested with deleteLater() are sent explicitly
    // because processEvents() may leave them pending. Nothing here waits for time to pass, so an
    // answer still on its way is not covered.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// Tests script the answers of two fake servers, the main and the backup line, call the service and
// then check the outcome, the number of requests on each line and the line in use afterwards. Time
// limits run on the fixture's clock, which tests push forward instead of waiting. In the record
// statuses compared here, 1 is success, 2 a refusal by the server, 3 a network failure and 4 a
// timeout.
class TestBusinessRules : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for each test function and data row, so request counts start at zero and scripted
    // answers do not carry over.
    std::unique_ptr<BusinessFixture> m_fixture;

    // Valid between init() and cleanup(); the service goes away with the fixture.
    BusinessService *service() const { return m_fixture->service(); }

private slots:
    void init()
    {
        m_fixture = std::make_unique<BusinessFixture>();
        QVERIFY(m_fixture->isReady());
    }

    // Runs after a failed test as well. Destroying the fixture also ends the connections tests
    // made to its servers and to the service's network manager, whose lambdas reach into
    // m_fixture.
    void cleanup() { m_fixture.reset(); }

    void retriesAndLineSwitches_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("failure");
        // The value returned by runOp(): for UserConfig, ClassConfig, LargeLines and Chat just 0
        // or 1, for the others the record status.
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("mainRequests");
        QTest::addColumn<int>("backupRequests");
        // The line in use once the operation has returned, which may be one that has not had a
        // request yet.
        QTest::addColumn<bool>("onBackup");

        // User configuration: three attempts, a switch after each (main, backup, main).
        QTest::newRow("user config, silent") << int(UserConfig) << int(Timeout) << 0 << 2 << 1 << true;
        // Three switches from the main line go to backup, to main and to backup again. The third
        // attempt has already been made by then, so main counts 2 requests, backup 1, and the
        // backup line stays selected.
        QTest::newRow("user config, http error") << int(UserConfig) << int(HttpError) << 0 << 2 << 1 << true;
        QTest::newRow("user config, refused") << int(UserConfig) << int(Refused) << 0 << 2 << 1 << true;
        // Class configuration and large-class lines: three on one line, then one switch.
        QTest::newRow("class config, silent") << int(ClassConfig) << int(Timeout) << 0 << 3 << 0 << true;
        // The attempts all go to main, and the switch comes after the last one. The backup line is
        // therefore selected with 0 requests and serves the next operation.
        QTest::newRow("class config, refused") << int(ClassConfig) << int(Refused) << 0 << 3 << 0 << true;
        QTest::newRow("large lines, http error") << int(LargeLines) << int(HttpError) << 0 << 3 << 0 << true;
        // Join, start, end and chat switch on silence or a network error only.
        QTest::newRow("join, silent") << int(Join) << int(Timeout) << 4 << 1 << 0 << true;
        QTest::newRow("join, http error") << int(Join) << int(HttpError) << 3 << 1 << 0 << true;
        // A refusal is an answer, so the line works and is kept. Compare the http error row above:
        // status 3 there, 2 here, and a switch only there.
        QTest::newRow("join, refused") << int(Join) << int(Refused) << 2 << 1 << 0 << false;
        QTest::newRow("start, silent") << int(Start) << int(Timeout) << 4 << 1 << 0 << true;
        QTest::newRow("end, http error") << int(End) << int(HttpError) << 3 << 1 << 0 << true;
        QTest::newRow("end, refused") << int(End) << int(Refused) << 2 << 1 << 0 << false;
        QTest::newRow("chat, silent") << int(Chat) << int(Timeout) << 0 << 1 << 0 << true;
        QTest::newRow("chat, http error") << int(Chat) << int(HttpError) << 0 << 1 << 0 << true;
        // Chat gives 0 for silence, an HTTP error and a refusal alike; only the last column
        // separates the refusal.
        QTest::newRow("chat, refused") << int(Chat) << int(Refused) << 0 << 1 << 0 << false;
        // Status never switches.
        QTest::newRow("status, silent") << int(Status) << int(Timeout) << 4 << 1 << 0 << false;
        QTest::newRow("status, http error") << int(Status) << int(HttpError) << 3 << 1 << 0 << false;
    }

    void retriesAndLineSwitches()
    {
        QFETCH(int, op);
        QFETCH(int, failure);
        QFETCH(int, result);
        QFETCH(int, mainRequests);
        QFETCH(int, backupRequests);
        QFETCH(bool, onBackup);

        HttpFakeReply reply;
        switch (failure) {
        case Timeout:
            reply = HttpFakeReply::never();
            // An arriving request pushes the clock 25 s ahead, beyond the limit of the wait. The
            // wait thus expires at once in real time, and again for each retry.
            m_fixture->jumpClockOnRequest(25 * 1000);
            break;
        case HttpError:
            // The body claims success on purpose: the HTTP status 500 has to outweigh it.
            reply = HttpFakeReply::json("{\"status\":\"ok\"}", 500);
            break;
        default:
            reply = json("{\"status\":0,\"message\":\"no\"}");
            break;
        }
        m_fixture->main.setDefaultReply(reply);
        // Both lines fail in the same way, so a switch cannot rescue the operation and the full
        // number of attempts is seen.
        m_fixture->backup.setDefaultReply(reply);

        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(runOp(service(), Op(op)), result);
        // A single 20 s wait in real time would already break this bound.
        QVERIFY2(elapsed.elapsed() < 10000, "the waits follow the fake clock");
        QCOMPARE(m_fixture->main.requestCount(), mainRequests);
        QCOMPARE(m_fixture->backup.requestCount(), backupRequests);
        QCOMPARE(m_fixture->usesBackupLine(), onBackup);
    }

    void userConfigComesFromTheBackupLineAfterASilentMain()
    {
        m_fixture->main.setDefaultReply(HttpFakeReply::never());
        // Only requests on the main line move the clock, so the attempt on the backup line keeps
        // its full time.
        connect(&m_fixture->main, &HttpFake::requestReceived, this, [this] { m_fixture->clock.advance(25 * 1000); });
        m_fixture->backup.setDefaultReply(json("{\"status\":1,\"data\":{\"k\":\"v\"}}"));
        QCOMPARE(runOp(service(), UserConfig), 1);
        // One request on each line shows that the first success ends the loop: the third attempt,
        // which would go back to main, is not made.
        QCOMPARE(m_fixture->main.requestCount(), 1);
        QCOMPARE(m_fixture->backup.requestCount(), 1);
        // A success does not switch back; later operations start on the line that answered.
        QVERIFY(m_fixture->usesBackupLine());
    }

    void waitEndsAtItsLimitOnTheClock()
    {
        // 19 s of silence keep a 20 s wait going; the answer then still counts.
        HttpFakeReply slow = json("{\"status\":\"ok\"}");
        // The 300 ms are real time. They leave the wait running after the clock has jumped, so it
        // has to look at 19 s against its 20 s limit and decide to go on.
        slow.delayMs = 300;
        m_fixture->main.setDefaultReply(slow);
        m_fixture->jumpClockOnRequest(19 * 1000);
        QCOMPARE(runOp(service(), Status), 1);
    }

    void replyFinishingAsTheLimitPassesCountsAsTimedOut()
    {
        // The clock passes the limit in the very pass in which the answer lands.
        auto *manager = service()->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        // The manager's own finished signal moves the clock, so the limit passes while the good
        // answer is being delivered. This relies on the manager being a child object of the
        // service.
        connect(manager, &QNetworkAccessManager::finished, this, [this] { m_fixture->clock.advance(25 * 1000); });
        m_fixture->main.setDefaultReply(json("{\"status\":\"ok\"}"));
        // The limit wins over an answer that lands together with it: the body says "ok", yet the
        // result is 4.
        QCOMPARE(runOp(service(), Status), 4);
        disconnect(manager, &QNetworkAccessManager::finished, this, nullptr);
        // Same server and same answer, but the clock stays put, which shows that the jump alone
        // caused the timeout.
        QCOMPARE(runOp(service(), Status), 1);
    }

    void replyDestroyedDuringTheWaitIsANetworkFailure()
    {
        auto *manager = service()->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        m_fixture->main.setDefaultReply(HttpFakeReply::never());
        connect(&m_fixture->main, &HttpFake::requestReceived, this, [manager] {
            // Replies are children of the manager that created them, so the pending one can be
            // found without help from the service.
            for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
                // deleteLater() lets the current signal handler return first; the event loop the
                // service waits in then destroys the reply under it.
                reply->deleteLater();
            }
        });
        // The clock is not moved here, so it is the lost reply that ends the wait. It counts as a
        // network failure, 3, and switches the line just as an HTTP error does.
        QCOMPARE(runOp(service(), Join), 3);
        QVERIFY(m_fixture->usesBackupLine());
    }

    void innerTimeoutLeavesTheOuterWaitAndTheUploadAlone()
    {
        // Timeline in real milliseconds: the upload and the login start at about 0, the inner
        // status request at 20, the login answer comes at about 100, the upload answer at about
        // 200, and the clock jumps at about 620. The inner wait expires then, and control returns
        // to the outer one.
        m_fixture->setUserAndClass();
        HttpFakeReply upload = json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://o/p.jpg\"}}");
        upload.delayMs = 200;
        m_fixture->main.setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"), upload);
        HttpFakeReply login = json("{\"status\":\"ok\"}");
        login.delayMs = 100;
        m_fixture->main.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/user/login"), login);
        m_fixture->main.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/info"), HttpFakeReply::never());

        QVERIFY(m_fixture->app().writeFile(QStringLiteral("pic.jpg"), QByteArray(64 * 1024, 'p')));
        QSignalSpy finished(service(), &BusinessService::signal_UploadpicFinished);
        service()->uploadPicture(QStringLiteral("im"),
                                 {8, 6, QStringLiteral("pic.jpg"), m_fixture->app().filePath(QStringLiteral("pic.jpg")),
                                  QStringLiteral("chat")},
                                 QStringLiteral("1"), QStringLiteral("u1"), QStringLiteral("L9"), QStringLiteral("tk"));

        // The inner wait starts inside the outer one and stays until the
        // clock passes its limit, after the outer answer and the upload are in.
        ClassStatusResult inner;
        bool innerDone = false;
        // Runs inside the wait of login() below, which puts the inner wait on top of it on the
        // stack. login() cannot return before this lambda does, so the locals captured by
        // reference stay alive.
        QTimer::singleShot(20, service(), [&] {
            // Has to be armed before getClassStatus() blocks, because nothing after that call runs
            // until the clock has moved. The 21 s are just over the 20 s limit.
            QTimer::singleShot(600, service(), [&] { m_fixture->clock.advance(21 * 1000); });
            inner = service()->getClassStatus(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("tk"));
            innerDone = true;
        });
        LoginParams params;
        params.userId = QStringLiteral("u1");
        params.token = QStringLiteral("tk");
        const ResultStatus outer = service()->login(params, 100);

        QVERIFY(innerDone);
        // The jump of the clock reaches both waits, but the outer one already has its answer. One
        // result is therefore 4 and the other 1.
        QCOMPARE(inner.status, 4);
        QCOMPARE(outer.status, 1);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("http://o/p.jpg"));
        settle();
        // Checked again after settling, to catch a second finish signal for the same upload.
        QCOMPARE(finished.size(), 1);
        // The service still works on the same network manager.
        m_fixture->main.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/info"),
                                 json("{\"status\":\"ok\"}"));
        QCOMPARE(runOp(service(), Status), 1);
    }

    void testIsolatedAnswersLocally()
    {
        ClientContext *context = ClientContext::instance();
        // The start mode has to be set before the calls below: it makes the service answer from
        // local data and files instead of the servers.
        context->setConfigParam(QStringLiteral("startMode"), QStringLiteral("testisolated"));
        context->setConfigParam(QStringLiteral("scenario"), QStringLiteral("7"));
        // Comes back as the sdkType of the join result further down.
        context->setStreamService(QStringLiteral("zego"));
        // A user configuration without a business server would drop the user.
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("user_config.ini"),
                                           QStringLiteral("{\"a\":1,\"b\":\"x\",\"businessServerUrl\":\"%1\"}")
                                               .arg(m_fixture->main.baseUrl())
                                               .toUtf8()));
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("class_config.ini"), "{\"k\":true}"));
        m_fixture->setUserAndClass(QStringLiteral(",\"category\":\"7\""));

        BusinessService *s = service();
        // Even empty login parameters succeed in this mode.
        QCOMPARE(s->login(LoginParams(), 10).status, 1);

        const ClassStatusResult join = s->joinClassRoom(joinParams(), 10);
        QCOMPARE(join.status, 1);
        QCOMPARE(join.teacherId, QStringLiteral("100"));
        QCOMPARE(join.teacherName, QStringLiteral("Tom"));
        QCOMPARE(join.sdkType, QStringLiteral("zego"));
        QCOMPARE(join.category, QStringLiteral("7"));
        QCOMPARE(join.classStatus, 2);
        // Sixteen students numbered from 101 end at 116, which the first id and the last name
        // confirm.
        QCOMPARE(join.students.size(), 16);
        QCOMPARE(join.students.first().value(QStringLiteral("id")).toString(), QStringLiteral("101"));
        QCOMPARE(join.students.last().value(QStringLiteral("name")).toString(), QStringLiteral("116"));

        const ClassActionResult start =
            s->startClass(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("r1"), 0, QStringLiteral("tk"));
        QCOMPARE(start.status, 1);
        QCOMPARE(start.classStatus, 2);
        QCOMPARE(start.action, QStringLiteral("start"));
        QCOMPARE(s->endClass(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("r1"), QStringLiteral("tk"))
                     .classStatus,
                 3);
        // Gives 2 again although endClass() has just reported 3: the local answers are fixed and
        // do not remember an earlier call.
        QCOMPARE(s->getClassStatus(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("tk")).classStatus, 2);
        JoinClassParams lite = joinParams();
        lite.appId = QStringLiteral("abc");
        // With the non-numeric application id "abc" the institution id comes back as 0.
        QCOMPARE(s->joinLightWeightClassRoom(lite, 10).institutionId, 0);
        QCOMPARE(s->getInstitutionInfo({7, QString(), 0, 0, QString()}, 10).joinMode, 1);
        int version = 3;
        QVERIFY(s->getVirtualDeviceNames(version, QStringLiteral("tk")).isEmpty());

        const QHash<QString, QString> user = s->fetchUserConfigParams(
            QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("student"), QStringLiteral("en"), QString());
        // The JSON number 1 becomes the text "1", since the hash holds strings.
        QCOMPARE(user.value(QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(user.value(QStringLiteral("b")), QStringLiteral("x"));
        QCOMPARE(runOp(s, ClassConfig), 1);
        // Checked before the file is removed, because the failing attempts that follow do change
        // the line.
        QVERIFY(!m_fixture->usesBackupLine());

        // Without the user file the three attempts still switch three times.
        QVERIFY(QFile::remove(m_fixture->app().filePath(QStringLiteral("user_config.ini"))));
        QCOMPARE(runOp(s, UserConfig), 0);
        QVERIFY(m_fixture->usesBackupLine());

        settle();
        // Covers the whole test, including the failed attempts: switching lines offline must not
        // send a request to either server.
        QCOMPARE(m_fixture->main.requestCount(), 0);
        QCOMPARE(m_fixture->backup.requestCount(), 0);
    }

    void missingClassOrUserIsAFailureNotACrash()
    {
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("startMode"), QStringLiteral("testisolated"));
        // setUserAndClass() has not been called, so there is no class to answer from: the join
        // gives 2 where testIsolatedAnswersLocally() gets 1.
        const ClassStatusResult join = service()->joinClassRoom(joinParams(), 10);
        QCOMPARE(join.status, 2);
        QCOMPARE(service()->getClassStatus(QStringLiteral("a1"), QStringLiteral("r1"), QString()).classStatus, 1);
        // Leaves the offline mode, so the calls below take the normal path and have to give up by
        // themselves for want of a user and a class.
        context->setConfigParam(QStringLiteral("startMode"), QString());

        QVERIFY(
            !service()->sendClassReward(QStringLiteral("r1"), QStringLiteral("tk"), {QStringLiteral("7")}, 1, false));
        QVERIFY(!service()->getClassReward(QStringLiteral("r1"), QStringLiteral("tk"), QString()));
        // The spies must exist before the calls. The failure is signalled inside the call, which
        // is why the sizes can be compared without running the event loop.
        QSignalSpy readFailed(service(), &BusinessService::signal_getRemoteRawDataFailed);
        QSignalSpy writeFailed(service(), &BusinessService::signal_setRemoteRawDataFailed);
        service()->getRemoteRawData(1, 2, QStringLiteral("L9"));
        service()->setRemoteRawData(1, 2, QStringLiteral("L9"), QStringLiteral("u1"), QStringLiteral("v"));
        QCOMPARE(readFailed.size(), 1);
        QCOMPARE(writeFailed.size(), 1);
        settle();
        // The calls are turned down before a request goes out, not after an answer from the
        // server.
        QCOMPARE(m_fixture->main.requestCount(), 0);
    }

    void oneSignalPerAsynchronousRequest_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("failure"); // -1: success
        QTest::addColumn<QString>("heard");

        // Lies outside Failure, whose values start at 0, and is an int like the casts in the other
        // rows, because the column type must match exactly.
        const int success = -1;
        QTest::newRow("reward ok") << "reward" << success << "signal_sendClassRewardSuccessed=1";
        QTest::newRow("reward http error") << "reward" << int(HttpError) << "signal_sendClassRewardFailed=1";
        QTest::newRow("reward unreachable") << "reward" << int(Refused) << "signal_sendClassRewardFailed=1";
        QTest::newRow("replay ok") << "replay" << success << "signal_getServerReplayVideoStatusSuccess=1";
        QTest::newRow("replay http error") << "replay" << int(HttpError) << "signal_getServerReplayVideoStatusFailed=1";
        QTest::newRow("replay unreachable") << "replay" << int(Refused) << "signal_getServerReplayVideoStatusFailed=1";
        QTest::newRow("raw read ok") << "rawget" << success << "signal_getRemoteRawDataOK=1";
        QTest::newRow("raw read http error") << "rawget" << int(HttpError) << "signal_getRemoteRawDataFailed=1";
        QTest::newRow("raw read unreachable") << "rawget" << int(Refused) << "signal_getRemoteRawDataFailed=1";
        QTest::newRow("raw write ok") << "rawset" << success << "signal_setRemoteRawDataOK=1";
        QTest::newRow("raw write unreachable") << "rawset" << int(Refused) << "signal_setRemoteRawDataFailed=1";
        QTest::newRow("stream ok") << "stream" << success << "signal_changeStreamServiceSuccessed=1";
        QTest::newRow("stream http error") << "stream" << int(HttpError) << "signal_changeStreamServiceFailed=1";
        QTest::newRow("stream unreachable") << "stream" << int(Refused) << "signal_changeStreamServiceFailed=1";
        QTest::newRow("courseware ok") << "courseware" << success << "signal_getLessonCoursewareSuccess=1";
        // A failed courseware request emits both signals, so this row and the next expect two. The
        // success signal alone therefore does not prove that the answer was good.
        QTest::newRow("courseware http error")
            << "courseware" << int(HttpError)
            << "signal_getLessonCoursewareFailed=1,signal_getLessonCoursewareSuccess=1";
        QTest::newRow("courseware unreachable")
            << "courseware" << int(Refused) << "signal_getLessonCoursewareFailed=1,signal_getLessonCoursewareSuccess=1";
        QTest::newRow("upload ok") << "upload" << success << "signal_UploadpicFinished=1,signal_UploadpicStart=1";
        // An upload has no failure signal of its own: the failing rows hear the same start and
        // finish as the good one.
        QTest::newRow("upload http error")
            << "upload" << int(HttpError) << "signal_UploadpicFinished=1,signal_UploadpicStart=1";
        QTest::newRow("upload unreachable")
            << "upload" << int(Refused) << "signal_UploadpicFinished=1,signal_UploadpicStart=1";
    }

    void oneSignalPerAsynchronousRequest()
    {
        QFETCH(QString, op);
        QFETCH(int, failure);
        QFETCH(QString, heard);

        // Some of these calls send nothing without a user and a class, as
        // missingClassOrUserIsAFailureNotACrash() shows, and then no answer could be tested.
        m_fixture->setUserAndClass();
        if (failure == HttpError) {
            // The body reports success, so a service that looked at the JSON alone would emit the
            // wrong signal.
            m_fixture->main.setDefaultReply(HttpFakeReply::json("{\"status\":1}", 500));
        } else if (failure == Refused) {
            m_fixture->main.stop(); // nothing listens on the main line any more
        } else if (op == QLatin1String("replay")) {
            m_fixture->main.setDefaultReply(
                json("{\"status\":\"1\",\"data\":{\"can_replay\":\"1\",\"status\":\"1\",\"play_url\":\"http://v\"}}"));
        } else if (op == QLatin1String("upload")) {
            m_fixture->main.setDefaultReply(json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://o\"}}"));
        } else {
            // One answer for the remaining operations, carrying the fields of several of them at
            // once.
            m_fixture->main.setDefaultReply(
                json("{\"status\":\"1\",\"data\":{\"stream_name\":\"zego\",\"data_type\":1,\"user_id\":\"u1\"}}"));
        }
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("pic.jpg"), QByteArray(100, 'p')));

        BusinessService *s = service();
        // Created before the operation starts, because a signal can be emitted within the call
        // itself.
        SignalCounter counter(s);
        const QString tk = QStringLiteral("tk");
        if (op == QLatin1String("reward")) {
            QVERIFY(s->sendClassReward(QStringLiteral("r1"), tk, {QStringLiteral("7")}, 1, false));
        } else if (op == QLatin1String("replay")) {
            s->getServerReplayVideoStatus(QStringLiteral("L9"), tk);
        } else if (op == QLatin1String("rawget")) {
            s->getRemoteRawData(1, 2, QStringLiteral("L9"));
        } else if (op == QLatin1String("rawset")) {
            s->setRemoteRawData(1, 2, QStringLiteral("L9"), QStringLiteral("u1"), QStringLiteral("v"));
        } else if (op == QLatin1String("stream")) {
            s->changeStreamService(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("L9"),
                                   QStringLiteral("1"), QStringLiteral("zego"), false, tk);
        } else if (op == QLatin1String("courseware")) {
            s->getLessonCourseware(QStringLiteral("L9"), tk);
        } else {
            s->uploadPicture(QStringLiteral("im"),
                             {1, 1, QStringLiteral("pic.jpg"), m_fixture->app().filePath(QStringLiteral("pic.jpg")),
                              QStringLiteral("tag")},
                             QStringLiteral("1"), QStringLiteral("u1"), QStringLiteral("L9"), tk);
        }
        // Counts the entries of the expected text:
        // "signal_UploadpicFinished=1,signal_UploadpicStart=1" has two "=" and so waits for 2
        // signals. This holds as long as each expected count is 1; an entry with "=2" would end
        // the wait too early.
        const int expected = heard.count(QLatin1Char('='));
        // Compares with >= so that a surplus signal ends the wait and then fails the comparison
        // below with a readable text, instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(counter.total() >= expected, 10000);
        // Gives a late duplicate the chance to show up before the count is read.
        settle();
        QCOMPARE(counter.heard(), heard);
    }

    void concurrentUploadsReportUnderTheirOwnTags()
    {
        HttpFakeReply slow = json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://o/a\"}}");
        // Holds back the first answer long enough for the second upload to start, so that both are
        // under way together.
        slow.delayMs = 200;
        m_fixture->main.setDefaultReply(slow);
        // The large and the tiny file, with different sizes and tags, make a mix-up of the two
        // uploads visible in the signal arguments.
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("a.jpg"), QByteArray(300 * 1024, 'a')));
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("b.jpg"), QByteArray(10, 'b')));
        QSignalSpy finished(service(), &BusinessService::signal_UploadpicFinished);
        QSignalSpy progress(service(), &BusinessService::signal_UploadpicProcess);
        for (const char *name : {"a", "b"}) {
            const QString file = QString::fromLatin1(name) + QStringLiteral(".jpg");
            service()->uploadPicture(QStringLiteral("tuya"),
                                     {name[0] == 'a' ? 640 : 32, name[0] == 'a' ? 480 : 24, file,
                                      m_fixture->app().filePath(file), QStringLiteral("tag-") + QLatin1String(name)},
                                     QStringLiteral("1"), QStringLiteral("u1"), QStringLiteral("L9"),
                                     QStringLiteral("tk"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        settle();
        QCOMPARE(finished.size(), 2);
        QStringList ends;
        // The finished signal carries the tag at index 0, the file name at 1, the width at 3 and
        // the height at 4. For the first upload this gives "tag-a a.jpg 640x480".
        for (const QList<QVariant> &args : finished) {
            ends << QStringLiteral("%1 %2 %3x%4")
                        .arg(args[0].toString(), args[1].toString())
                        .arg(args[3].toInt())
                        .arg(args[4].toInt());
        }
        // The uploads may finish in either order, so the lines are sorted before they are
        // compared.
        ends.sort();
        QCOMPARE(ends, (QStringList{QStringLiteral("tag-a a.jpg 640x480"), QStringLiteral("tag-b b.jpg 32x24")}));
        for (const QList<QVariant> &args : progress) {
            QVERIFY(args[0].toString().startsWith(QStringLiteral("tag-")));
            // Progress stays within 0 to 99. The value 100 is not reported, so a listener has to
            // take the finished signal as the end.
            QVERIFY(args[2].toInt() >= 0 && args[2].toInt() < 100);
        }
    }

    void questionResultReleasesItsReply()
    {
        auto *manager = service()->findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        service()->getQuestionResult(QStringLiteral("tk"), {{QStringLiteral("q1"), QStringLiteral("a")}});
        // Without this, an empty list of replies would also be found if nothing had been sent at
        // all.
        QVERIFY(m_fixture->main.waitForRequests(1));
        // Repeated while events run, because the reply can be freed only after its answer has been
        // handled. One that is kept stays a child of the manager and makes this time out.
        QTRY_VERIFY(manager->findChildren<QNetworkReply *>().isEmpty());
    }

    void serverTimeFallsBackExactlyOnce_data()
    {
        QTest::addColumn<int>("primaryStatus"); // 0: unreachable
        QTest::addColumn<int>("fallbackStatus");
        QTest::addColumn<int>("fallbackRequests");
        // How many server-time signals are expected: 1 if either server answers properly, 0 if
        // both fail.
        QTest::addColumn<int>("announced");
        QTest::newRow("primary answers") << 200 << 200 << 0 << 1;
        QTest::newRow("primary fails, fallback answers") << 500 << 200 << 1 << 1;
        QTest::newRow("both fail") << 500 << 503 << 1 << 0;
        QTest::newRow("primary unreachable, fallback fails") << 0 << 500 << 1 << 0;
    }

    void serverTimeFallsBackExactlyOnce()
    {
        QFETCH(int, primaryStatus);
        QFETCH(int, fallbackStatus);
        QFETCH(int, fallbackRequests);
        QFETCH(int, announced);

        ClientContext *context = ClientContext::instance();
        // Points both time addresses at the fake servers: main plays the primary and backup the
        // fallback.
        context->setConfigParam(QStringLiteral("serverTimeUrl"), m_fixture->main.baseUrl() + QStringLiteral("/"));
        context->setConfigParam(QStringLiteral("serverTimeFallbackUrl"),
                                m_fixture->backup.baseUrl() + QStringLiteral("/"));
        HttpFakeReply primary = HttpFakeReply::json("{}", primaryStatus);
        // The time is in the Date header, as the body is just "{}". The two servers differ by one
        // minute, so the announced time reveals which one was used.
        primary.headers.append(qMakePair(QByteArray("Date"), QByteArray("Tue, 05 Mar 2024 08:30:00 GMT")));
        m_fixture->main.setDefaultReply(primary);
        HttpFakeReply fallback = HttpFakeReply::json("{}", fallbackStatus);
        fallback.headers.append(qMakePair(QByteArray("Date"), QByteArray("Tue, 05 Mar 2024 08:31:00 GMT")));
        m_fixture->backup.setDefaultReply(fallback);
        // Status 0 is not an HTTP status. It marks the row where the server is stopped, so the
        // reply prepared above with that value is not sent.
        if (primaryStatus == 0) {
            m_fixture->main.stop();
        }

        QSignalSpy time(NotificationCenter::instance(), &NotificationCenter::signal_fetchservertime_success);
        service()->getServerTime();
        if (announced) {
            QVERIFY(time.wait(10000));
        } else {
            // With both servers failing there is no signal to wait for, so the request at the
            // fallback marks the progress. settle() then gives a wrong announcement time to
            // appear.
            QTRY_COMPARE(m_fixture->backup.requestCount(), fallbackRequests);
        }
        settle();
        QCOMPARE(time.size(), announced);
        QCOMPARE(m_fixture->backup.requestCount(), fallbackRequests);
        if (announced) {
            // No fallback request means the primary's 08:30, one means the fallback's 08:31. The
            // comparison is made in UTC, so the time zone of the machine does not matter.
            const QString expected =
                fallbackRequests ? QStringLiteral("2024-03-05T08:31:00Z") : QStringLiteral("2024-03-05T08:30:00Z");
            QCOMPARE(time.first().first().toDateTime().toUTC().toString(Qt::ISODate), expected);
        }
    }

    void tokenRefreshTellsRefusalFromSilence_data()
    {
        QTest::addColumn<QString>("answer"); // "never", "unreachable" or a JSON body
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("refreshed");
        // True if the server gave no answer at all, false if it answered but gave no new token. It
        // is compared only in rows where the refresh fails.
        QTest::addColumn<bool>("silence");
        QTest::addColumn<QString>("token");

        QTest::newRow("new token") << "{\"status\":1,\"data\":{\"token\":\"tk2\"}}" << 200 << true << false << "tk2";
        QTest::newRow("status as text") << "{\"status\":\"1\",\"data\":{\"token\":\"tk3\"}}" << 200 << true << false
                                        << "tk3";
        QTest::newRow("refused") << "{\"status\":0}" << 200 << false << false << "tk";
        // A success status without a token is a failed refresh, and it counts as an answer, not as
        // silence.
        QTest::newRow("ok without token") << "{\"status\":1}" << 200 << false << false << "tk";
        // The network layer reports 401 and 403 as errors, yet here they are refusals: the server
        // was reached and said no.
        QTest::newRow("401") << "{}" << 401 << false << false << "tk";
        QTest::newRow("403") << "{}" << 403 << false << false << "tk";
        QTest::newRow("no answer within 20 s") << "never" << 0 << false << true << "tk";
        QTest::newRow("server unreachable") << "unreachable" << 0 << false << true << "tk";
    }

    void tokenRefreshTellsRefusalFromSilence()
    {
        QFETCH(QString, answer);
        QFETCH(int, httpStatus);
        QFETCH(bool, refreshed);
        QFETCH(bool, silence);
        QFETCH(QString, token);

        if (answer == QLatin1String("never")) {
            m_fixture->main.setDefaultReply(HttpFakeReply::never());
            // Exactly the limit of 20 s, not more, so reaching the limit already counts as
            // silence.
            m_fixture->jumpClockOnRequest(20 * 1000);
        } else if (answer == QLatin1String("unreachable")) {
            m_fixture->main.stop();
        } else {
            m_fixture->main.setDefaultReply(HttpFakeReply::json(answer.toUtf8(), httpStatus));
        }
        QString current = QStringLiteral("tk");
        // Starts as the opposite of the expected value, so the comparison below fails if
        // updateToken() leaves the flag untouched.
        bool silent = !silence;
        QCOMPARE(service()->updateToken(current, &silent), refreshed);
        if (!refreshed) {
            QCOMPARE(silent, silence);
        }
        // After a failed refresh the caller still holds its old token "tk"; the argument is
        // replaced only by a real new one.
        QCOMPARE(current, token);
        // Even silence on the main line does not make the refresh try the backup line.
        QCOMPARE(m_fixture->backup.requestCount(), 0);
    }
};

QTEST_MAIN(TestBusinessRules)
#include "tst_businessrules.moc"
