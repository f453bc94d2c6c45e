// The cloud drive page on its two server lines: loading, the retry that
// alternates the lines, documents picked on the page and upload results.
#include "logcapture.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "business/lessoncoursewaredownloader.h"
#include "model/notificationcenter.h"
#include "documents/web/cloudboxframe.h"
#include "widgets/openfiledialoghookmanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

namespace {

// Fills every LINE placeholder of the fixture page with the given name, so the text a test reads
// back from the page tells which server answered it.
HttpFakeReply drivePage(const QByteArray &line)
{
    HttpFakeReply reply = HttpFakeReply::page(QStringLiteral(LUMORA_TEST_FIXTURES "/cloudbox.html"));
    reply.body.replace("LINE", line);
    return reply;
}

// Runs the script synchronously and hands back its value. The frame must have been given an
// address first: view() is still null before that, as reloadBeforeAnyLoadStops shows.
QVariant js(CloudBoxFrame &frame, const QString &script)
{
    return frame.view()->page()->mainFrame()->evaluateJavaScript(script);
}

// Gives an empty string while the page has no such element, which covers a page still loading and
// about:blank, so callers can poll it from the moment load() returns.
QString lineShown(CloudBoxFrame &frame)
{
    return js(frame, QStringLiteral("var e = document.getElementById('line'); e ? e.textContent : ''")).toString();
}

} // namespace

// The host lines, the current user and the notifications live in singletons that outlast a single
// test. So init() puts the line, the main server's reply and the role back before each test
// function and each data row, while both servers and the report fixture serve the whole run.
class TestCloudBox : public QObject
{
    Q_OBJECT

    HttpFake m_main;
    HttpFake m_backup;
    // Built in initTestCase() after both servers have started, because its settings carry their
    // addresses.
    std::unique_ptr<ReportServerFixture> m_fixture;

    // Path and query are the same on every server, so comparing pageUrl() with this shows that a
    // change of line replaced the server part and kept lesson=9.
    QString lessonUrl(HttpFake &line) const { return line.baseUrl() + QStringLiteral("/drive/index.html?lesson=9"); }

    // A failed check in here returns from this helper alone, not from the test that called it.
    // Called from init(), such a failure makes Qt Test skip the test function.
    void setRole(const QString &role)
    {
        const QJsonObject user{{"id", QStringLiteral("u1")},
                               {"type", role},
                               {"name", QStringLiteral("Lee")},
                               {"token", QStringLiteral("t")}};
        ClientContext::instance()->setCurrentUser(QString::fromUtf8(QJsonDocument(user).toJson()));
        QVERIFY(ClientContext::instance()->currentUser());
    }

