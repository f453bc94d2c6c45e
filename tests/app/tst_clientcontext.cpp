/*
 * Checks how ClientContext turns app.ini, local data and class records into configuration values,
 * a language, a class mode and a seat count, and how ClassEntry and ClassRuntimeInfo derive
 * theirs. init() writes app.ini into a new TempAppDir before it starts the context, and cleanup()
 * takes both down in reverse order; Qt Test runs this pair around each test and each data row.
 * StreamContext's seat count is static and lives outside the context, so a test must set it before
 * reading it. No user is logged in here, so a class that is set gets dropped again.
 */
#include "fakeclock.h"
#include "tempappdir.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "model/uilanguage.h"
#include "model/usermanager.h"
#include "stream/largeclasslinemanager.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"
#include "im/respondersession.h"
#include "im/timersession.h"
#include "stream/streamcontext.h"

#include <QSignalSpy>
#include <QTest>

class TestClientContext : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() can create a new directory for each run and cleanup() can
    // destroy it at a chosen moment, after the context.
    std::unique_ptr<TempAppDir> m_app;

private slots:
    void init()
    {
        m_app = std::make_unique<TempAppDir>();
        // The file must be on disk before the context starts, since its values are read at that
        // point. The JSON mixes a number, a boolean and upper-case text, which lets the tests
        // cover the conversion of each.
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"),
                                 "{\"configServerUrl\":\"A\",\"businessServerUrl\":\"B\",\"port\":8080,"
                                 "\"debug\":true,\"newScribble\":\"TRUE\"}"));
        QVERIFY(initializeClientContext());
    }

    void cleanup()
    {
        // The context goes first, while the directory object it was started with is still alive.
        uninitializeClientContext();
        m_app.reset();
    }

    void appIniBecomesTheConfiguration()
    {
        ClientContext *context = ClientContext::instance();
        QVERIFY(context);
        QCOMPARE(context->configParam(QStringLiteral("businessServerUrl")), QStringLiteral("A"));
        // The JSON number 8080 and the boolean true both come back as text, because configParam()
        // returns strings whatever the type in the file.
        QCOMPARE(context->configParam(QStringLiteral("port")), QStringLiteral("8080"));
        QCOMPARE(context->configParam(QStringLiteral("debug")), QStringLiteral("true"));
        // An unknown key gives an empty string, so a caller cannot tell a missing value from an
        // empty one by this call alone.
        QCOMPARE(context->configParam(QStringLiteral("missing")), QString());
        QVERIFY(context->isNewScribble());
        QVERIFY(context->runtimeInfo());
        QVERIFY(!context->currentUser());
        QVERIFY(!context->currentClass());
        QVERIFY(!context->version().isEmpty());
        // Three dots mean a version of four parts.
        QCOMPARE(context->version().count(QLatin1Char('.')), 3);
    }

    void missingAppIniFailsButKeepsTheContext()
    {
        // init() has already made a context, and initializing again would simply find it and
        // succeed, so it must go before the failure can be seen.
        uninitializeClientContext();
        QVERIFY(QFile::remove(m_app->filePath(QStringLiteral("app.ini"))));
        QVERIFY(!initializeClientContext());
        QVERIFY(ClientContext::instance());
        // A second initialize finds the context and succeeds.
        QVERIFY(initializeClientContext());
    }

    void language()
    {
        ClientContext *context = ClientContext::instance();
        // Neither local data nor configuration: the desktop's language.
        QCOMPARE(context->language(), uiLanguageOfLocale(QLocale::system()));
        context->setConfigParam(QStringLiteral("language"), QStringLiteral("en"));
        QCOMPARE(context->language(), QStringLiteral("en"));
        // The spy starts after "en" was set through the configuration, so it counts only the
        // changes made by setLanguage().
        QSignalSpy changed(context, &ClientContext::signal_languageChanged);
        QVERIFY(context->setLanguage(QStringLiteral("CH")));
        QCOMPARE(context->language(), QStringLiteral("ch"));
        // Setting the language already in use still returns true but emits nothing, while the
        // unsupported "fr" returns false. Of the three calls only "CH" leads to a signal, and it
        // carries the lower-case form.
        QVERIFY(context->setLanguage(QStringLiteral("ch")));
        QVERIFY(!context->setLanguage(QStringLiteral("fr")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("ch"));
    }

    void languageOfLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");
        // Both Chinese locales map to "ch"; the other rows, including the neutral C locale, fall
        // back to "en".
        QTest::newRow("zh_CN") << "zh_CN" << "ch";
        QTest::newRow("zh_TW") << "zh_TW" << "ch";
        QTest::newRow("en_US") << "en_US" << "en";
        QTest::newRow("de_DE") << "de_DE" << "en";
        QTest::newRow("C") << "C" << "en";
    }

    void languageOfLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QCOMPARE(uiLanguageOfLocale(QLocale(locale)), language);
    }

    void classModeFromCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("seats");
        // Names and numeric codes lead to the same mode: "1vsN" and "3" give mode 2 with 6 seats,
        // "smallClass" and "7" give mode 4 with 16. The match is case-sensitive, so "smallclass"
        // ends up like an empty category, in mode 1 with 1 seat.
        QTest::newRow("1vsN") << "1vsN" << 2 << 6;
        QTest::newRow("3") << "3" << 2 << 6;
        QTest::newRow("smallClass") << "smallClass" << 4 << 16;
        QTest::newRow("7") << "7" << 4 << 16;
        QTest::newRow("largeClass") << "largeClass" << 3 << 0;
        QTest::newRow("2") << "2" << 3 << 0;
        QTest::newRow("IBL") << "IBL" << 1000 << 0;
        QTest::newRow("1vs1") << "1vs1" << 1 << 1;
        QTest::newRow("empty") << "" << 1 << 1;
        QTest::newRow("smallclass lower case") << "smallclass" << 1 << 1;
    }

    void classModeFromCategory()
    {
        QFETCH(QString, category);
        QFETCH(int, mode);
        QFETCH(int, seats);
        // The count is static and may still hold the previous row's value. Starting from -1 proves
        // that setClassMode() wrote it, even for the rows that expect 0.
        StreamContext::setMaxStudentCount(-1);
        ClientContext::instance()->setClassMode(category);
        QCOMPARE(ClientContext::instance()->classMode(), mode);
        QCOMPARE(StreamContext::maxStudentCount(), seats);
    }

    void smallClassSeats_data()
    {
        QTest::addColumn<QString>("maxStudent");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("seats");
        QTest::addColumn<QString>("modeAfter");
        // A numeric smallClassMaxStudent wins over the mode: "24" with "super" gives 24, not 32.
        // If it is empty or not a number, the mode decides, with 32 for "super" and 16 otherwise.
        // Modes are case-sensitive, so "Partial" is unknown and becomes "all".
        QTest::newRow("super") << ""
                               << "super" << 32 << "super";
        QTest::newRow("partial") << ""
                                 << "partial" << 16 << "partial";
        QTest::newRow("another kind") << ""
                                      << "Partial" << 16 << "all";
        QTest::newRow("configured") << "24"
                                    << "super" << 24 << "super";
        QTest::newRow("not a number") << "many"
                                      << "" << 16 << "all";
    }

    void smallClassSeats()
    {
        QFETCH(QString, maxStudent);
        QFETCH(QString, mode);
        QFETCH(int, seats);
        QFETCH(QString, modeAfter);
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("smallClassMaxStudent"), maxStudent);
        context->setConfigParam(QStringLiteral("smallClassMode"), mode);
        QCOMPARE(context->smallClassMaxStudent(), seats);
        context->setClassMode(QStringLiteral("smallClass"));
        QCOMPARE(StreamContext::maxStudentCount(), seats);
        // An unknown mode is not just read as "all": the configuration value itself has been
        // replaced by this point, so later readers of the raw parameter see "all" too.
        QCOMPARE(context->configParam(QStringLiteral("smallClassMode")), modeAfter);
        QCOMPARE(context->smallClassMode(), modeAfter);
    }

    void virtualDeviceNames_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("names");
        // The first line holds the version and the following lines hold one name each. Carriage
        // returns and the blank line are dropped, which leaves two names.
        QTest::newRow("names") << QByteArray("3\r\nCam A\r\n\r\nCam B\r\n") << 3
                               << QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")};
        // Without a number on the first line the whole list is discarded: "Cam A" is not returned
        // although it stands on a line of its own.
        QTest::newRow("no version") << QByteArray("x\r\nCam A") << 0 << QStringList();
        QTest::newRow("empty") << QByteArray() << 0 << QStringList();
    }

    void virtualDeviceNames()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, version);
        QFETCH(QStringList, names);
        // The context from init() started without vdnames.txt, so it is taken down and started
        // again once the file is in place.
        uninitializeClientContext();
        QVERIFY(m_app->writeFile(QStringLiteral("vdnames.txt"), file));
        QVERIFY(initializeClientContext());
        QCOMPARE(ClientContext::instance()->virtualDeviceVersion(), version);
        QCOMPARE(ClientContext::instance()->virtualDeviceNames(), names);
    }

    void fixedAndDerivedValues()
    {
        ClientContext *context = ClientContext::instance();
        QCOMPARE(context->supportedStreamServices(), QStringLiteral("zego;agora;rtc"));
        // Both server addresses are set so that the result shows which one was picked. app.ini has
        // newScribble as "TRUE", so the first call must choose "new" and return true.
        context->setConfigParam(QStringLiteral("newScribbleServerUrl"), QStringLiteral("new"));
        context->setConfigParam(QStringLiteral("scribbleServerUrl"), QStringLiteral("old"));
        context->setConfigParam(QStringLiteral("ossBucketName"), QStringLiteral("bucket"));
        QString server;
        QString bucket;
        QVERIFY(context->scribbleServerConfig(server, bucket));
        QCOMPARE(server, QStringLiteral("new"));
        QCOMPARE(bucket, QStringLiteral("bucket"));
        context->setConfigParam(QStringLiteral("newScribble"), QStringLiteral("no"));
        // A false result means the old scribble server is in use, not that the call failed: the
        // server argument is still filled in.
        QVERIFY(!context->scribbleServerConfig(server, bucket));
        QCOMPARE(server, QStringLiteral("old"));

        QCOMPARE(context->clientType(), QString());
        context->setConfigParam(QStringLiteral("clienttype"), QStringLiteral("pc"));
        QCOMPARE(context->clientType(), QStringLiteral("pc"));
        // Local data takes precedence over the configuration, so "pad" hides the "pc" that is
        // still set there.
        context->setLocalData(QStringLiteral("clienttype"), QStringLiteral("pad"));
        QCOMPARE(context->clientType(), QStringLiteral("pad"));

        // Made once for the whole run and kept across contexts.
        QVERIFY(DefaultImSession::instance());
        QVERIFY(OnlineDocSession::instance() && ResponderSession::instance() && TimerSession::instance());
        QVERIFY(LargeClassLineManager::instance());
        QVERIFY(UserManager::instance()->isImSessionAttached());
        QVERIFY(context->businessService());
        // Qt Test also fails the test if this message never arrives, so the line checks that
        // join() took the path for a closed session. The refused join must not be saved for later
        // either.
        QTest::ignoreMessage(QtDebugMsg, "DefaultImSession::join: session is not open");
        QVERIFY(!DefaultImSession::instance()->join(QStringLiteral("u"), QStringLiteral("n"), QStringLiteral("teacher"),
                                                    QStringLiteral("app"), QStringLiteral("r")));
        QVERIFY(!DefaultImSession::instance()->hasSavedJoin());
    }

    void classTypeCodes_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("configType");
        QTest::newRow("1vs1") << "1vs1" << 0 << 0;
        QTest::newRow("1vsN") << "1vsN" << 3 << 3;
        QTest::newRow("largeClass") << "largeClass" << 1 << 1;
        QTest::newRow("interactiveLargeClass") << "interactiveLargeClass" << 5 << 5;
        QTest::newRow("IBL") << "IBL" << 1000 << 1000;
        QTest::newRow("smallClass") << "smallClass" << 7 << 7;
        // The two codes differ only in this row: classType() compares case and falls back to 3,
        // whereas configClassType() ignores case and finds 7.
        QTest::newRow("SMALLCLASS") << "SMALLCLASS" << 3 << 7;
        QTest::newRow("number") << "12" << 12 << 12;
        // A number in the category is taken as the code itself, as with 12, but a negative one is
        // rejected and gives the default 3.
        QTest::newRow("negative") << "-1" << 3 << 3;
        QTest::newRow("other") << "whatever" << 3 << 3;
    }

    void classTypeCodes()
    {
        QFETCH(QString, category);
        QFETCH(int, type);
        QFETCH(int, configType);
        ClassEntry entry(QStringLiteral("{\"id\":\"9\",\"category\":\"%1\"}").arg(category));
        QCOMPARE(entry.classType(), type);
        QCOMPARE(entry.configClassType(), configType);
    }

    void classRecordParsing()
    {
        ClientContext *context = ClientContext::instance();
        QSignalSpy set(context, &ClientContext::signal_currentClassSet);
        // Without a user no class configuration can be fetched: the class is dropped.
        context->setCurrentClass(QStringLiteral(
            "{\"id\":\"9\",\"roomid\":\"r\",\"status\":0,\"category\":\"smallClass\",\"needLianMai\":\"1\"}"));
        QCOMPARE(set.count(), 0);
        QVERIFY(!context->currentClass());
        // Dropping the class does not undo everything: the class mode (4 for smallClass) and the
        // id in the runtime info were set before the configuration was needed, and they stay.
        QCOMPARE(context->classMode(), 4);
        QCOMPARE(context->runtimeInfo()->currentClassId(), QStringLiteral("9"));

        ClassEntry entry(QStringLiteral(
            "{\"id\":\"9\",\"roomid\":\"r\",\"status\":0,\"category\":\"smallClass\",\"needLianMai\":\"1\"}"));
        // The record says status 0, yet the entry reports 1; the institution record below keeps
        // its 0.
        QCOMPARE(entry.status(), 1);
        QCOMPARE(entry.courseId(), QStringLiteral("r"));
        QCOMPARE(entry.classType(), 7);
        QCOMPARE(entry.lessonId(), QStringLiteral("9"));
        QVERIFY(entry.needLianMai());

        ClassEntry institution(QStringLiteral("{\"id\":\"9\",\"status\":0,\"institutionId\":12}"));
        QCOMPARE(institution.status(), 0);
        // The lesson id of an institution class joins both ids, "9" and 12 giving "9_12". With
        // lessonType 2 the suffix is left out again, as the next record shows.
        QCOMPARE(institution.lessonId(), QStringLiteral("9_12"));

        ClassEntry experience(QStringLiteral("{\"id\":\"9\",\"institutionId\":12,\"lessonType\":2}"));
        QCOMPARE(experience.lessonId(), QStringLiteral("9"));

        // An empty teacher_id or category counts as absent, so teacherId and scenario supply the
        // values. needLianMai is true for "1" but not for 2, so it is no plain non-zero test.
        ClassEntry fallbacks(QStringLiteral(
            "{\"id\":\"1\",\"teacher_id\":\"\",\"teacherId\":\"t\",\"category\":\"\",\"scenario\":\"1vsN\","
            "\"needLianMai\":2}"));
        QCOMPARE(fallbacks.teacherId(), QStringLiteral("t"));
        QCOMPARE(fallbacks.category(), QStringLiteral("1vsN"));
        QVERIFY(!fallbacks.needLianMai());

        ClassEntry broken(QStringLiteral("not json"));
        QVERIFY(!broken.isValid());

        ClassEntry timed(
            QStringLiteral("{\"id\":\"1\",\"startTime\":\"2019-03-05 09:30:00\",\"endTime\":\"2019-03-05 10:15:00\"}"));
        // Month and day lose their leading zeros while the hours keep theirs, and the date appears
        // once for the whole range.
        QCOMPARE(timed.timeRangeText(), QStringLiteral("2019.3.5 09:30-10:15"));

        context->clearCurrentClass();
        QVERIFY(!context->currentClass());
    }

    void runtimeInfo()
    {
        ClassRuntimeInfo *info = ClientContext::instance()->runtimeInfo();
        // Before any class is joined the list reads "undef" instead of being empty. The first id
        // replaces that word, as the size check below would otherwise count three parts.
        QCOMPARE(info->joinedClassIds(), QStringLiteral("undef"));
        info->addJoinedClassId(QStringLiteral("A"));
        info->addJoinedClassId(QStringLiteral("B"));
        // A repeated id is not added twice. The checks below use contains() and so do not depend
        // on the order of the ids.
        info->addJoinedClassId(QStringLiteral("A"));
        const QStringList ids = info->joinedClassIds().split(QLatin1Char('_'));
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.contains(QStringLiteral("A")) && ids.contains(QStringLiteral("B")));

        FakeClock clock;
        // Without an enter time the elapsed time is 0, so a caller needs no check of its own.
        QCOMPARE(info->msecsSinceEnterClassRoom(), qint64(0));
        info->setEnterTime(clock.currentDateTime());
        // The exact result needs the runtime info to read its time from the fake clock; ten
        // minutes and one millisecond pass without waiting.
        clock.advance(600001);
        QCOMPARE(info->msecsSinceEnterClassRoom(), qint64(600001));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(TestClientContext)
#include "tst_clientcontext.moc"
