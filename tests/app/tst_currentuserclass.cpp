/*
 * Checks how ClientContext takes on a user and then a class, and what follows from each: the
 * controller for the role, the plugin context, the rewards and the merged configuration.
 * Configurations come from files in a temporary application directory, so a test changes them by
 * writing a file, and by calling start() when the application settings differ. The user is set
 * first, then the class; cleanup() undoes this in reverse. The context is process-wide, so each
 * test starts it anew.
 */
#include "tempappdir.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "classboard/assistantclasscontroller.h"
#include "model/notificationcenter.h"
#include "classboard/studentclasscontroller.h"
#include "classboard/teacherclasscontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classroom/cobaltplugincontext.h"
#include "classroom/iblplugincontext.h"
#include "stream/streamcontext.h"
#include "preview/classreward.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Offline test mode: the user and class configurations come from the files
// beside the program, so no server takes part.
const QByteArray OfflineAppIni = "{\"startMode\":\"testisolated\",\"appId\":\"app1\"}";
const QByteArray OfflineUserConfig = "{\"businessServerUrl\":\"http://127.0.0.1:9\"}";
// The default class configuration; tests that need other class keys pass their own text to start()
// or rewrite the file.
const QByteArray OfflineClassConfig = "{\"streamService\":\"agora\"}";

QString userJson(const QString &type, const QString &token = QStringLiteral("t1"),
                 const QString &mobile = QStringLiteral("139"))
{
    // The three-argument arg() fills all markers in one pass, so a value that itself contained %2
    // would not be expanded again.
    return QStringLiteral("{\"type\":\"%1\",\"id\":\"u1\",\"name\":\"N\",\"token\":\"%2\",\"mobile\":\"%3\"}")
        .arg(type, token, mobile);
}

} // namespace

class TestCurrentUserClass : public QObject
{
    Q_OBJECT

private:
    // Holds the configuration files the context reads, so it is created before the context and
    // removed after it.
    std::unique_ptr<TempAppDir> m_app;

    ClientContext *context() const { return ClientContext::instance(); }

