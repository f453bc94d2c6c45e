/*
 * Exercises the serialization facade in front of the store and checks its writes by asking the
 * store directly. What the facade does depends on whether it is enabled and on its mode: -1
 * without a class, 0 while joining and 1 for writing changes through to the store. A join calls
 * recoverClassDefaultDoc() in mode 0, which either emits sig_recoverDocSnapshot and stays in mode
 * 0, or finds nothing to recover and moves to mode 1 at once. The facade outlives a test, so
 * init() puts its fields back before the next one.
 */
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "store/serializationcenter.h"
#include "store/zsqlitemanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString Inst = QStringLiteral("1001");
const QString Cls = QStringLiteral("c1");
const QString Url = QStringLiteral("https://cdn.example.com/lesson.pdf");
const QString Name = QStringLiteral("lesson");
const QString BackupUrl = QStringLiteral("https://backup.example.com/lesson.pdf");

zSqliteManager *store()
{
    return zSqliteManager::instance();
}

serializationCenter *center()
{
    return serializationCenter::instance();
}

} // namespace

class TestSerializationCenter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;

    // One arg() call fills %1 and %2, and a second one fills %3. The institution stands unquoted
    // in the JSON, so Inst must be a number such as 1001.
    void enterClass(int status)
    {
        ClientContext::instance()->setCurrentClass(
            QStringLiteral("{\"id\":\"%1\",\"institutionId\":%2,\"status\":%3}").arg(Cls, Inst).arg(status));
    }

