// Entering the room before the local page has finished loading: the manager
// waits for the load and logs in once, and a refused re-authentication after a
// drop is answered with a fresh socket.
#include "channeltestkit.h"
#include "reportserverfixture.h"
#include "signallingserver.h"

#include "model/clientcontext.h"
#include "im/msgchannelmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

// Drives the shared channel manager against a local signalling server, from a room entry made
// during the page load to the reconnect after a dropped transport. The business fake serves a
// configuration naming that server before the user and class are set and the page is loaded. One
// login spy spans both phases, while the server's own counters show how many sockets and
// authentications the manager spent.
class TestChannelEntry : public QObject
{
    Q_OBJECT

private slots:
    void enterWhileTheLocalPageLoads()
    {
        SignallingServer server;
        QVERIFY(server.start());
        HttpFake business;
        QVERIFY(business.start());
        ReportServerFixture reports(QJsonObject{{"businessServerUrl", business.baseUrl()}});
        QVERIFY(reports.isReady());
        serveChannelConfig(business, reports.mainLine().baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", server.url()}, {"imPageUrl", "https://127.0.0.1:1/im/control.html"}});
        ClientContext *context = ClientContext::instance();
        const QString user = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", "s1"}, {"type", "student"}, {"name", "Zoe"}, {"token", "t"}}).toJson());
        SignallingAccounts::enrolUser(user);
        context->setCurrentUser(user);
        context->setCurrentClass(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"id", "c1"}, {"category", "1vs1"}, {"status", 0}}).toJson()));
        QVERIFY(context->currentClass());

        QWebView view;
        MsgChannelManager *manager = MsgChannelManager::instance();
        manager->attachView(&view);
        QSignalSpy loggedIn(manager, &MsgChannelManager::streamLogInSuccess);
        manager->loadLocalPage();
        // Nothing waits for the load between these two calls, so the entry is requested while the
        // page is still pending.
        manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));
        QCOMPARE(manager->currentPageType(), 0);
        QVERIFY(server.waitFor("event", "join_room"));
        QCOMPARE(server.count("event", "authenticate"), 1);

        // A drop whose re-authentication is refused once: a new socket joins again.
        server.refuseAuth(1, QStringLiteral("s1"), true);
        // Taken before the drop so that the later check is relative: one connection for the
        // refused re-authentication plus one for the fresh socket gives two more.
        const int connections = server.count("connection");
        server.closeTransport(QStringLiteral("s1"));
        // The spy still holds the first login, so a size of 2 means exactly one further login.
        QTRY_COMPARE_WITH_TIMEOUT(loggedIn.size(), 2, 20000);
        QCOMPARE(server.count("connection"), connections + 2);
        QCOMPARE(server.count("emit", "unauthenticated"), 1);

        // The manager is a singleton that outlives this function, so its room state is cleared
        // while the local view and server still exist.
        manager->reset();
        context->clearCurrentClass();
    }
};

QTEST_MAIN(TestChannelEntry)
#include "tst_channelentry.moc"
