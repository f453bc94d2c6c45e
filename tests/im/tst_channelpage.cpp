// The message channel page as the client ships it: the local copy is written
// from the resources, loads in the hidden view, and its scripts' pure helpers
// answer as the signalling server and the client expect.
#include "clientcontextscope.h"

#include "foundation/fileutils.h"
#include "im/channelpagefiles.h"
#include "im/msgchannelmanager.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

// Loads the shipped control page once into a view that is never shown, then questions its scripts
// from C++ by evaluating JavaScript in the main frame. The page, and with it the global ENTRY
// object, is shared by the test functions, so state set by one script is still there for the next.
// The file handling is checked separately in a temporary folder, without the page.
class TestChannelPage : public QObject
{
    Q_OBJECT

private:
    // Declared before the view, so the context also outlives it if the members are destroyed
    // without cleanupTestCase having reset the view.
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<QWebView> m_view;

    // Runs in the page's global scope and returns the value of the last expression, which is why a
    // script can first assign ENTRY fields and then end with the call under test. It needs the
    // page loaded by initTestCase.
    QVariant js(const QString &script) { return m_view->page()->mainFrame()->evaluateJavaScript(script); }

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        m_view = std::make_unique<QWebView>();
        MsgChannelManager *manager = MsgChannelManager::instance();
        // Holds only because nothing earlier in this process has attached a view to the singleton.
        QVERIFY(!manager->isViewAttached());
        manager->attachView(m_view.get());
        QVERIFY(manager->isViewAttached());
        QVERIFY(manager->communicator(QStringLiteral("OnlineMember")));
        QVERIFY(!manager->communicator(QStringLiteral("Chat")));

