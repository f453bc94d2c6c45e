// The teacher's co-hosting roster on its own: whom focusing a preview
// authorises per class type and limit, which changes tell the class, and the
// co-host's ping watchdog running out.
#include "clientcontextscope.h"

#include "classboard/teacher/cohosting.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "stream/streamtalkermonitor.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class TestCoHosting : public QObject
{
    Q_OBJECT

private:
    ClientContextScope m_scope;

    static void setClass(const QString &category, const QString &smallClassMode, const QString &limit)
    {
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("smallClassMode"), smallClassMode);
        context->setConfigParam(QStringLiteral("maxAuthorizeStreamNum"), limit);
        context->setClassMode(category);
    }

private slots:
    void initTestCase() { QVERIFY(m_scope.isReady()); }

    // Only the partial small class authorises a focused student, while the
    // student holds no place yet and one is free under the limit.
    void focusAuthorizes_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("smallClassMode");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QStringList>("coHosts");
        QTest::addColumn<bool>("authorizes");
        QTest::addColumn<bool>("hasRoom");
        QTest::newRow("one-to-one") << "1vs1" << "partial" << "2" << QStringList() << false << true;
        QTest::newRow("small class, all") << "smallClass" << "all" << "2" << QStringList() << false << true;
        QTest::newRow("partial, room") << "smallClass" << "partial" << "2" << QStringList{"a"} << true << true;
        QTest::newRow("partial, full") << "smallClass" << "partial" << "2" << QStringList{"a", "b"} << false << false;
        QTest::newRow("partial, already on") << "smallClass" << "partial" << "1" << QStringList{"s"} << false << true;
        QTest::newRow("partial, limit 0 is 5")
            << "smallClass" << "partial" << "0" << QStringList{"a", "b", "c", "d"} << true << true;
        QTest::newRow("partial, 5 by default")
            << "smallClass" << "partial" << "x" << QStringList{"a", "b", "c", "d", "e"} << false << false;
    }

    void focusAuthorizes()
    {
        QFETCH(QString, category);
        QFETCH(QString, smallClassMode);
        QFETCH(QString, limit);
        QFETCH(QStringList, coHosts);
        QFETCH(bool, authorizes);
        QFETCH(bool, hasRoom);
        setClass(category, smallClassMode, limit);
        CoHosting coHosting;
        for (const QString &id : coHosts) {
            coHosting.add(id, 3);
        }
        QCOMPARE(coHosting.authorizesOnFocus(QStringLiteral("s")), authorizes);
        QCOMPARE(coHosting.hasRoomFor(QStringLiteral("s")), hasRoom);
    }

    // Withdrawing one student or announcing the end tells the class; leaving
    // forgets everything without a word.
    void announcements()
    {
        CoHosting coHosting;
        coHosting.add(QStringLiteral("a"), 3);
        coHosting.add(QStringLiteral("b"), 1);
        coHosting.setMixedStreams({QStringLiteral("stream-a")});
        QSignalSpy told(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept);
        coHosting.announceAllWithdrawn();
        QCOMPARE(told.size(), 2);
        QCOMPARE(coHosting.users().size(), 2);
        told.clear();
        coHosting.withdraw(QStringLiteral("a"));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("a"));
        QCOMPARE(told.at(0).at(1).toInt(), 0);
        QVERIFY(!coHosting.contains(QStringLiteral("a")));
        told.clear();
        coHosting.clear();
        QVERIFY(told.isEmpty());
        QVERIFY(coHosting.users().isEmpty());
        QVERIFY(coHosting.mixedStreams().isEmpty());
    }

    // Unanswered pings end in one time-out for the watched student; stopping
    // the watchdog from that very signal is safe, and a new one replaces it.
    void watchdogRunsOut()
    {
        CoHosting coHosting;
        coHosting.setWaits({1000, 5, 10});
        QStringList timedOut;
        connect(&coHosting, &CoHosting::talkerPingTimeout, this, [&](const QString &userId) {
            timedOut << userId;
            coHosting.stopTalkerMonitor();
        });
        coHosting.startTalkerMonitor(QStringLiteral("a"));
        QPointer<StreamTalkerMonitor> first = coHosting.talkerMonitor();
        coHosting.startTalkerMonitor(QStringLiteral("b"));
        QTRY_VERIFY_WITH_TIMEOUT(!first, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(timedOut, QStringList{QStringLiteral("b")}, 20000);
        QVERIFY(!coHosting.talkerMonitor());
    }
};

QTEST_MAIN(TestCoHosting)
#include "tst_cohosting.moc"