    // A shown frame with the drive loaded from the main line.
    std::unique_ptr<CloudBoxFrame> loadedFrame()
    {
        auto frame = std::make_unique<CloudBoxFrame>();
        frame->resize(400, 600);
        frame->show();
        frame->load(lessonUrl(m_main));
        QElapsedTimer waited;
        waited.start();
        // A hand-written wait, because the QTRY macros return without a value and cannot be used
        // in a function that returns one. qWait() runs the event loop, without which the page
        // would never load.
        while (lineShown(*frame) != QLatin1String("main") && waited.elapsed() < 15000) {
            QTest::qWait(20);
        }
        // The loop ends on success and on timeout alike, so the page is read once more to tell
        // them apart. Callers get null after a timeout and must check for it.
        return lineShown(*frame) == QLatin1String("main") ? std::move(frame) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_main.start());
        QVERIFY(m_backup.start());
        m_main.setDefaultReply(drivePage("main"));
        m_backup.setDefaultReply(drivePage("backup"));
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("cloudboxUrl"), m_main.baseUrl()},
                        {QStringLiteral("cloudboxUrlbackup"), m_backup.baseUrl()}});
        QVERIFY(m_fixture->isReady());
    }

    void init()
    {
        // Needed because tests here leave the drive on the backup line, and a retry moves to
        // whichever line is not in use.
        HostUrlCenter::instance()->changeLineManually(QStringLiteral("cloudboxUrl"), false);
        m_main.setDefaultReply(drivePage("main"));
        setRole(QStringLiteral("teacher"));
    }

    void cleanupTestCase() { m_fixture.reset(); }

    void reloadBeforeAnyLoadStops()
    {
        LogCapture log;
        CloudBoxFrame frame;
        frame.reload();
        QVERIFY(log.contains(QStringLiteral("CloudBoxFrame::reload-pageurl-is-empty")));
        QVERIFY(!frame.view());
        // With no address to load again, the retry stops before it touches the choice of line.
        QVERIFY(!HostUrlCenter::instance()->isUsingBackup(QStringLiteral("cloudboxUrl")));
    }

    // A failed main line shows the error page; each retry from it moves the
    // drive to the other line, and the line becomes the key's own choice.
    void retriesAlternateTheLines()
    {
        m_main.setDefaultReply(HttpFakeReply::json("{}", 404));
        CloudBoxFrame frame;
        frame.resize(400, 600);
        frame.show();
        frame.load(lessonUrl(m_main));
        QSignalSpy errorPage(frame.adapter(), &WebAdapter::signal_loadFailed);
        // The count is looked at first because wait() reports only a signal that arrives after it
        // is called.
        QVERIFY(errorPage.count() || errorPage.wait(15000));
        QVERIFY(frame.view()->page()->mainFrame()->scrollBarPolicy(Qt::Horizontal) == Qt::ScrollBarAlwaysOff);

        // This retry goes through the error page's own button, which proves the way from its
        // script back to the frame. The second retry below calls reload() directly.
        js(frame, QStringLiteral("document.getElementById('retrybtn').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(lineShown(frame), QStringLiteral("backup"), 15000);
        QCOMPARE(frame.pageUrl(), lessonUrl(m_backup));
        // The new line is kept in the shared host centre and not just in this frame's address.
        QVERIFY(HostUrlCenter::instance()->isUsingBackup(QStringLiteral("cloudboxUrl")));
        QVERIFY(HostUrlCenter::instance()->isPreferredLine(QStringLiteral("cloudboxUrl")));

        // The next retry goes back to the main line, now answering.
        m_main.setDefaultReply(drivePage("main"));
        frame.reload();
        QTRY_COMPARE_WITH_TIMEOUT(lineShown(frame), QStringLiteral("main"), 15000);
        QCOMPARE(frame.pageUrl(), lessonUrl(m_main));
    }

    void aForeignAddressIsReloadedUnchanged()
    {
        HttpFake other;
        QVERIFY(other.start());
        other.setDefaultReply(drivePage("other"));
        CloudBoxFrame frame;
        frame.show();
        frame.load(lessonUrl(other));
        QTRY_COMPARE_WITH_TIMEOUT(lineShown(frame), QStringLiteral("other"), 15000);
        // Forgets the requests of the first load. Otherwise they would satisfy the last check even
        // if reload() fetched nothing.
        other.clearRequests();
        frame.reload();
        // The retry still switches the drive's line, but an address on neither line has no server
        // part to exchange, so the page is fetched again from where it was.
        QVERIFY(HostUrlCenter::instance()->isUsingBackup(QStringLiteral("cloudboxUrl")));
        QCOMPARE(frame.pageUrl(), lessonUrl(other));
        QTRY_VERIFY_WITH_TIMEOUT(!other.requests().isEmpty(), 15000);
    }

    // The page's pick of a document: the drive hides for everyone, only a
    // teacher's pick opens it for the class, with the string backups only.
    void pickingADocument_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("backups");
        // The third argument is JSON text, not a script array. Its last entry, the number 3, is
        // dropped, so two of the three entries arrive. The title holds markup characters to show
        // that it passes through unescaped.
        QTest::newRow("teacher with backups")
            << "teacher"
            << R"(pick("http://d/a.pdf", "A & <b>", '["http://b1/a.pdf", "http://b2/a.pdf", 3]'))"
            << QStringList{"http://b1/a.pdf", "http://b2/a.pdf"};
        QTest::newRow("teacher, no backups") << "teacher"
                                             << R"(pick("http://d/a.pdf", "A & <b>"))" << QStringList();
        // Valid JSON that is an object and not an array counts as no backups, and the document
        // still opens.
        QTest::newRow("teacher, not an array") << "teacher"
                                               << R"(pick("http://d/a.pdf", "A & <b>", '{"a":"x"}'))" << QStringList();
        QTest::newRow("student") << "student"
                                 << R"(pick("http://d/a.pdf", "A & <b>", '["x"]'))" << QStringList();
    }

    void pickingADocument()
    {
        QFETCH(QString, role);
        QFETCH(QString, script);
        QFETCH(QStringList, backups);
        auto frame = loadedFrame();
        QVERIFY(frame);
        // Set after the page was loaded under the teacher role from init(), so the student row
        // shows that the role is read at the moment of the pick.
        setRole(role);
        QSignalSpy hide(frame.get(), &CloudBoxFrame::signal_cloudboxShouldHide);
        QSignalSpy opened(NotificationCenter::instance(), &NotificationCenter::signal_openOnlineDoc);
        js(*frame, script);
        // No wait is needed: the script runs synchronously and the signals are emitted before it
        // returns.
        QCOMPARE(hide.count(), 1);
        if (role == QLatin1String("teacher")) {
            QCOMPARE(opened.count(), 1);
            QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("http://d/a.pdf"));
            QCOMPARE(opened.at(0).at(1).toString(), QStringLiteral("A & <b>"));
            QCOMPARE(opened.at(0).at(2).toStringList(), backups);
        } else {
            QCOMPARE(opened.count(), 0);
        }
        // The page's own close request hides the drive as well, which makes the second hide
        // signal.
        js(*frame, QStringLiteral("close()"));
        QCOMPARE(hide.count(), 2);
    }

    void uploadResults_data()
    {
        // The status column is pasted into the script as it stands, so a row chooses its script
        // type: a quoted "1" is text and reads as 1, a bare 2 is a number, and null reads as 0.
        // The type follows the last suffix whatever its case: Notes.PDF gives 2, plan.Wps gives
        // 12, and a.pdf.zip gives 5 because its suffix is zip.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("statusRead");
        QTest::newRow("capital PDF, numeric text") << "Notes.PDF"
                                                   << "\"1\"" << 2 << 1;
        QTest::newRow("docx") << "essay.docx"
                              << "0" << 12 << 0;
        QTest::newRow("wps") << "plan.Wps"
                             << "2" << 12 << 2;
        QTest::newRow("other") << "photo.png"
                               << "1" << 5 << 1;
        QTest::newRow("pdf inside the name") << "a.pdf.zip"
                                             << "null" << 5 << 0;
    }

    // Each upload result reaches the report server with its document type and
    // the class with the after-upload notice the file-dialog hook listens to.
    void uploadResults()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(int, type);
        QFETCH(int, statusRead);
        auto frame = loadedFrame();
        QVERIFY(frame);
        // Clears out what was reported before this upload, so that an earlier row's report is not
        // taken for this one.
        m_fixture->takeRequests();
        QSignalSpy selecting(frame.get(), &CloudBoxFrame::signal_beforeUploadFileSelecting);
        QSignalSpy before(NotificationCenter::instance(), &NotificationCenter::signal_beforeUploadFile);
        QSignalSpy after(NotificationCenter::instance(), &NotificationCenter::signal_afterUploadFile);
        // Both values go in with one arg() call, which fills the markers in a single pass, so a
        // percent sign in the name could not be mistaken for the second marker.
        js(*frame, QStringLiteral(R"(upload("g-7", {"docid": "d9", "docurl": "http://d/x", "docname": "%1",
                                       "errormsg": "", "docGUID": "g-7", "status": %2}))")
                       .arg(name, status));
        QCOMPARE(selecting.count(), 1);
        QCOMPARE(before.count(), 1);
        QCOMPARE(before.at(0).at(0).toString(), QStringLiteral("g-7"));
        QCOMPARE(after.count(), 1);
        QCOMPARE(after.at(0).at(0).toInt(), statusRead);
        QCOMPARE(after.at(0).at(1).toString(), name);
        QCOMPARE(after.at(0).at(2).toString(), QStringLiteral("http://d/x"));
        QCOMPARE(after.at(0).at(3).toString(), QStringLiteral("g-7"));
        // The notices above come synchronously, but the report travels over HTTP and has to arrive
        // before it can be read.
        QVERIFY(m_fixture->settle());
        const QList<HttpFakeRequest> reports = m_fixture->requestsWithOpt(QStringLiteral("upload_doc_ret"));
        QVERIFY(!reports.isEmpty());
        const HttpFakeRequest &report = reports.last();
        QCOMPARE(queryValue(report, QStringLiteral("doctype")), QString::number(type));
        QCOMPARE(queryValue(report, QStringLiteral("docname")), name);
        QCOMPARE(queryValue(report, QStringLiteral("docid")), QStringLiteral("d9"));
        QCOMPARE(queryValue(report, QStringLiteral("status")), QString::number(statusRead));
    }

    // A video the teacher picked in the file dialog and uploaded through the
    // drive page is linked to its uploaded address, so that the players can
    // play the local file.
    void anUploadedVideoIsLinkedToThePickedFile()
    {
        // Started as the teacher's board starts it in a large class.
        QVERIFY(OpenFileDialogHookManager::instance()->isActive());
        auto frame = loadedFrame();
        QVERIFY(frame);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lesson film.mp4"));
        QFile picked(path);
        // The dialog accepts only an existing file. An empty one will do, since the link checked
        // below holds the path and not the content.
        QVERIFY(picked.open(QIODevice::WriteOnly));
        picked.close();
        // getOpenFileName() blocks in an event loop of its own, so the code that operates the
        // dialog is queued beforehand and runs inside that loop.
        QTimer::singleShot(0, [path] {
            QFileDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())));
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog. The cast makes it
            // callable, and being virtual it still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept(); // as the Open button
        });
        QCOMPARE(QFileDialog::getOpenFileName(nullptr, QString(), dir.path()), path);

        const QString url = QStringLiteral("http://d/lesson%20film.mp4");
        // The address contains %20, which arg() would take for a place marker if it were called
        // again on the result. Keep this to one call, or pass all values together.
        js(*frame, QStringLiteral(R"(upload("g-v", {"docid": "d10", "docurl": "%1", "docname": "lesson film.mp4",
                                       "errormsg": "", "docGUID": "g-v", "status": 0}))")
                       .arg(url));
        QString folder;
        LessonCoursewareDownloader::ensureMediaFolder(folder);
        // The link is an ordinary file, named from the media folder and the uploaded address,
        // whose whole content is the picked file's absolute path in UTF-8.
        QFile link(LessonCoursewareDownloader::linkFilePath(folder, url));
        QVERIFY(link.open(QIODevice::ReadOnly));
        QCOMPARE(link.readAll(), QFileInfo(path).absoluteFilePath().toUtf8());
    }

    void expandedFlagAndUnload()
    {
        auto frame = loadedFrame();
        QVERIFY(frame);
        QVERIFY(!js(*frame, QStringLiteral("webAdapter.cloudboxExpanded()")).toBool());
        frame->setCloudboxExpanded(true);
        // The page asks through a call, so it sees the new value at once without being reloaded.
        QVERIFY(js(*frame, QStringLiteral("webAdapter.cloudboxExpanded()")).toBool());
        frame->unload();
        // Unloading keeps the view and sends it to a blank page, which is why the view can still
        // be used here and the line reads as empty.
        QTRY_COMPARE_WITH_TIMEOUT(frame->view()->url().toString(), QStringLiteral("about:blank"), 15000);
        QCOMPARE(lineShown(*frame), QString());
    }
};

QTEST_MAIN(TestCloudBox)
#include "tst_cloudbox.moc"