        // The spy has to exist before the load starts, or a quick loadFinished could be missed and
        // the wait would time out.
        QSignalSpy loaded(m_view->page()->mainFrame(), &QWebFrame::loadFinished);
        manager->loadLocalPage();
        QVERIFY(loaded.wait(20000));
        // loadFinished is also emitted for a failed load, so its argument is checked as well as
        // its arrival.
        QCOMPARE(loaded.first().first().toBool(), true);
    }

    void cleanupTestCase()
    {
        // Reset comes first, while the view that the manager was given still exists.
        MsgChannelManager::instance()->reset();
        m_view.reset();
    }

    void localPageFilesLastOnlyForTheLoad()
    {
        // The scripts came from the files and the host objects are published.
        QCOMPARE(js(QStringLiteral("typeof io + typeof ENTRY + typeof CONTROL + typeof Base64")).toString(),
                 QStringLiteral("functionobjectobjectfunction"));
        QCOMPARE(js(QStringLiteral("typeof controlObj + typeof onlinemeber")).toString(),
                 QStringLiteral("objectobject"));
        // Polled because the files may be removed a little after loadFinished; only the folder's
        // plain files count, not its subfolders.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(localAssetsPath()).entryList(QDir::Files).isEmpty(), 5000);
    }

    // Follows one set of page files through release, check and deletion. The check tolerates a
    // missing channelutils.js but not a missing socket.io.js, so it does not demand the complete
    // set.
    void pageFilesCheck()
    {
        QTemporaryDir dir;
        QVERIFY(ChannelPageFiles::releaseFiles(dir.path()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("channelutils.js"))));
        QVERIFY(ChannelPageFiles::checkFiles(dir.path()));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("socket.io.js"))));
        QVERIFY(!ChannelPageFiles::checkFiles(dir.path()));
        // Two of the five files are already gone here, so deletion has to clear the other three
        // without being stopped by the gaps.
        ChannelPageFiles::deleteFiles(dir.path());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        // The target folder does not exist, and release reports failure instead of creating it.
        QVERIFY(!ChannelPageFiles::releaseFiles(dir.filePath(QStringLiteral("missing/folder"))));
    }

    // Each row is a script and the text it must yield. Rows that depend on ENTRY fields set them
    // first, because the values left by earlier rows persist in the page. String() turns numbers
    // and booleans into text for the comparison.
    void pureFunctions_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("base64 ascii") << "new Base64().encode('Zoe')"
                                      << "Wm9l";
        // Two bytes fill only three base64 characters, so one padding sign completes the group of
        // four.
        QTest::newRow("base64 padding") << "new Base64().encode('ab')"
                                        << "YWI=";
        // The expected value is Qt's base64 of the UTF-8 bytes, so the page must encode characters
        // as UTF-8 first.
        QTest::newRow("base64 non-ascii") << QString::fromUtf8("new Base64().encode('李雷é')")
                                          << QString::fromLatin1(QString::fromUtf8("李雷é").toUtf8().toBase64());
        QTest::newRow("base64 round trip")
            << QString::fromUtf8("new Base64().decode(new Base64().encode(\"O'Neil (老师), x\"))")
            << QString::fromUtf8("O'Neil (老师), x");
        // The doubled backslash leaves an escape for JavaScript to read, so the decoder receives a
        // real line break after the four characters and must ignore it.
        QTest::newRow("base64 decode skips noise") << "new Base64().decode('Wm9l\\n')"
                                                   << "Zoe";
        // The carriage return is dropped before encoding: the bytes 61 0A 62 give YQpi.
        QTest::newRow("base64 crlf becomes lf") << "new Base64().encode('a\\r\\nb')"
                                                << "YQpi";
        QTest::newRow("role teacher") << "ENTRY.translateRole('teacher')"
                                      << "1";
        QTest::newRow("role parent") << "ENTRY.translateRole('parent')"
                                     << "4";
        // A role that is not a known name passes through unchanged, whereas the reverse
        // translation below gives an empty text for an unknown number.
        QTest::newRow("role unknown kept") << "ENTRY.translateRole('7')"
                                           << "7";
        QTest::newRow("role back student") << "ENTRY.translateRoleBack('2')"
                                           << "student";
        QTest::newRow("role back number") << "ENTRY.translateRoleBack(3)"
                                          << "assistant";
        QTest::newRow("role back unknown") << "ENTRY.translateRoleBack('9')"
                                           << "";
        // Without a room the result is 1, the same as for class mode 3.
        QTest::newRow("class type no room") << "ENTRY.roomInfoObj = null; String(ENTRY.getClassTypeInDb())"
                                            << "1";
        QTest::newRow("class type 1") << "ENTRY.roomInfoObj = {classmode: 1}; String(ENTRY.getClassTypeInDb())"
                                      << "0";
        QTest::newRow("class type 2") << "ENTRY.roomInfoObj = {classmode: 2}; String(ENTRY.getClassTypeInDb())"
                                      << "3";
        QTest::newRow("class type 3") << "ENTRY.roomInfoObj = {classmode: 3}; String(ENTRY.getClassTypeInDb())"
                                      << "1";
        QTest::newRow("class type 4") << "ENTRY.roomInfoObj = {classmode: 4}; String(ENTRY.getClassTypeInDb())"
                                      << "7";
        QTest::newRow("class type 6") << "ENTRY.roomInfoObj = {classmode: 6}; String(ENTRY.getClassTypeInDb())"
                                      << "5";
        // Mode 1000 is kept as it is, unlike the smaller modes above, which are mapped to other
        // numbers.
        QTest::newRow("class type 1000") << "ENTRY.roomInfoObj = {classmode: 1000}; String(ENTRY.getClassTypeInDb())"
                                         << "1000";
        QTest::newRow("large class 1000") << "ENTRY.roomInfoObj = {classmode: 1000}; String(ENTRY.isLargeClass())"
                                          << "true";
        QTest::newRow("small class not large") << "ENTRY.roomInfoObj = {classmode: 4}; String(ENTRY.isLargeClass())"
                                               << "false";
        // One call covers two conversions: the address gains its closing slash and the role name
        // student is stored as 2.
        QTest::newRow("address gains a slash")
            << "ENTRY.setConfigInfo('{\"user\":{\"userid\":\"u\",\"role\":\"student\"},\"address\":\"http://h:1\"}');"
               "ENTRY.getConfigInfo().address + ',' + ENTRY.role"
            << "http://h:1/,2";
        // Only the first three parts, user, role and the given index, are compared; whatever
        // follows them in the key is left open.
        QTest::newRow("message key")
            << "ENTRY.userid = 'u'; ENTRY.role = '2'; ENTRY.getMsgKey(7).split('_').slice(0, 3).join('_')"
            << "u_2_7";
        // The id is client type, version and sixteen digits joined by underscores. On a mismatch
        // the script returns the id itself, so the failure message shows it.
        QTest::newRow("trace id") << "ENTRY.clientType = 'win'; ENTRY.clientVersion = '1.6';"
                                     "/^win_1\\.6_[0-9]{16}$/.test(ENTRY.getTraceId()) ? 'ok' : ENTRY.getTraceId()"
                                  << "ok";
    }

    void pureFunctions()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        QCOMPARE(js(script).toString(), expected);
    }

    // Replaces the page's controlObj with a stub that collects lines, and nothing puts the
    // original back. A test added after this one would log to the stub instead of the client.
    void fineLogsNeedTheLogMode()
    {
        // Type "f" lines reach the client only with a log mode; the others always.
        js(QStringLiteral(
            "window.lines = []; window.controlObj = {onRecordJsLog: function (t, m) { lines.push(t + m); }};"
            "ENTRY.channeltype = 1; ENTRY.logmode = 0; ENTRY.recordLogToFile('f', 'a');"
            "ENTRY.recordLogToFile('i', 'b'); ENTRY.logmode = 2; ENTRY.recordLogToFile('f', 'c');"));
        // Line a is dropped at log mode 0, b passes because its type is i, and c passes once the
        // mode is 2, which leaves ib,fc.
        QCOMPARE(js(QStringLiteral("lines.join(',')")).toString(), QStringLiteral("ib,fc"));
    }
};

QTEST_MAIN(TestChannelPage)
#include "tst_channelpage.moc"
