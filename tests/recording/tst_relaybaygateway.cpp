// The gateway stand-in "Relaybay" driven through the client's proxy: the
// client's window "HuxWindow" lives in this process and hands the bus's copy
// data to the hub as the video layer window does; the storage is an HTTP
// fake. What the storage receives and what the proxy signals.
#include "httpfake.h"

#include "foundation/fileutils.h"
#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "recording/relaybayproxy.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A ceiling for each wait, not a delay: the waits return as soon as their condition holds, so only
// a failing test takes the full 20 seconds.
constexpr int waitMs = 20000;

} // namespace

// A command goes from the proxy over the window bus to a gateway process, which puts the file into
// m_storage. The answer comes back as copy data to m_clientWindow, is passed to the hub, and
// leaves the proxy as signal_BlackboardwritingCommandDone. The storage, the window and the proxy
// serve the whole run, while a test that needs a gateway starts and stops its own, so that none is
// left to take the next test's commands.
class TestRelaybayGateway : public QObject
{
    Q_OBJECT

private:
    HttpFake m_storage;
    std::unique_ptr<platform::os::WindowEndpoint> m_clientWindow;
    QTemporaryDir m_dir;

    // The stand-in with the storage address in the configuration form the
    // client's start uses (double quotes turned into single ones).
    bool startGateway(QProcess &gateway, const QString &answer)
    {
        const QString config = QStringLiteral("{'srcWnd': 'HuxWindow', 'httpUploadUrl': '%1/store', 'httpupload': '1'}")
                                   .arg(m_storage.baseUrl());
        gateway.setProcessChannelMode(QProcess::ForwardedChannels);
        gateway.start(QStringLiteral(RELAYBAY), {QStringLiteral("hux"), QStringLiteral("--config=") + config,
                                                 QStringLiteral("--answer=") + answer});
        if (!gateway.waitForStarted(waitMs)) {
            return false;
        }
        // A started process is not enough: a command sent before the gateway's window can be found
        // would make the proxy start a program itself.
        return QTest::qWaitFor(
            [] { return platform::os::findWindow(QString(), RelaybayProxy::gatewayWindowTitle()) != 0; }, waitMs);
    }

    void stopGateway(QProcess &gateway)
    {
        RelaybayProxy::instance()->asyncSendCommand(2000, QByteArrayLiteral("eixt"));
        if (!gateway.waitForFinished(waitMs)) {
            gateway.kill();
            // Waits for the killed process too, so that the caller's QProcess is not destroyed
            // while its program still runs.
            gateway.waitForFinished();
        }
    }

    // A folder to upload holding one PDF file.
    QString uploadFolder(const QByteArray &content)
    {
        // Each call uses the same folder and file name. Opening with WriteOnly empties an existing
        // file, so the folder keeps holding one PDF with the latest content.
        const QString folder = m_dir.filePath(QStringLiteral("upload"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/Algebra-Notes-doc1.pdf"));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        // The QFile closes as the function returns, so the content is written out before the
        // caller sends the path.
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_storage.start());
        m_storage.setReply(QStringLiteral("PUT"), QStringLiteral("/store/Notes_doc1.pdf"), HttpFakeReply::json("{}"));
        m_clientWindow = std::make_unique<platform::os::WindowEndpoint>(QString(), QStringLiteral("HuxWindow"));
        QVERIFY(m_clientWindow->isListening());
        // Stands in for the video layer window. The value named sender carries the answer kind,
        // such as 2003, and dwData the success flag, where 0 means failure.
        connect(m_clientWindow.get(), &platform::os::WindowEndpoint::signal_copyData, this,
                [](quint64 sender, quint64 dwData, const QByteArray &data) {
                    emit NotificationCenter::instance()->signal_nativeMessage(
                        platform::os::NativeMessage::copyData(sender, dwData, data));
                });
        RelaybayProxy::initialize();
    }

    // Tests count requests from zero. With an earlier upload still listed, noAnswer() would stop
    // waiting before its own upload had arrived.
    void cleanup() { m_storage.clearRequests(); }

    // The command text is the folder, a comma and the target name. The stored name comes from the
    // part after the comma: Algebra-Notes-doc1.pdf on disk arrives as /store/Notes_doc1.pdf.
    void uploadAnswersWithTheNameAndAddress()
    {
        QProcess gateway;
        QVERIFY(startGateway(gateway, QStringLiteral("ok")));
        // The spy must exist before the command is sent, as it records only signals emitted after
        // its construction.
        QSignalSpy done(RelaybayProxy::instance(), &RelaybayProxy::signal_BlackboardwritingCommandDone);
        const QByteArray pdf("%PDF-1.4 the saved pages");
        RelaybayProxy::instance()->asyncSendCommand(14, (uploadFolder(pdf) + QStringLiteral(",Notes_doc1")).toUtf8());

        QVERIFY(done.wait(waitMs));
        QVERIFY(m_storage.requestCount() >= 1);
        const HttpFakeRequest put = m_storage.request(0);
        QCOMPARE(put.method, QStringLiteral("PUT"));
        QCOMPARE(put.path, QStringLiteral("/store/Notes_doc1.pdf"));
        QCOMPARE(put.body, pdf);
        QByteArray answer = done.first().at(0).toByteArray();
        // The answer's bytes come as the gateway sent them, zero byte included.
        QVERIFY(answer.endsWith('\0'));
        answer.chop(1);
        QCOMPARE(answer, QByteArray("Notes_doc1.pdf," + m_storage.baseUrl().toUtf8() + "/store/Notes_doc1.pdf"));
        QCOMPARE(done.first().at(1).toBool(), true);
        stopGateway(gateway);
        QCOMPARE(gateway.exitCode(), 0);
    }

    // The success flag and the answer's text vary independently: "nocomma" reports success with a
    // text that has no comma.
    void settableAnswers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("comma");
        QTest::newRow("failure") << QStringLiteral("fail") << false << true;
        QTest::newRow("no comma") << QStringLiteral("nocomma") << true << false;
    }

