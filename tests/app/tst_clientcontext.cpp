#include "fakeclock.h"
#include "tempappdir.h"

#include "app/classentry.h"
#include "app/classruntimeinfo.h"
#include "app/clientcontext.h"

#include <QSignalSpy>
#include <QTest>

class TestClientContext : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;

private slots:
    void init()
    {
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"),
                                 "{\"configServerUrl\":\"A\",\"businessServerUrl\":\"B\",\"port\":8080,"
                                 "\"debug\":true,\"newScribble\":\"TRUE\"}"));
        QVERIFY(ClientContext::initialize());
    }

    void cleanup()
    {
        ClientContext::uninitialize();
        m_app.reset();
    }

    void appIniBecomesTheConfiguration()
    {
        ClientContext *context = ClientContext::instance();
        QVERIFY(context);
        QCOMPARE(context->configParam(QStringLiteral("businessServerUrl")), QStringLiteral("A"));
        QCOMPARE(context->configParam(QStringLiteral("port")), QStringLiteral("8080"));
        QCOMPARE(context->configParam(QStringLiteral("debug")), QStringLiteral("true"));
        QCOMPARE(context->configParam(QStringLiteral("missing")), QString());
        QVERIFY(context->isNewScribble());
        QVERIFY(context->runtimeInfo());
        QVERIFY(!context->currentUser());
        QVERIFY(!context->currentClass());
        QVERIFY(!context->version().isEmpty());
        QCOMPARE(context->version().count(QLatin1Char('.')), 3);
    }

    void missingAppIniFailsButKeepsTheContext()
    {
        ClientContext::uninitialize();
        QVERIFY(QFile::remove(m_app->filePath(QStringLiteral("app.ini"))));
        QVERIFY(!ClientContext::initialize());
        QVERIFY(ClientContext::instance());
        // A second initialize finds the context and succeeds.
        QVERIFY(ClientContext::initialize());
    }

    void language()
    {
        ClientContext *context = ClientContext::instance();
        QCOMPARE(context->language(), QStringLiteral("ch"));
        context->setConfigParam(QStringLiteral("language"), QStringLiteral("en"));
        QCOMPARE(context->language(), QStringLiteral("en"));
        QSignalSpy changed(context, &ClientContext::signal_languageChanged);
        QVERIFY(context->setLanguage(QStringLiteral("CH")));
        QCOMPARE(context->language(), QStringLiteral("ch"));
        QVERIFY(context->setLanguage(QStringLiteral("ch")));
        QVERIFY(!context->setLanguage(QStringLiteral("fr")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("ch"));
    }

    void classModeFromCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("mode");
        QTest::newRow("1vsN") << "1vsN" << 2;
        QTest::newRow("3") << "3" << 2;
        QTest::newRow("smallClass") << "smallClass" << 4;
        QTest::newRow("7") << "7" << 4;
        QTest::newRow("largeClass") << "largeClass" << 3;
        QTest::newRow("2") << "2" << 3;
        QTest::newRow("IBL") << "IBL" << 1000;
        QTest::newRow("1vs1") << "1vs1" << 1;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("smallclass lower case") << "smallclass" << 1;
    }

    void classModeFromCategory()
    {
        QFETCH(QString, category);
        QFETCH(int, mode);
        ClientContext::instance()->setClassMode(category);
        QCOMPARE(ClientContext::instance()->classMode(), mode);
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
        QTest::newRow("SMALLCLASS") << "SMALLCLASS" << 3 << 7;
        QTest::newRow("number") << "12" << 12 << 12;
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
        context->setCurrentClass(QStringLiteral(
            "{\"id\":\"9\",\"roomid\":\"r\",\"status\":0,\"category\":\"smallClass\",\"needLianMai\":\"1\"}"));
        QCOMPARE(set.count(), 1);
        const ClassEntry *entry = context->currentClass();
        QVERIFY(entry);
        QCOMPARE(entry->status(), 1);
        QCOMPARE(entry->courseId(), QStringLiteral("r"));
        QCOMPARE(entry->classType(), 7);
        QCOMPARE(entry->lessonId(), QStringLiteral("9"));
        QVERIFY(entry->needLianMai());
        QCOMPARE(context->classMode(), 4);
        QCOMPARE(context->runtimeInfo()->currentClassId(), QStringLiteral("9"));

        context->setCurrentClass(QStringLiteral("{\"id\":\"9\",\"status\":0,\"institutionId\":12}"));
        QCOMPARE(context->currentClass()->status(), 0);
        QCOMPARE(context->currentClass()->lessonId(), QStringLiteral("9_12"));
        QCOMPARE(context->institutionId(), 12);

        ClassEntry experience(QStringLiteral("{\"id\":\"9\",\"institutionId\":12,\"lessonType\":2}"));
        QCOMPARE(experience.lessonId(), QStringLiteral("9"));

        ClassEntry fallbacks(
            QStringLiteral("{\"id\":\"1\",\"teacher_id\":\"\",\"teacherId\":\"t\",\"category\":\"\",\"scenario\":\"1vsN\","
                           "\"needLianMai\":2}"));
        QCOMPARE(fallbacks.teacherId(), QStringLiteral("t"));
        QCOMPARE(fallbacks.category(), QStringLiteral("1vsN"));
        QVERIFY(!fallbacks.needLianMai());

        ClassEntry broken(QStringLiteral("not json"));
        QVERIFY(!broken.isValid());

        ClassEntry timed(QStringLiteral("{\"id\":\"1\",\"startTime\":\"2019-03-05 09:30:00\",\"endTime\":\"2019-03-05 10:15:00\"}"));
        QCOMPARE(timed.timeRangeText(), QStringLiteral("2019.3.5 09:30-10:15"));

        context->clearCurrentClass();
        QVERIFY(!context->currentClass());
    }

    void runtimeInfo()
    {
        ClassRuntimeInfo *info = ClientContext::instance()->runtimeInfo();
        QCOMPARE(info->joinedClassIds(), QStringLiteral("undef"));
        info->addJoinedClassId(QStringLiteral("A"));
        info->addJoinedClassId(QStringLiteral("B"));
        info->addJoinedClassId(QStringLiteral("A"));
        const QStringList ids = info->joinedClassIds().split(QLatin1Char('_'));
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.contains(QStringLiteral("A")) && ids.contains(QStringLiteral("B")));

        FakeClock clock;
        QCOMPARE(info->msecsSinceEnterClassRoom(), qint64(0));
        info->setEnterTime(clock.currentDateTime());
        clock.advance(600001);
        QCOMPARE(info->msecsSinceEnterClassRoom(), qint64(600001));
    }
};

QTEST_MAIN(TestClientContext)
#include "tst_clientcontext.moc"
