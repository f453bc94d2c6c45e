// A student's board following a teacher through the real signalling server:
// the teacher is a lumora_member process whose online-doc session and IM
// session send the commands; the student's board runs here on a real
// classroom page, its IM session logged in through the shipped channel page.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "memberprocess.h"
#include "residentmemory.h"
#include "signallingserver.h"
#include "channeltestkit.h"

#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classboard/student/studentclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "im/onlinedocsession.h"
#include "preview/mainwindowpreviewframe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
const QString room = QStringLiteral("L100");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A whole "onlineDoc" envelope as a member would send it, command given as text.
QString envelope(const QString &commandText)
{
    return QStringLiteral("{\"api\":\"onlineDoc\",\"command\":") + commandText +
           QStringLiteral(",\"version\":\"1.0\"}");
}

} // namespace

class TestStudentFollowing : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_server;
    HttpFake m_files;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<QWebView> m_channelView;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<StudentClassBoard> m_board;
    std::unique_ptr<LogCapture> m_log;

    // The onlineDoc commands the teacher received, as objects.
    QList<QJsonObject> teacherReceived(const QString &name)
    {
        QList<QJsonObject> found;
        for (const QJsonArray &args : m_teacher->signalArgs(QStringLiteral("signal_onRecivedOnlineDocCmd"))) {
            const QJsonObject command = QJsonDocument::fromJson(args.at(0).toString().toUtf8()).object();
            if (command.value(QStringLiteral("cmd")).toString() == name)
                found.append(command);
        }
        return found;
    }

    // The teacher sends a marker to the student; once it arrived, all the
    // teacher sent before it has been applied (one channel, in order).
    bool flushed()
    {
        static int marker = 0;
        const QString id = QStringLiteral("marker-%1").arg(++marker);
        QSignalSpy spy(DefaultImSession::instance(), &ImSession::signal_onRecivedOnlineDocCmd);
        if (!m_teacher->run(cmd("raw", {{"text", envelope(QStringLiteral("{\"cmd\":\"marker\",\"docID\":\"") + id +
                                                          QStringLiteral("\"}"))},
                                        {"target", studentId}})))
            return false;
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &args : qAsConst(spy)) {
                    if (args.at(0).toString().contains(id))
                        return true;
                }
                return false;
            },
            waitMs);
    }

    bool openDoc(const QString &id, int type, const QString &url)
    {
        return m_teacher->run(cmd("openDoc", {{"docId", id}, {"docType", type}, {"docUrl", url}, {"docName", id}}));
    }

    bool raw(const QString &commandText)
    {
        return m_teacher->run(cmd("raw", {{"text", envelope(commandText)}, {"target", studentId}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_files.start());
        m_teacher = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_server.url()));

        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        const QJsonObject channel{{"imserverUrl", m_server.url()},
                                  {"imserverUrlbackup", m_server.url()},
                                  {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
        serveChannelConfig(m_scope->configServer(), m_files.baseUrl() + QStringLiteral("/r"), channel);
        ClientContext *context = ClientContext::instance();
        context->setAppId(QStringLiteral("app1"));
        // The teacher's service: a different one would make the board switch.
        context->setStreamService(QStringLiteral("agora"));
        DefaultImSession::create();
        OnlineDocSession::create();
        m_channelView = std::make_unique<QWebView>();
        MsgChannelManager *manager = MsgChannelManager::instance();
        manager->attachView(m_channelView.get());
        manager->setWaits(10000, 75000, 200, 50);
        QSignalSpy loaded(m_channelView->page()->mainFrame(), &QWebFrame::loadFinished);
        manager->loadLocalPage();
        QVERIFY(loaded.wait(20000));

        const QString user = compact({{"id", studentId}, {"name", "Stu"}, {"type", "student"}, {"token", "t"}});
        SignallingAccounts::enrolUser(user);
        context->setCurrentUser(user);
        context->setCurrentClass(compact({{"id", room},
                                          {"category", "1vsN"},
                                          {"status", 1}, // ongoing: the server's code is one below
                                          {"title", "Maths"},
                                          {"teacherId", teacherId},
                                          {"teacher_name", "Teacher"}}));
        QVERIFY(context->currentClass());
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_board = qobject_cast<StudentClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));

        QSignalSpy loggedIn(manager, &MsgChannelManager::streamLogInSuccess);
        manager->enterRoom();
        QVERIFY(loggedIn.wait(20000));
        // The opened session joins the board to its class, which logs the
        // channel in once more; the IM join follows that login.
        ImSession *im = DefaultImSession::instance();
        im->open(QString());
        QVERIFY(im->join(studentId, QStringLiteral("Stu"), QStringLiteral("student"), QStringLiteral("app1"), room));
        im->startSession();
        im->enableSend(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->isClassBoardReady(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn.count() >= 2, waitMs);
        im->rejoin(QString());

        QVERIFY(m_teacher->run(cmd("login", {{"user", teacherId},
                                             {"type", "teacher"},
                                             {"name", "Teacher"},
                                             {"klass", room},
                                             {"category", "1vsN"},
                                             {"teacher", teacherId},
                                             {"service", "agora"},
                                             {"presence", true}})));
        QVERIFY(m_teacher->run(cmd("join", {{"actorId", teacherId},
                                            {"actorName", "Teacher"},
                                            {"actorType", "teacher"},
                                            {"appId", "app1"},
                                            {"roomId", room}})));
        QVERIFY(m_teacher->run(cmd("start")));
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
        QTRY_COMPARE_WITH_TIMEOUT(m_board->teacherId(), teacherId, waitMs);
    }

    void init()
    {
        m_log = std::make_unique<LogCapture>();
        m_teacher->clearSignals();
    }

    void cleanupTestCase()
    {
        m_teacher.reset();
        m_page.reset();
        MsgChannelManager::instance()->attachView(nullptr);
        m_channelView.reset();
        m_scope.reset();
    }

    // Opening: once per id, and the teacher is asked for the state of each.
    void documentsOpenOnceAndAskForTheirState()
    {
        QVERIFY(openDoc(QStringLiteral("wb1"), 4, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->document(QStringLiteral("wb1")), waitMs);
        SlideAdapter *whiteboard = m_board->document(QStringLiteral("wb1"));
        QCOMPARE(m_board->attachedAdapter(), whiteboard);
        QVERIFY(openDoc(QStringLiteral("wb1"), 4, QString()));
        QVERIFY(flushed());
        QCOMPARE(m_board->document(QStringLiteral("wb1")), whiteboard);
        QCOMPARE(m_log->countContaining(QStringLiteral("StudentClassBoard::createDoc(docID:wb1")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(teacherReceived(QStringLiteral("requestDocSync")).size(), 2, waitMs);
        const QJsonObject sync = teacherReceived(QStringLiteral("requestDocSync")).constFirst();
        QCOMPARE(sync.value("docID").toString(), QStringLiteral("wb1"));
        QCOMPARE(sync.value("from").toString(), studentId);

    }

    // Paging: an unknown id changes nothing, not even the whiteboard's page.
    void pagingFollowsOnlyKnownDocuments()
    {
        WhiteBoardPanel *panel = m_board->whiteBoardPanel();
        QVERIFY(panel);
        QVERIFY(m_board->document(QStringLiteral("wb1")));
        QVERIFY(m_teacher->run(cmd("docSession", {{"kind", "gotoDocPage"}, {"docID", "wb1"}, {"pageIndex", 2},
                                                  {"stepIndex", 0}})));
        QVERIFY(flushed());
        const QString shownDoc = panel->currentDocId();
        const int shownPage = panel->currentPage();
        QVERIFY(m_teacher->run(cmd("docSession", {{"kind", "gotoDocPage"}, {"docID", "never-opened"},
                                                  {"pageIndex", 5}, {"stepIndex", 0}})));
        QVERIFY(flushed());
        QCOMPARE(panel->currentDocId(), shownDoc);
        QCOMPARE(panel->currentPage(), shownPage);
        QVERIFY(!m_board->document(QStringLiteral("never-opened")));
        QVERIFY(!m_board->documentIds().contains(QStringLiteral("never-opened")));
    }

    // Commands a member could send to break the board: each is dropped and
    // logged once, and the board goes on following.
    void hostileCommandsLeaveTheBoardAlive_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("logged");
        QTest::newRow("geometry cw 0")
            << "{\"cmd\":\"updateDocGeometry\",\"docID\":\"wb1\",\"fullScreen\":0,\"x\":1,\"y\":1,\"w\":1,\"h\":1,\"cw\":0,\"fixed\":0}"
            << "StudentClassBoard::updateDocGeometry: dropped";
        QTest::newRow("geometry cw negative")
            << "{\"cmd\":\"updateDocGeometry\",\"docID\":\"wb1\",\"fullScreen\":0,\"x\":1,\"y\":1,\"w\":1,\"h\":1,\"cw\":-3,\"fixed\":0}"
            << "StudentClassBoard::updateDocGeometry: dropped";
        // Scaled by the board's width over a container width of 1, beyond
        // any int: bounded before becoming the window's geometry.
        QTest::newRow("geometry cw 1 near 2^31")
            << "{\"cmd\":\"updateDocGeometry\",\"docID\":\"wb1\",\"fullScreen\":0,\"x\":2147483000,\"y\":-2147483000,"
               "\"w\":2147483647,\"h\":2147483647,\"cw\":1,\"fixed\":0}"
            << "StudentClassBoard::updateDocGeometry: bounded";
        QTest::newRow("float cw 0")
            << "{\"cmd\":\"floatPreviewGeometryChanged\",\"actor\":\"t1\",\"st\":3,\"x\":1,\"y\":1,\"w\":10,\"h\":1,\"cw\":0,\"ch\":10}"
            << "StudentClassBoard::floatPreviewGeometryChanged: dropped";
        QTest::newRow("float ch 0")
            << "{\"cmd\":\"floatPreviewGeometryChanged\",\"actor\":\"t1\",\"st\":3,\"x\":1,\"y\":1,\"w\":10,\"h\":1,\"cw\":10,\"ch\":0}"
            << "StudentClassBoard::floatPreviewGeometryChanged: dropped";
        QTest::newRow("pointer w 0")
            << "{\"cmd\":\"mouseEvent\",\"type\":1,\"x\":3,\"y\":3,\"w\":0,\"h\":10,\"name\":\"T\",\"uid\":\"t1\"}"
            << "StudentClassBoard::onLineDocumentMouseEvent: dropped";
        QTest::newRow("file address")
            << "{\"cmd\":\"openDoc\",\"docID\":\"evil1\",\"docType\":5,\"docUrl\":\"file:///etc/passwd\",\"docName\":\"x\",\"backupUrls\":[]}"
            << "StudentClassBoard::createDoc: refused";
        QTest::newRow("javascript address")
            << "{\"cmd\":\"openDoc\",\"docID\":\"evil2\",\"docType\":6,\"docUrl\":\"javascript:alert(1)\",\"docName\":\"x\",\"backupUrls\":[]}"
            << "StudentClassBoard::createDoc: refused";
        QTest::newRow("qrc address")
            << "{\"cmd\":\"openDoc\",\"docID\":\"evil3\",\"docType\":9,\"docUrl\":\"qrc:/x.html\",\"docName\":\"x\",\"backupUrls\":[]}"
            << "StudentClassBoard::createDoc: refused";
        QTest::newRow("not json") << "\"{not json\"" << "StudentClassBoard::onRecivedOnlineDocCmd";
    }

    void hostileCommandsLeaveTheBoardAlive()
    {
        QFETCH(QString, command);
        QFETCH(QString, logged);
        const QStringList before = m_board->documentIds();
        QVERIFY(raw(command));
        QVERIFY(flushed());
        QTRY_COMPARE(m_log->countContaining(logged) >= 1, true);
        QCOMPARE(m_log->countContaining(QStringLiteral("dropped")) + m_log->countContaining(QStringLiteral("refused")) <= 1,
                 true);
        QCOMPARE(m_board->documentIds().size(), before.size());
    }

    // An id with U+2028 and quotes is only an id: opened, paged, removed.
    void idsWithLineSeparatorsAreOnlyIds()
    {
        const QString id = QStringLiteral("doc\u2028\"x'\\");
        QVERIFY(openDoc(id, 4, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->document(id), waitMs);
        QVERIFY(m_teacher->run(cmd("removeDoc", {{"docId", id}})));
        QVERIFY(flushed());
        QVERIFY(!m_board->document(id));
    }

    // The student's click goes to the room and is replayed here as the
    // student's own.
    void pointerIsSharedAndReplayedLocally()
    {
        // A second open of a known id attaches it again.
        QVERIFY(openDoc(QStringLiteral("wb1"), 4, QString()));
        QVERIFY(flushed());
        SlideAdapter *attached = m_board->attachedAdapter();
        QCOMPARE(attached, m_board->document(QStringLiteral("wb1")));
        QVERIFY(attached);
        emit attached->signal_mouseClickedEvent(1, QPoint(30, 40), QSize(640, 480));
        QTRY_COMPARE_WITH_TIMEOUT(teacherReceived(QStringLiteral("mouseEvent")).size(), 1, waitMs);
        const QJsonObject pointer = teacherReceived(QStringLiteral("mouseEvent")).constFirst();
        QCOMPARE(pointer.value("uid").toString(), studentId);
        QCOMPARE(pointer.value("x").toInt(), 30);
        QCOMPARE(pointer.value("w").toInt(), 640);
        QVERIFY(!m_board->isReplayingMouse());
    }

    // Audio and video open in windows of their own: a second video hides the
    // first while the audio window stays; the audio player's fixed size
    // follows only the position of the teacher's geometry.
    void audioAndVideoWindows()
    {
        // Local files: an http address would reach the Qt player's GStreamer
        // pipeline through WebKit's source element, which waits on this thread.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const char *name : {"a1.mp3", "v1.mp4", "v2.mp4"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not really media");
        }
        const QString media = QUrl::fromLocalFile(folder.path()).toString() + QLatin1Char('/');
        QVERIFY(openDoc(QStringLiteral("a1"), 8, media + QStringLiteral("a1.mp3")));
        QVERIFY(openDoc(QStringLiteral("v1"), 7, media + QStringLiteral("v1.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->document(QStringLiteral("v1")) && m_board->document(QStringLiteral("v1"))->view() &&
                                     m_board->document(QStringLiteral("v1"))->view()->isVisible(),
                                 waitMs);
        QWidget *audio = m_board->document(QStringLiteral("a1"))->view();
        QWidget *first = m_board->document(QStringLiteral("v1"))->view();
        QVERIFY(audio && audio->isVisible());
        // Neither takes the slide frame from the whiteboard.
        QCOMPARE(m_board->attachedAdapter(), m_board->document(QStringLiteral("wb1")));
        QVERIFY(openDoc(QStringLiteral("v2"), 7, media + QStringLiteral("v2.mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->document(QStringLiteral("v2")) && m_board->document(QStringLiteral("v2"))->view() &&
                                     m_board->document(QStringLiteral("v2"))->view()->isVisible(),
                                 waitMs);
        QVERIFY(!first->isVisible());
        QVERIFY(audio->isVisible());

        const int cw = m_board->sliderFrame()->width() / 2;
        QVERIFY(m_teacher->run(cmd("docSession", {{"kind", "updateDocGeometry"}, {"docID", "a1"}, {"fullScreen", 0},
                                                  {"x", 40}, {"y", 30}, {"w", 999}, {"h", 999}, {"cw", cw},
                                                  {"fixed", 1}})));
        QVERIFY(flushed());
        const double ratio = double(m_board->sliderFrame()->width()) / cw;
        const QPoint origin = m_board->sliderFrame()->mapToGlobal(QPoint(0, 0));
        QCOMPARE(audio->pos(), origin + QPoint(int(40 * ratio), int(30 * ratio)));
        // The size is the teacher's own, unscaled.
        QCOMPARE(audio->size(), QSize(999, 999));
        for (const char *id : {"a1", "v1", "v2"})
            QVERIFY(m_teacher->run(cmd("removeDoc", {{"docId", id}})));
        QVERIFY(flushed());
        QVERIFY(!m_board->document(QStringLiteral("v2")));
    }

    // The first colour the teacher sends is the pen's; a later one changes nothing.
    void firstScribbleColorWins()
    {
        QVERIFY(m_teacher->run(cmd("setScribbleColor", {{"target", studentId}, {"color", double(0xffff0000)}})));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->isScribbleColorApplied(), waitMs);
        QVERIFY(m_teacher->run(cmd("setScribbleColor", {{"target", studentId}, {"color", double(0xff00ff00)}})));
        QVERIFY(flushed());
        QCOMPARE(m_log->countContaining(QStringLiteral("StudentClassBoard::onSetScribbleColor:")), 2);
        QVERIFY(m_board->isScribbleColorApplied());
    }

    // A teacher opening 1,000 documents: no more than 64 stay open, the
    // oldest closed first as the teacher closing them would; the memory stays
    // bounded.
    void openDocumentsAreBounded()
    {
        const qint64 rssBefore = residentMemoryKb();
        const auto id = [](int i) { return QStringLiteral("bound-%1").arg(i); };
        for (int i = 0; i < 1000; ++i)
            QVERIFY(openDoc(id(i), 4, QString()));
        QVERIFY(flushed());
        const qint64 rssAfter = residentMemoryKb();
        qInfo("1,000 documents opened: resident memory %lld KiB -> %lld KiB", rssBefore, rssAfter);
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(m_board->document(id(i)) != nullptr, i >= 1000 - 64);
        QCOMPARE(m_board->attachedAdapter(), m_board->document(id(999)));
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(rssAfter < rssBefore + 200 * 1024, qPrintable(QString::number(rssAfter - rssBefore)));
#else
        // AddressSanitizer keeps freed blocks in quarantine, so resident
        // memory grows there by design; the count of open documents above
        // and its leak check at exit still hold.
#endif
        for (int i = 1000 - 64; i < 1000; ++i)
            QVERIFY(m_teacher->run(cmd("removeDoc", {{"docId", id(i)}})));
        QVERIFY(flushed());
    }

};

QTEST_MAIN(TestStudentFollowing)
#include "tst_studentfollowing.moc"