private slots:
    void init()
    {
        m_context = std::make_unique<ClientContextScope>("{\"evniornment\":\"test\"}");
        QVERIFY(m_context->isReady());
        // Classes become current only for a user.
        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        QVERIFY(center()->initialize());
        // The facade lives for the whole process: put it back to a class-less teacher.
        center()->setEnabled(true);
        // The order counts. Enabling comes first because a disabled facade drops the mode and the
        // document's address, name and page. Mode -1 comes before the fields because mode 1, left
        // over from an earlier test, would write them to the new store.
        center()->setSerializeMode(-1);
        center()->setInstitutionId(Inst);
        center()->setClassId(Cls);
        center()->setDocKey(QString());
        center()->setDocUrl(QString());
        center()->setDocName(QString());
        center()->setPageId(QString());
        center()->setScribbleData(QByteArray());
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        m_context.reset();
    }

    void studentKeepsNothing()
    {
        center()->setEnabled(false);
        QVERIFY(!center()->isEnabled());
        center()->setInstitutionId(QStringLiteral("2002"));
        center()->setClassId(QStringLiteral("c2"));
        center()->setDocKey(QStringLiteral("key"));
        center()->setDocUrl(Url);
        center()->setDocName(Name);
        center()->setPageId(QStringLiteral("3"));
        center()->setDocBackupUrl(BackupUrl);
        center()->setSerializeMode(1);

        // Institution, class and document key are kept even while disabled. The document's
        // address, name and page are dropped, and so is the mode, which is still the -1 from
        // init().
        QCOMPARE(center()->institutionId(), QStringLiteral("2002"));
        QCOMPARE(center()->classId(), QStringLiteral("c2"));
        QCOMPARE(center()->docKey(), QStringLiteral("key"));
        QCOMPARE(center()->docUrl(), QString());
        QCOMPARE(center()->docName(), QString());
        QCOMPARE(center()->pageId(), QString());
        QCOMPARE(center()->serializeMode(), -1);

        // The first list goes into the store directly, past the facade. The checks below then show
        // both directions: the facade neither overwrites that list nor returns it.
        store()->saveDocList("teacher's list", Cls, Inst);
        center()->saveDocList("student's list", Cls, Inst);
        center()->savePageScribble("s", QStringLiteral("1"), Name, Url, Cls, Inst);
        QVERIFY(center()->getDocList(Cls, Inst).isEmpty());
        QCOMPARE(center()->getWhiteboardMaxIndex(Cls, Inst), 0);
        QCOMPARE(store()->getDocList(Cls, Inst), QByteArray("teacher's list"));
        QVERIFY(!store()->isPageExist(Inst, Cls, Url, Name, QStringLiteral("1")));
        QVERIFY(!center()->recoverClassDefaultDoc());

        // Experience lessons serve every user.
        center()->updateTempLessonStartTime(Cls, QStringLiteral("s1"), QStringLiteral("1"), QStringLiteral("1vs1"));
        center()->setPublishMessage(Cls, QStringLiteral("s1"), QStringLiteral("1vs1"), QStringLiteral("notice"));
        QCOMPARE(center()->getPublishMessage(Cls, QStringLiteral("s1"), QStringLiteral("1vs1")),
                 QStringLiteral("notice"));
        center()->saveExperienceLessonChatLog(Cls, QStringLiteral("s1"), QStringLiteral("1vs1"),
                                              QStringLiteral("it's \"fine\""));
        QCOMPARE(center()->getExperienceLessonChatLog(Cls, QStringLiteral("s1"), QStringLiteral("1vs1")),
                 QStringLiteral("it\\'s \\\"fine\\\""));
    }

    void writeThroughModeStoresThePosition()
    {
        // While joining, position and strokes stay in memory, so neither the class nor the page
        // exists in the store afterwards.
        center()->setSerializeMode(0);
        center()->setDocUrl(Url);
        center()->setDocName(Name);
        center()->setPageId(QStringLiteral("2"));
        center()->setScribbleData("strokes of page 2");
        center()->saveScribbleData();
        QVERIFY(!store()->isClassExist(Inst, Cls));
        QVERIFY(!store()->isPageExist(Inst, Cls, Url, Name, QStringLiteral("2")));

        // Switching to mode 1 writes the position collected so far, page 2 included, without
        // another setter call.
        center()->setSerializeMode(1);
        QCOMPARE(store()->getDefaultDocUrl(Cls, Inst), Url);
        QCOMPARE(store()->getDefaultDocName(Cls, Inst), Name);
        QCOMPARE(store()->getDocLastPageId(Name, Url, Cls, Inst), QStringLiteral("2"));

        // From here a page id is stored as soon as it is set, and strokes are filed under the page
        // that is current when saveScribbleData() runs, here page 5.
        center()->setPageId(QStringLiteral("5"));
        QCOMPARE(store()->getDocLastPageId(Name, Url, Cls, Inst), QStringLiteral("5"));
        center()->setScribbleData("strokes of page 5");
        center()->saveScribbleData();
        QCOMPARE(store()->getPageScribble(QStringLiteral("5"), Name, Url, Cls, Inst), QByteArray("strokes of page 5"));

        // The new scribble server keeps strokes itself.
        ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), QStringLiteral("True"));
        center()->setPageId(QStringLiteral("6"));
        center()->saveScribbleData();
        QVERIFY(!store()->isPageExist(Inst, Cls, Url, Name, QStringLiteral("6")));
    }

    void backupUrlIsStoredInEveryMode()
    {
        center()->setDocUrl(Url);
        center()->setDocName(Name);
        center()->setDocBackupUrl(BackupUrl);
        // The backup address reaches the store even in mode -1, and no class record is created
        // along with it.
        QCOMPARE(center()->serializeMode(), -1);
        QCOMPARE(store()->getDocBackupUrl(Name, Url, Cls, Inst), BackupUrl);
        QVERIFY(!store()->isClassExist(Inst, Cls));
    }

    void recoveryRunsOnlyWhileJoining_data()
    {
        QTest::addColumn<int>("mode");
        // Mode 0 is left out because it is the one in which recovery does run.
        QTest::newRow("no class") << -1;
        QTest::newRow("write-through") << 1;
    }

    void recoveryRunsOnlyWhileJoining()
    {
        QFETCH(int, mode);
        // With a default document in the store there is something to recover, so it is the mode
        // that makes the call return false.
        store()->setDefaultDocUrl(Url, Cls, Inst);
        center()->setSerializeMode(mode);
        QSignalSpy recover(center(), &serializationCenter::sig_recoverDocSnapshot);
        QVERIFY(!center()->recoverClassDefaultDoc());
        QCOMPARE(recover.count(), 0);
        QCOMPARE(center()->serializeMode(), mode);
        QVERIFY(!center()->isRecoverFinished());
    }

    void emptyRecoveryEndsTheJoinStepLater()
    {
        enterClass(2);
        LogCapture log;
        // The spy is set up before the call, so a signal sent during it would be counted and fail
        // the check for 0 below.
        QSignalSpy enabled(NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate);
        center()->setDocUrl(Url);
        center()->setDocName(Name);
        center()->setPageId(QStringLiteral("1"));
        center()->setSerializeMode(0);

        QElapsedTimer elapsed;
        elapsed.start();
        // Mode 0 has written nothing, so the store has no default document. The call returns
        // false, but it also ends the join step: recovery counts as finished and the mode goes
        // from 0 to 1.
        QVERIFY(!center()->recoverClassDefaultDoc());
        QCOMPARE(center()->serializeMode(), 1);
        QVERIFY(center()->isRecoverFinished());
        QCOMPARE(center()->recoverDocUrl(), QString());
        // Mode 1 stored the current position at once.
        QCOMPARE(store()->getDefaultDocUrl(Cls, Inst), Url);
        QCOMPARE(enabled.count(), 0);

        // The wait runs the event loop for up to 10 seconds until the signal arrives. At least
        // 1,150 ms must have passed since before the call, which shows that the report is delayed;
        // a shorter time is printed with the failure.
        QVERIFY(enabled.wait(10000));
        QVERIFY2(elapsed.elapsed() >= 1150, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(enabled.first().first().toBool(), true);
        QVERIFY(log.contains(QStringLiteral("JoinStateHandler::recoverDocFinished:true")));
    }

    void failedRecoveryIsReportedWithItsOutcome()
    {
        enterClass(1);
        LogCapture log;
        QSignalSpy enabled(NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate);
        // The first argument says that recovery is over, the second whether it worked. After a
        // failure the signal is still sent, and the outcome appears as false in the log.
        center()->setRecoverFinished(true, false);
        QVERIFY(enabled.wait(10000));
        QVERIFY(log.contains(QStringLiteral("JoinStateHandler::recoverDocFinished:false")));
        // Clears the finished flag again, since the facade lives on and init() makes no
        // setRecoverFinished() call.
        center()->setRecoverFinished(false, false);
        QVERIFY(!center()->isRecoverFinished());
    }

    // Last: finishing recovery here leaves a report timer running past the test.
    void recoveryOpensTheDefaultDocument()
    {
        store()->setDefaultDocUrl(Url, Cls, Inst);
        store()->setDefaultDocName(Name, Cls, Inst);
        store()->setDocLastPageId(QStringLiteral("4"), Name, Url, Cls, Inst);
        store()->setDocBackupUrl(BackupUrl, Name, Url, Cls, Inst);
        store()->savePageScribble("strokes", QStringLiteral("4"), Name, Url, Cls, Inst);
        store()->savePageScribble("other", QStringLiteral("1"), Name, QStringLiteral("https://other"), Cls, Inst);

        center()->setSerializeMode(0);
        QSignalSpy recover(center(), &serializationCenter::sig_recoverDocSnapshot);
        QVERIFY(center()->recoverClassDefaultDoc());
        QCOMPARE(recover.count(), 1);
        // The signal puts together what was stored by separate calls: address, name, last page "4"
        // and backup address, in that order.
        QCOMPARE(recover.first(), QVariantList({Url, Name, QStringLiteral("4"), BackupUrl}));
        QCOMPARE(center()->recoverDocUrl(), Url);
        // Unlike the empty case, the call leaves the mode at 0 and the recovery open;
        // setRecoverFinished() below closes it.
        QCOMPARE(center()->serializeMode(), 0);

        // Every document's pages come back, the default one's and those the
        // teacher opens after the recovery has finished.
        QCOMPARE(center()->loadPageScribble(QStringLiteral("4"), Name, Url, Cls, Inst), QByteArray("strokes"));
        QCOMPARE(center()->loadPageScribble(QStringLiteral("1"), Name, QStringLiteral("https://other"), Cls, Inst),
                 QByteArray("other"));
        center()->setRecoverFinished(true, true);
        QCOMPARE(center()->loadPageScribble(QStringLiteral("1"), Name, QStringLiteral("https://other"), Cls, Inst),
                 QByteArray("other"));
        // A page without stored strokes gives empty bytes; of this document, page 1 was saved and
        // page 2 was not.
        QVERIFY(center()
                    ->loadPageScribble(QStringLiteral("2"), Name, QStringLiteral("https://other"), Cls, Inst)
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSerializationCenter)
#include "tst_serializationcenter.moc"
