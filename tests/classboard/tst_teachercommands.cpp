// The class commands a teacher's board receives from a student (a
// lumora_member process sending through the real signalling server) and the
// teacher's own pointer as the student receives it.
#include "teacherboardfixture.h"

#include "model/plugincontext.h"
#include "documents/model/doccontainer.h"
#include "documents/model/slideadapter.h"
#include "logcapture.h"
#include "preview/actorspreviewframe.h"
#include "tools/responder/respondercontroller.h"
#include "tools/responder/responderview.h"
#include "widgets/confirmdialog.h"

#include <QApplication>
#include <QLabel>

namespace {

const QString s1 = QStringLiteral("s1");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Every online-document command the board hands on, as the plugin context
// of a variant would see it.
class RecordingPluginContext : public PluginContext
{
public:
    QStringList commands;
    void sendDocMessage(const QString &cmd, const QString &body) override
    {
        Q_UNUSED(body)
        commands << cmd;
    }
};

// A document view that reports every replayed pointer back as a pointer
// event of its own, as a view under the mouse would.
class EchoingAdapter : public SlideAdapter
{
public:
    explicit EchoingAdapter(TeacherClassBoard *board)
        : SlideAdapter(QStringLiteral("echo"), nullptr)
        , m_board(board)
    {
    }
    int replayed = 0;
    bool openPresentation(const QString &) override { return true; }
    bool dispatchMouseEvent(const QString &, const QString &, int type, int x, int y, int width, int height,
                            bool local) override
    {
        ++replayed;
        if (!local) {
            m_board->onSlideMouseMove(type, QPoint(x, y), QSize(width, height));
        }
        return true;
    }

private:
    TeacherClassBoard *m_board;
};

} // namespace

class TestTeacherCommands : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture m_scene;

    TeacherClassBoard *board() const { return m_scene.board; }

    // A command of the API family sent by the student to the teacher, as its
    // board would send it, with the version given.
    void send(const char *api, const QJsonObject &command, const QString &version = QStringLiteral("1.0"))
    {
        const QString text = QStringLiteral("{\"api\":\"%1\", \"command\": %2, \"version\": \"%3\"}")
                                 .arg(QLatin1String(api), compact(command), version);
        QVERIFY(m_scene.student(s1).run(
            TeacherBoardFixture::command("raw", {{"text", text}, {"target", TeacherBoardFixture::teacherId()}})));
    }

    RecordingPluginContext *installRecorder()
    {
        auto recorder = std::make_unique<RecordingPluginContext>();
        RecordingPluginContext *raw = recorder.get();
        TeacherBoardFixture::context()->setPluginContext(std::move(recorder));
        return raw;
    }

    QString shownDocId() const
    {
        DocContainer *current = board()->docManager() ? board()->docManager()->currentDocContainer() : nullptr;
        return current ? current->key() : QString();
    }

