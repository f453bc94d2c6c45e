/*
 * Checks both directions of the proxy's traffic with the gateway, and the configuration text it
 * builds. For outgoing commands a WindowEndpoint titled RBMainWindow stands in for the gateway and
 * the tests read the copy data it receives; for incoming answers they emit native messages on the
 * NotificationCenter and watch the proxy's signals. The configuration tests call the static
 * buildConfig and parse its result. The proxy is one per process and outlives each function, so
 * the order of the functions matters.
 */
#include "clientcontextscope.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "recording/relaybayproxy.h"

#include "platform/os/windowbus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestRelaybayProxy : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay the first function: Qt Test runs the slots in declaration order, and once any
    // other has called initialize() the proxy exists and the first check fails.
    void noProxyBeforeInitialize()
    {
        QVERIFY(!RelaybayProxy::instance());
        RelaybayProxy::initialize();
        QVERIFY(RelaybayProxy::instance());
        RelaybayProxy *first = RelaybayProxy::instance();
        // A repeated call must keep the existing object, since the later functions each call
        // initialize() again.
        RelaybayProxy::initialize();
        QCOMPARE(RelaybayProxy::instance(), first);
    }

    void exitCommandReachesTheGatewayWindow()
    {
        RelaybayProxy::initialize();
        QThread thread;
        thread.start();
        // The gateway's window lives on a thread of its own: delivering copy
        // data waits until the receiving window has handled it.
        auto *endpoint = new platform::os::WindowEndpoint(QString(), QStringLiteral("RBMainWindow"));
        QVERIFY(endpoint->isListening());
        endpoint->moveToThread(&thread);
        // Recorded on this thread: the window handles the data on its own.
        QList<QPair<quintptr, QByteArray>> copied;
        // With this object as context and a queued connection, the lambda runs in the test
        // thread's event loop, so the list is touched by one thread and needs no lock.
        connect(
            endpoint, &platform::os::WindowEndpoint::signal_copyData, this,
            [&copied](quintptr, quintptr dwData, const QByteArray &data) { copied.append({dwData, data}); },
            Qt::QueuedConnection);

        RelaybayProxy::instance()->sendCommand(2000, QByteArray("eixt"));

        // The retrying compare also runs the event loop, without which the queued lambda would
        // never fill the list.
        QTRY_COMPARE(copied.count(), 1);
        QCOMPARE(copied.first().first, quintptr(2000));
        // Four letters were sent and five bytes arrive: the proxy appends a terminating zero, and
        // the explicit length keeps it in the comparison.
        QCOMPARE(copied.first().second, QByteArray("eixt\0", 5));
        // The endpoint is deleted on the thread it lives on, and the blocking call finishes that
        // before quit() ends the loop that has to run it.
        QMetaObject::invokeMethod(
            endpoint, [endpoint] { delete endpoint; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void exitCommandWithoutGatewayIsDropped()
    {
        RelaybayProxy::initialize();
        // Returns at once: the exit command neither starts nor waits for the gateway.
        RelaybayProxy::instance()->sendCommand(2000, QByteArray("eixt"));
        // Relies on the previous function having deleted its endpoint, which carried the same
        // title.
        QVERIFY(!platform::os::findWindow(QString(), QStringLiteral("RBMainWindow")));
    }


private slots:
    void configParsesBackExactly_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("https://biz.example/api");
        QTest::newRow("quote") << QStringLiteral("a\"b");
        QTest::newRow("single quote") << QStringLiteral("a'b");
        // The trailing backslash would escape the closing quote of the JSON string if it were
        // written unescaped.
        QTest::newRow("backslash") << QStringLiteral("a\\b\\");
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb");
        QTest::newRow("U+2028") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b");
    }

    // The start argument's single-quote form turns back, as the gateway
    // reads it, into the very values; plain values keep their text.
    void configParsesBackExactly()
    {
        QFETCH(QString, value);
        ClientContextScope scope;
        QVERIFY(scope.isReady());
        ClientContext::instance()->setConfigParam(QStringLiteral("businessServerUrl"), value);
        ClientContext::instance()->setConfigParam(QStringLiteral("relaybayAppId"), value);
        ClientContext::instance()->setConfigParam(QStringLiteral("recordscriptuplodurl"), QString());
        const QString config = RelaybayProxy::buildConfig();
        QString argument = config;
        argument.replace(QLatin1Char('"'), QLatin1Char('\''));
        // Turns every single quote into a double one, including any that stood in a value. A raw
        // a'b would become a"b and end the string early, so buildConfig must write the apostrophe
        // in an escaped form.
        argument.replace(QLatin1Char('\''), QLatin1Char('"'));
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(argument.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(QStringLiteral("serverUrl")).toString(), value);
        QCOMPARE(object.value(QStringLiteral("appId")).toString(), value);
        QCOMPARE(object.value(QStringLiteral("srcWnd")).toString(), QStringLiteral("HuxWindow"));
        QCOMPARE(object.value(QStringLiteral("httpupload")).toString(), QStringLiteral("0"));
        // Parsing ignores spacing and member order, so the start and end are also compared as
        // plain text.
        QVERIFY(config.startsWith(QLatin1String("{\"serverUrl\": \"")));
        QVERIFY(config.endsWith(QLatin1String(", \"httpBucket\": \"1\", \"uid\": \"\", \"lid\": \"\", "
                                              "\"httpupload\": \"0\"}")));
        if (QTest::currentDataTag() == QLatin1String("plain")) {
            // Slashes must stay as they are; an escaped form such as \/ would parse to the same
            // value and pass the checks above.
            QVERIFY(config.contains(QLatin1String("\"serverUrl\": \"https://biz.example/api\", ")));
        }
    }

    // The log shows the configuration without the application key.
    void noKeyInTheLog()
    {
        // Capturing starts before buildConfig, because the line looked for is logged during that
        // call.
        LogCapture log;
        const QString config = RelaybayProxy::buildConfig();
        const QString key = QJsonDocument::fromJson(config.toUtf8()).object().value(QStringLiteral("appKey")).toString();
        // Proves that a key was really read from the configuration; otherwise the search below
        // would be looking for the wrong text.
        QCOMPARE(key.size(), 23);
        QVERIFY(log.contains(QStringLiteral("oss_config:")));
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(key));
    }

    // The gateway's answers 2001 and 2002 become their signals; others go
    // unheard.
    void answersBecomeSignals()
    {
        RelaybayProxy::initialize();
        RelaybayProxy *proxy = RelaybayProxy::instance();
        QSignalSpy done(proxy, &RelaybayProxy::signal_commandDone);
        QSignalSpy note(proxy, &RelaybayProxy::signal_note_commandDone);
        NotificationCenter *hub = NotificationCenter::instance();
        emit hub->signal_nativeMessage(platform::os::NativeMessage::copyData(2001, 14, QByteArray("ok\0", 3)));
        emit hub->signal_nativeMessage(platform::os::NativeMessage::copyData(2002, 0, QByteArray("no")));
        emit hub->signal_nativeMessage(platform::os::NativeMessage::copyData(2004, 1, QByteArray("x")));
        // No event loop runs between the emits and these counts, so the proxy has to pass an
        // answer on within the hub's own emit.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toInt(), 14);
        QCOMPARE(done.first().at(1).toByteArray(), QByteArray("ok\0", 3));
        QCOMPARE(note.count(), 1);
        QCOMPARE(note.first().at(0).toByteArray(), QByteArray("no"));
        // The number sent with 2002 arrives as a bool, here 0 as false, whereas 2001 hands its
        // number on as an int, 14 above.
        QCOMPARE(note.first().at(1).toBool(), false);
    }

    // A command that finds no gateway is tried again every second and
    // reaches a gateway whose window shows late, once.
    void commandReachesALateGateway()
    {
        ClientContextScope scope; // the program folder holds no gateway
        QVERIFY(scope.isReady());
        RelaybayProxy::initialize();
        RelaybayProxy::instance()->asyncSendCommand(14, QByteArray("folder,name"));
        QThread thread;
        thread.start();
        std::unique_ptr<platform::os::WindowEndpoint> endpoint;
        // At one try a second, 2.5 seconds let the first attempt and about two retries miss before
        // the window exists.
        QTest::qWait(2500); // the gateway's window shows late on purpose
        endpoint = std::make_unique<platform::os::WindowEndpoint>(QString(), QStringLiteral("RBMainWindow"));
        QSignalSpy copied(endpoint.get(), &platform::os::WindowEndpoint::signal_copyData);
        QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 1, 20000);
        QCOMPARE(copied.first().at(1).toULongLong(), 14ull);
        // Eleven characters plus the appended zero make twelve bytes.
        QCOMPARE(copied.first().at(2).toByteArray(), QByteArray("folder,name\0", 12));
        QTest::qWait(1500); // a second delivery would show within the retry period
        QCOMPARE(copied.count(), 1);
        thread.quit();
        thread.wait();
    }
};

QTEST_GUILESS_MAIN(TestRelaybayProxy)
#include "tst_relaybayproxy.moc"