    // Takes down any running context, writes both files and only then initializes, so the new
    // context sees the new settings. init() calls it for the defaults, and some tests call it
    // again with their own, so it must work with and without a context in place.
    void start(const QByteArray &appIni, const QByteArray &classConfig)
    {
        uninitializeClientContext();
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni));
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), classConfig));
        QVERIFY(initializeClientContext());
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(m_app->writeFile(QStringLiteral("user_config.ini"), OfflineUserConfig));
        start(OfflineAppIni, OfflineClassConfig);
    }

    void cleanup()
    {
        // The class has to go first, because the user cannot change while a class is set. An empty
        // record then removes the user.
        context()->clearCurrentClass();
        context()->setCurrentUser(QString());
        uninitializeClientContext();
        m_app.reset();
    }

    // A role without a controller of its own, such as parent, is expected to give none, written
    // here as an empty name.
    void classControllerFollowsTheRole_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("controller");
        QTest::newRow("teacher") << "teacher"
                                 << "TeacherClassController";
        QTest::newRow("student") << "student"
                                 << "StudentClassController";
        QTest::newRow("assistant") << "assistant"
                                   << "AssistantClassController";
        QTest::newRow("parent") << "parent"
                                << "";
    }

    void classControllerFollowsTheRole()
    {
        QFETCH(QString, type);
        QFETCH(QString, controller);
        QSignalSpy userSet(context(), &ClientContext::signal_currentUserSet);
        context()->setCurrentUser(userJson(type));
        QCOMPARE(userSet.count(), 1);
        QVERIFY(context()->currentUser());
        QCOMPARE(StreamContext::localUserId(), QStringLiteral("u1"));
        ClassController *made = context()->classController();
        // A null controller maps to an empty string, so one comparison covers both the roles that
        // have a controller and the one that has none.
        QCOMPARE(made ? QString::fromLatin1(made->metaObject()->className()) : QString(), controller);
        // The record is kept as the exact text that was passed in, not rebuilt from the parsed
        // user.
        QCOMPARE(context()->localData(QStringLiteral("user")), userJson(type));
    }

    void userCannotChangeWhileAClassIsSet()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\"}"));
        QVERIFY(context()->currentClass());
        // The second record is refused without disturbing anything: u1 stays the user and the
        // context stays ready for the class.
        context()->setCurrentUser(QStringLiteral("{\"type\":\"student\",\"id\":\"u2\"}"));
        QCOMPARE(context()->currentUser()->id(), QStringLiteral("u1"));
        QVERIFY(context()->isReadyForClass());
    }

    void aClassBecomesCurrentWithItsRewardAndPlugin_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<int>("maxRewards");
        QTest::newRow("one to one") << "1vs1"
                                    << "PluginContext" << 1000;
        QTest::newRow("interactive") << "IBL"
                                     << "IBLPluginContext" << 0;
    }

    void aClassBecomesCurrentWithItsRewardAndPlugin()
    {
        QFETCH(QString, category);
        QFETCH(QString, plugin);
        QFETCH(int, maxRewards);
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        QSignalSpy classSet(context(), &ClientContext::signal_currentClassSet);
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"%1\"}").arg(category));
        QCOMPARE(classSet.count(), 1);
        QVERIFY(context()->currentClass());
        // The controller must point to the same class object as the context, not to one of its
        // own.
        QCOMPARE(context()->classController()->currentClass(), context()->currentClass());
        QCOMPARE(QString::fromLatin1(context()->pluginContext()->metaObject()->className()), plugin);
        QVERIFY(context()->classReward());
        QCOMPARE(context()->classReward()->maxRewardCount(), maxRewards);
        // streamService stands only in the class configuration file, so reading it here shows that
        // the file was merged in.
        QCOMPARE(context()->configParam(QStringLiteral("streamService")), QStringLiteral("agora"));
    }

    // A class of an institution with a command, entered by a user without a token, counts as
    // light-weight. Its status 0 is raised to 1, and the teacher gets the student's controller in
    // place of the teacher's.
    void lightWeightClassEnteredByCommand()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher"), QString()));
        context()->setCurrentClass(QStringLiteral(
            "{\"id\":\"c1\",\"institutionId\":5,\"status\":0,\"command\":\"go\",\"category\":\"1vsN\"}"));
        const ClassEntry *entry = context()->currentClass();
        QVERIFY(entry);
        QVERIFY(entry->isLiteWeightClassEntry());
        QCOMPARE(entry->status(), 1);
        QCOMPARE(QString::fromLatin1(context()->classController()->metaObject()->className()),
                 QStringLiteral("StudentClassController"));
    }

    // The single server is put in front of the list unless the list already has it: A with "B;C"
    // gives "A;B;C", while "B;A" keeps its order. An empty or absent list gives just "A", with no
    // stray separator, and without a single server the list stays as it is.
    void recordServerUrlsBeginWithTheRecordServer_data()
    {
        QTest::addColumn<QByteArray>("classConfig");
        QTest::addColumn<QString>("urls");
        QTest::newRow("prepended") << QByteArray("{\"recordServerUrl\":\"A\",\"recordServerUrls\":\"B;C\"}") << "A;B;C";
        QTest::newRow("already listed") << QByteArray("{\"recordServerUrl\":\"A\",\"recordServerUrls\":\"B;A\"}")
                                        << "B;A";
        QTest::newRow("list empty") << QByteArray("{\"recordServerUrl\":\"A\",\"recordServerUrls\":\"\"}") << "A";
        QTest::newRow("no list") << QByteArray("{\"recordServerUrl\":\"A\"}") << "A";
        QTest::newRow("no record server") << QByteArray("{\"recordServerUrls\":\"B\"}") << "B";
    }

    void recordServerUrlsBeginWithTheRecordServer()
    {
        QFETCH(QByteArray, classConfig);
        QFETCH(QString, urls);
        // init() has already started a context with the default class configuration, so it is
        // started again with the row's own.
        start(OfflineAppIni, classConfig);
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\"}"));
        QVERIFY(context()->currentClass());
        QCOMPARE(context()->configParam(QStringLiteral("recordServerUrls")), urls);
    }

    // The options are split at semicolons and empty parts are dropped, so "a;;b" gives two
    // entries.
    void classKeysOfThePreviousClassGo()
    {
        start(OfflineAppIni, "{\"streamSdkOptions\":\"a;;b\",\"onlyFirst\":\"1\"}");
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\"}"));
        QCOMPARE(context()->streamSdkOptions(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(context()->configParam(QStringLiteral("onlyFirst")), QStringLiteral("1"));

        // The file is replaced while the context runs, so the rejoin has to read it again. Keys of
        // the earlier configuration must vanish rather than be merged: onlyFirst reads as empty
        // afterwards and the stream options are gone.
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), "{\"other\":\"2\"}"));
        QVERIFY(context()->reJoinCurrentClassRoom());
        QCOMPARE(context()->configParam(QStringLiteral("onlyFirst")), QString());
        QCOMPARE(context()->configParam(QStringLiteral("other")), QStringLiteral("2"));
        QVERIFY(context()->streamSdkOptions().isEmpty());
    }

    void testEnvironmentAppliesTheClassTestFile()
    {
        // Key names are trimmed, so " name " is found as "name". The other key begins with a dash
        // once trimmed and must not turn up under that name.
        start("{\"startMode\":\"testisolated\",\"appId\":\"app1\",\"evniornment\":\"test\"}",
              "{\" -skipped\":\"x\",\" name \":\"v\"}");
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\"}"));
        QVERIFY(context()->currentClass());
        QCOMPARE(context()->configParam(QStringLiteral("name")), QStringLiteral("v"));
        QCOMPARE(context()->configParam(QStringLiteral("-skipped")), QString());
    }

    void testStudentsOfASmallInstitutionClass()
    {
        start("{\"startMode\":\"testisolated\",\"appId\":\"app1\",\"evniornment\":\"develop\"}", "{\"k\":\"v\"}");
        // The list is written after start() but before the class is set, because setting the class
        // is what brings in the students.
        QVERIFY(m_app->writeFile(QStringLiteral("studentlist.txt"),
                                 "{\"studentIdbase\":\"100\",\"studentNames\":\"Ann;;Bo\"}"));
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"smallClass\",\"institutionId\":3}"));
        QVERIFY(context()->currentClass());
        UserManager *users = UserManager::instance();
        // Ids count up from the base and empty names use up no number: "Ann;;Bo" gives 100 for Ann
        // and 101 for Bo. If the gap counted, Bo would have 102.
        QVERIFY(users->findStudent(QStringLiteral("100")));
        QCOMPARE(users->findStudent(QStringLiteral("101"))->name(), QStringLiteral("Bo"));
        QVERIFY(!users->findStudent(QStringLiteral("102")));
        QCOMPARE(context()->smallClassMode(), QStringLiteral("all"));
        QCOMPARE(StreamContext::maxStudentCount(), 16);
        QCOMPARE(context()->innerInstId(), QStringLiteral("3"));
    }

    // The parameters are joined with "?" or, if the page already has a query, with "&". Without a
    // mobile number nothing is added, not even the token. Values are percent-encoded: a raw & or #
    // would cut the token short, and a raw + is commonly read as a space.
    void startPageUrlCarriesTheUser_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("url");
        QTest::newRow("no query") << "http://p/start"
                                  << "t1"
                                  << "139"
                                  << "http://p/start?token=t1&uid=u1&mobile=139";
        QTest::newRow("with query") << "http://p/start?a=1"
                                    << "t1"
                                    << "139"
                                    << "http://p/start?a=1&token=t1&uid=u1&mobile=139";
        QTest::newRow("no mobile") << "http://p/start"
                                   << "t1"
                                   << ""
                                   << "http://p/start";
        QTest::newRow("encoded") << "http://p/start"
                                 << "a&b=c#d e"
                                 << "+86 139"
                                 << "http://p/start?token=a%26b%3Dc%23d%20e&uid=u1&mobile=%2B86%20139";
    }

    void startPageUrlCarriesTheUser()
    {
        QFETCH(QString, page);
        QFETCH(QString, token);
        QFETCH(QString, mobile);
        QFETCH(QString, url);
        context()->setConfigParam(QStringLiteral("startPageUrl"), page);
        context()->setCurrentUser(userJson(QStringLiteral("student"), token, mobile));
        QVERIFY(context()->currentUser());
        QCOMPARE(context()->startPageUrl(), url);
    }

    // For a teacher a large class gives 4 even with the switches empty. Otherwise server recording
    // "false" gives 0, and the client switch gives 1 even in document mode. With that switch empty
    // the mode decides: document gives 2, obs gives 1, and composite gives 3 for 1vs1 but 1 for
    // 1vsN. A student gets 1 or 0, and an assistant gets 0 even with the switches on.
    void recordMode_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("recordMode");
        QTest::newRow("teacher large class") << "teacher"
                                             << "largeClass"
                                             << ""
                                             << ""
                                             << "" << 4;
        QTest::newRow("teacher no recording") << "teacher"
                                              << "1vs1"
                                              << "false"
                                              << ""
                                              << "document" << 0;
        QTest::newRow("teacher client") << "teacher"
                                        << "1vs1"
                                        << "true"
                                        << "true"
                                        << "document" << 1;
        QTest::newRow("teacher document") << "teacher"
                                          << "1vsN"
                                          << "true"
                                          << ""
                                          << "document" << 2;
        QTest::newRow("teacher composite 1v1") << "teacher"
                                               << "1vs1"
                                               << "true"
                                               << ""
                                               << "composite" << 3;
        QTest::newRow("teacher composite 1vN") << "teacher"
                                               << "1vsN"
                                               << "true"
                                               << ""
                                               << "composite" << 1;
        QTest::newRow("teacher obs") << "teacher"
                                     << "1vsN"
                                     << "true"
                                     << ""
                                     << "obs" << 1;
        QTest::newRow("student recording") << "student"
                                           << "1vsN"
                                           << ""
                                           << "true"
                                           << "" << 1;
        QTest::newRow("student none") << "student"
                                      << "1vsN"
                                      << "true"
                                      << ""
                                      << "" << 0;
        QTest::newRow("assistant") << "assistant"
                                   << "1vsN"
                                   << "true"
                                   << "true"
                                   << "" << 0;
    }

    void recordMode()
    {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(QString, server);
        QFETCH(QString, client);
        QFETCH(QString, mode);
        QFETCH(int, recordMode);
        context()->setCurrentUser(userJson(type));
        context()->setConfigParam(QStringLiteral("enableServerRecord"), server);
        // One column sets both the client and the student switch, so a row does not show which of
        // the two a role reads.
        context()->setConfigParam(QStringLiteral("enableClientRecord"), client);
        context()->setConfigParam(QStringLiteral("enableStudentRecord"), client);
        context()->setConfigParam(QStringLiteral("recordMode"), mode);
        // The category is set directly; recordMode() needs no current class here.
        context()->setClassMode(category);
        QCOMPARE(context()->classController()->recordMode(), recordMode);
    }

    // The reason decides which signal follows when the teacher goes: "logout" raises the leave
    // signal, "offline" the offline signal and "kick" neither. When the user is the teacher, no
    // signal is raised at all.
    void teacherPresenceReachesStudentsOnly_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("joins");
        QTest::addColumn<int>("leaves");
        QTest::addColumn<int>("offlines");
        QTest::newRow("student logout") << "student"
                                        << "logout" << 1 << 1 << 0;
        QTest::newRow("student offline") << "student"
                                         << "offline" << 1 << 0 << 1;
        QTest::newRow("student kick") << "student"
                                      << "kick" << 1 << 0 << 0;
        QTest::newRow("teacher") << "teacher"
                                 << "logout" << 0 << 0 << 0;
    }

    void teacherPresenceReachesStudentsOnly()
    {
        QFETCH(QString, type);
        QFETCH(QString, reason);
        QFETCH(int, joins);
        QFETCH(int, leaves);
        QFETCH(int, offlines);
        context()->setCurrentUser(userJson(type));
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy joined(hub, &NotificationCenter::signal_TeacherJoin);
        QSignalSpy left(hub, &NotificationCenter::signal_TeacherLeave);
        QSignalSpy offline(hub, &NotificationCenter::signal_TeacherOffLine);
        // Each state is set twice, and the repeat must raise nothing, which is why no expected
        // count exceeds 1.
        context()->setTeacherOnline(true, QString());
        context()->setTeacherOnline(true, QString());
        context()->setTeacherOnline(false, reason);
        context()->setTeacherOnline(false, reason);
        QCOMPARE(joined.count(), joins);
        QCOMPARE(left.count(), leaves);
        QCOMPARE(offline.count(), offlines);
        // The stored presence is cleared in every row, including those where no leaving signal was
        // raised.
        QVERIFY(!context()->runtimeInfo()->isTeacherPresent());
    }

    void aDroppedClassLeavesNoDanglingClassInTheController()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\"}"));
        QVERIFY(context()->classController()->currentClass());
        // An empty class configuration makes the switch to c2 fail after c1 has been given up.
        // Both the context and the controller must then hold null; a pointer kept to c1 would
        // refer to a class that is no longer current.
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), "{}"));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c2\",\"category\":\"1vs1\"}"));
        QVERIFY(!context()->currentClass());
        QVERIFY(!context()->classController()->currentClass());
    }

    // Last: the profile is parsed once per process and kept.
    void theProfileNamesTheCobaltVariant()
    {
        // The profile has to be in place before the first class is set, since that is when the
        // plugin is chosen.
        QVERIFY(m_app->writeFile(QStringLiteral("profile.ini"), "{\"default\":{\"plugin\":{\"key\":\"cobalt\"}}}"));
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\"}"));
        QVERIFY(qobject_cast<CobaltPluginContext *>(context()->pluginContext()));
        // The category outranks the profile: an IBL class gets its own plugin context even though
        // the profile names cobalt. The new record also replaces the current class directly,
        // without clearing it first.
        context()->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"IBL\"}"));
        QVERIFY(qobject_cast<IBLPluginContext *>(context()->pluginContext()));
    }
};

QTEST_MAIN(TestCurrentUserClass)
#include "tst_currentuserclass.moc"