    void settableAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(bool, success);
        QFETCH(bool, comma);
        QProcess gateway;
        QVERIFY(startGateway(gateway, mode));
        QSignalSpy done(RelaybayProxy::instance(), &RelaybayProxy::signal_BlackboardwritingCommandDone);
        RelaybayProxy::instance()->asyncSendCommand(14, (uploadFolder("%PDF") + QStringLiteral(",Notes_doc1")).toUtf8());
        QVERIFY(done.wait(waitMs));
        QCOMPARE(done.first().at(1).toBool(), success);
        QCOMPARE(done.first().at(0).toByteArray().contains(','), comma);
        stopGateway(gateway);
    }

    void noAnswer()
    {
        QProcess gateway;
        QVERIFY(startGateway(gateway, QStringLiteral("none")));
        QSignalSpy done(RelaybayProxy::instance(), &RelaybayProxy::signal_BlackboardwritingCommandDone);
        RelaybayProxy::instance()->asyncSendCommand(14, (uploadFolder("%PDF") + QStringLiteral(",Notes_doc1")).toUtf8());
        // The upload proves that the command was carried out; without this wait, a count of zero
        // could just mean that the gateway had not got that far.
        QVERIFY(m_storage.waitForRequests(1, waitMs));
        stopGateway(gateway);
        // The gateway has ended by now, so handling the pending events would bring out an answer
        // it had still sent.
        QCoreApplication::processEvents();
        QCOMPARE(done.count(), 0);
    }

    // Only answer kind 2003 is the blackboard's; other kinds and posted
    // messages are not.
    void otherAnswerKindsAreIgnored()
    {
        QSignalSpy done(RelaybayProxy::instance(), &RelaybayProxy::signal_BlackboardwritingCommandDone);
        NotificationCenter *hub = NotificationCenter::instance();
        emit hub->signal_nativeMessage(platform::os::NativeMessage::copyData(2004, 1, QByteArrayLiteral("a,b")));
        // Carries the same number, 2003, so only the message type tells it from a real answer.
        emit hub->signal_nativeMessage(platform::os::NativeMessage::posted(2003, 1, 0));
        QCOMPARE(done.count(), 0);
        // The counterpart to the two ignored messages: it shows that the spy and the hub do pass
        // on an answer, here with flag 0 read as failure.
        emit hub->signal_nativeMessage(platform::os::NativeMessage::copyData(2003, 0, QByteArrayLiteral("a,b")));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(1).toBool(), false);
    }

    // A command that finds no gateway starts the program beside the client
    // once, although its window shows only after 2.5 s, and reaches it once.
    void lateGatewayStartsOnce()
    {
        const QString folder = m_dir.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(RELAYBAY), folder + QStringLiteral("/Relaybay")));
        QFile(folder + QStringLiteral("/Relaybay")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile control(folder + QStringLiteral("/Relaybay.control"));
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("window-delay 2500\nsilent\n");
        control.close();
        // Must be set before the command, since this is where the proxy looks for the program to
        // start.
        utility::setApplicationDirPathOverride(folder);

        RelaybayProxy::instance()->asyncSendCommand(7, QByteArrayLiteral("seven"));
        QFile journal(folder + QStringLiteral("/relaybay-journal.txt"));
        // Each poll reads through a new QFile, as the gateway writes the journal meanwhile, and
        // the read is skipped until the file exists and has content.
        QTRY_VERIFY_WITH_TIMEOUT(journal.exists() && QFile(journal.fileName()).size() > 0 &&
                                     [&] {
                                         QFile file(journal.fileName());
                                         file.open(QIODevice::ReadOnly);
                                         return file.readAll().contains(" command 7 ");
                                     }(),
                                 waitMs);
        QTest::qWait(1500); // a second start or delivery would show within the retry period
        QVERIFY(journal.open(QIODevice::ReadOnly));
        const QByteArray text = journal.readAll();
        QCOMPARE(text.count(" start "), 1);
        // The journal holds the data in hex, with the zero byte that ends the text: "seven"
        // appears as 736576656e00.
        QCOMPARE(text.count(" command 7 " + QByteArray("seven").append('\0').toHex()), 1);

        RelaybayProxy::instance()->asyncSendCommand(2000, QByteArrayLiteral("eixt"));
        // The proxy started this gateway, so there is no QProcess to wait on; the vanished window
        // shows that it has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::findWindow(QString(), RelaybayProxy::gatewayWindowTitle()), waitMs);
        // Without this reset, later tests in the process would still use the temporary folder as
        // the client's own.
        utility::setApplicationDirPathOverride(QString());
    }
};

// No widgets are needed, but the waits and the proxy's signals need the event loop of the
// QCoreApplication made here.
QTEST_GUILESS_MAIN(TestRelaybayGateway)
#include "tst_relaybaygateway.moc"