private slots:
    void initTestCase() { QVERIFY(m_scene.start({s1})); }

    void cleanup() { m_scene.leave(); }

    // Commands of another version are dropped with their family's log line;
    // nothing reaches the plugin context. The same commands in "1.0" do.
    void otherVersionsAreDropped()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        RecordingPluginContext *plugin = installRecorder();
        board()->slot_onClickResponder();
        QTRY_VERIFY_WITH_TIMEOUT(board()->findChild<ResponderController *>(), waitMs);
        auto *responder = board()->findChild<ResponderController *>();
        LogCapture log;
        const QJsonObject doc{{"cmd", "authorizeDocOperationAck"}, {"uid", s1}, {"result", 1}};
        const QJsonObject sync{{"cmd", "sync"}, {"from", s1}};
        const QJsonObject answer{{"cmd", "answer"}, {"userid", s1}};
        QSignalSpy acks(board(), &ClassBoard::signal_authorizeDocOperationResult);
        send("onlineDoc", doc, QStringLiteral("1.1"));
        send("reqsyncstate", sync, QStringLiteral("1.1"));
        send("responder", answer, QStringLiteral("1.1"));
        QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(QStringLiteral("--responder command protocal version not match")),
                                  1, waitMs);
        QCOMPARE(log.countContaining(QStringLiteral("online document command protocal version not match")), 1);
        QCOMPARE(log.countContaining(QStringLiteral("timer command protocal version not match")), 1);
        QCOMPARE(acks.count(), 0);
        QVERIFY(plugin->commands.isEmpty());
        QVERIFY(responder->view() && responder->view()->state() == ResponderView::Responser_Idle);

        send("onlineDoc", doc);
        send("responder", answer);
        QTRY_COMPARE_WITH_TIMEOUT(acks.count(), 1, waitMs);
        QCOMPARE(acks.constFirst().at(0).toString(), s1);
        QCOMPARE(acks.constFirst().at(1).toInt(), 0);
        QCOMPARE(acks.constFirst().at(2).toBool(), true);
        QCOMPARE(plugin->commands.size(), 1);
        QCOMPARE(parsed(plugin->commands.constFirst()), doc);
        // The answer reaches the controller, which has no contest to give it.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("ResponderController::processMessage:id is not right,current id is: 0")), waitMs);
    }

    // The plugin context sees every online-document command, known or not,
    // after the board handled it.
    void thePluginContextSeesEveryCommand()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        RecordingPluginContext *plugin = installRecorder();
        const QList<QJsonObject> commands{{{"cmd", "mouseEvent"}, {"uid", s1}, {"x", 1}},
                                          {{"cmd", "requestDocSync"}, {"docID", "gone"}, {"from", s1}},
                                          {{"cmd", "docSendMessage"}, {"docID", ""}},
                                          {{"cmd", "somethingNew"}},
                                          {{"cmd", "authorizeDocOperationAck"}, {"uid", s1}}};
        for (const QJsonObject &command : commands) {
            send("onlineDoc", command);
        }
        QTRY_COMPARE_WITH_TIMEOUT(plugin->commands.size(), commands.size(), waitMs);
        for (int i = 0; i < commands.size(); ++i) {
            QCOMPARE(parsed(plugin->commands.at(i)), commands.at(i));
        }
    }

    // The teacher's pointer reaches the class as the template writes it,
    // except in the large class; a pointer the board replays into the view
    // and the view reports back is not sent again.
    void theTeachersPointer()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("openDoc"), 1));
        board()->onSlideMouseMove(2, QPoint(40, 30), QSize(800, 600));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("mouseEvent"), 1));
        QJsonObject sent = m_scene.received(s1, QStringLiteral("mouseEvent")).constFirst();
        QVERIFY(sent.take(QStringLiteral("requestID")).toInt() > 0);
        QCOMPARE(sent, (QJsonObject{{"needAck", 0}, {"cmd", "mouseEvent"}, {"type", 2}, {"x", 40}, {"y", 30},
                                    {"w", 800}, {"h", 600}, {"name", "Teacher"}, {"uid", "t1"}}));

        // A student's pointer is replayed into the shown view; the view's echo
        // goes nowhere.
        EchoingAdapter adapter(board());
        board()->setActiveSlideAdapter(&adapter, nullptr);
        send("onlineDoc", {{"cmd", "mouseEvent"}, {"uid", s1}, {"name", "S"}, {"type", 1}, {"x", 5}, {"y", 6},
                           {"w", 800}, {"h", 600}});
        QTRY_COMPARE_WITH_TIMEOUT(adapter.replayed, 1, waitMs);
        board()->onSlideMouseMove(3, QPoint(1, 1), QSize(800, 600));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("mouseEvent"), 2));
        QCOMPARE(adapter.replayed, 2);
        const QList<QJsonObject> pointers = m_scene.received(s1, QStringLiteral("mouseEvent"));
        QCOMPARE(pointers.size(), 2);
        QCOMPARE(pointers.constLast().value(QStringLiteral("type")).toInt(), 3);
        board()->setActiveSlideAdapter(nullptr, nullptr);
        m_scene.leave();

        QVERIFY(m_scene.enterClass(QStringLiteral("largeClass"), ClassEntry::StatusOngoing));
        EchoingAdapter large(board());
        board()->setActiveSlideAdapter(&large, nullptr);
        board()->onSlideMouseMove(2, QPoint(40, 30), QSize(800, 600));
        QCOMPARE(large.replayed, 1);
        // A sentinel after it shows the pointer never left.
        board()->sendVideoPreviewModeMessage(0, s1);
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("floatPreviewLayoutMode"), 1));
        QVERIFY(m_scene.received(s1, QStringLiteral("mouseEvent")).isEmpty());
        board()->setActiveSlideAdapter(nullptr, nullptr);
    }

    // A student's document sync request: without aspects it gets the
    // control state (the whiteboard's page; a whiteboard has no floating
    // geometry), with "geometry" alone no page; one for a closed document
    // nothing.
    void documentSyncRequests()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("openDoc"), 1));
        const QString docId = shownDocId();
        QVERIFY(!docId.isEmpty());
        m_scene.student(s1).clearSignals();
        LogCapture log;
        send("onlineDoc", {{"cmd", "requestDocSync"}, {"docID", "closed"}, {"from", s1}});
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral(" -- doc has removed")), waitMs);
        send("onlineDoc", {{"cmd", "requestDocSync"}, {"docID", docId}, {"from", s1}});
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("gotoDocPage"), 1));
        QCOMPARE(m_scene.received(s1, QStringLiteral("gotoDocPage")).constFirst().value("docID").toString(), docId);
        send("onlineDoc", {{"cmd", "requestDocSync"}, {"docID", docId}, {"from", s1}, {"aspects", "geometry"}});
        send("onlineDoc", {{"cmd", "requestDocSync"}, {"docID", docId}, {"from", s1}, {"aspects", "control"}});
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("gotoDocPage"), 2));
        QCOMPARE(m_scene.received(s1, QStringLiteral("gotoDocPage")).size(), 2);
        QVERIFY(m_scene.received(s1, QStringLiteral("updateDocGeometry")).isEmpty());
    }

    // A student's playback position pops the student's name and the time;
    // a name that looks like markup is shown as the text it is.
    void playbackFeedbackShowsTheNameLiterally()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("openDoc"), 1));
        const QString docId = shownDocId();
        const QString url = QStringLiteral("app1_L100_x1_3");
        const QJsonObject stream{{"api", "addStream"}, {"appId", "app1"},         {"actorId", "x1"},
                                 {"streamUrl", url},   {"streamType", "3"},       {"playMode", "2"},
                                 {"actorType", "student"}, {"actorName", "<b>x</b>"}, {"streamService", "rtc"},
                                 {"version", 1}};
        // Announced in x1's own name: the server stamps the sender.
        m_scene.signalling.sendAs({{"userid", "x1"}, {"role", "student"}}, TeacherBoardFixture::lesson(),
                                  {{"mtype", "stream"}, {"targetid", ""}, {"save", "0"}, {"message", compact(stream)}});
        QTRY_VERIFY_WITH_TIMEOUT(board()->playerEntry(url), waitMs);
        QVERIFY(board()->actorsPreviewFrame()->findVideoHolder(QStringLiteral("x1"), 3));

        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QImage asShown;
        QImage asMarkup;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                if (!dialog || !dialog->isVisible()) {
                    continue;
                }
                auto *label = dialog->findChild<QLabel *>(QStringLiteral("text"));
                shown = label->text();
                format = label->textFormat();
                asShown = label->grab().toImage();
                label->setTextFormat(Qt::RichText);
                asMarkup = label->grab().toImage();
                dialog->clickOk();
            }
        });
        answer.start(20);
        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command(
            "docSession", {{"kind", "feedbackAVDocProgress"}, {"docID", docId}, {"position", 125}, {"from", "x1"},
                           {"target", TeacherBoardFixture::teacherId()}})));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), waitMs);
        QCOMPARE(shown, QStringLiteral("<b>x</b>: 02 : 05"));
        QCOMPARE(format, Qt::PlainText);
        // What the teacher saw differs from the markup rendered.
        QVERIFY(!asShown.isNull());
        QVERIFY(asShown != asMarkup);
    }

    // A timer sync request without a timer answers the requester with the
    // timer's close (index 0).
    void timerSyncWithoutATimer()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        LogCapture log;
        QVERIFY(m_scene.student(s1).run(
            TeacherBoardFixture::command("syncRequest", {{"target", TeacherBoardFixture::teacherId()}})));
        QVERIFY(m_scene.student(s1).waitForSignal(QStringLiteral("signal_onRecievedTimerCmd")));
        const QJsonObject close = m_scene.student(s1).messages(QStringLiteral("signal_onRecievedTimerCmd")).constFirst();
        QCOMPARE(close.value(QStringLiteral("cmd")).toString(), QStringLiteral("close"));
        QCOMPARE(close.value(QStringLiteral("index")).toVariant().toInt(), 0);
        QVERIFY(log.contains(QStringLiteral("TeacherClassBoard::handleSyncStateCommand: no timer is running!")));
    }

    // A responder command before the teacher opened the tool is ignored.
    void responderBeforeTheTool()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        LogCapture log;
        send("responder", {{"cmd", "answer"}, {"userid", s1}});
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("TeacherClassBoard::onRecievedResponderCmd:")), waitMs);
        QVERIFY(!board()->findChild<ResponderController *>());
    }
};

QTEST_MAIN(TestTeacherCommands)
#include "tst_teachercommands.moc"
