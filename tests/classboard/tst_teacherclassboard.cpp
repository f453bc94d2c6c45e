// The teacher's class board as a student sees it: a teacher board on a real
// classroom page in this process, joined through the real signalling server,
// and a student member (lumora_member) in the same room that records every
// class-board command it receives. Entering the class, numbered whiteboards,
// page and scroll commands, the content switch between document and video,
// and the start request while the message channel is offline.
#include "channeltestkit.h"
#include "mainwindowfixture.h"
#include "clientcontextscope.h"
#include "hostiletexts.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "app/classentry.h"
#include "app/classruntimeinfo.h"
#include "app/clientcontext.h"
#include "classboard/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "docs/bars/coursewarepreviewframe.h"
#include "docs/bars/scrollbarframe.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "preview/mainwindowpreviewframe.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
const QString lesson = QStringLiteral("L100");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

QString classJson(const QString &category, int status)
{
    const QJsonObject object{{"id", lesson},
                             {"category", category},
                             // The server's codes run one below the client's statuses.
                             {"status", status - 1},
                             {"title", "Algebra"},
                             {"teacherId", teacherId},
                             {"teacher_name", "Teacher"},
                             {"startTime", "2026-12-12 09:00:00"},
                             {"endTime", "2026-12-12 09:45:00"}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class TestTeacherClassBoard : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_signalling;
    std::unique_ptr<Member> m_student;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    QWebView m_channelView;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<TeacherClassBoard> m_board;
    // The main window the modal dialogs need; it goes after the page, whose
    // seat strip holds a frame the main window owns.
    std::unique_ptr<MainWindowFixture> m_windows;

    ClientContext *context() const { return ClientContext::instance(); }

    // The class-board commands of one kind the student received, in order.
    QList<QJsonObject> received(const QString &kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &command : m_student->messages(QStringLiteral("signal_onRecivedOnlineDocCmd"))) {
            if (command.value(QStringLiteral("cmd")).toString() == kind) {
                found << command;
            }
        }
        return found;
    }

    bool waitReceived(const QString &kind, int count)
    {
        return QTest::qWaitFor([&] { return received(kind).size() >= count; }, waitMs);
    }

    // The teacher's classroom page for a class of the category and status,
    // joined to the room; the board enters the class room for a waiting or
    // ongoing class.
    void enterClass(const QString &category, int status)
    {
        context()->setCurrentUser(
            QStringLiteral(R"({"id":"t1","name":"Teacher","type":"teacher","token":"tok-t1"})"));
        context()->setCurrentClass(classJson(category, status));
        QVERIFY(context()->currentClass());
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        MsgChannelManager *channel = MsgChannelManager::instance();
        QSignalSpy loggedIn(channel, &MsgChannelManager::streamLogInSuccess);
        channel->enterRoom();
        QVERIFY(loggedIn.wait(waitMs));

        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));

        DefaultImSession *im = DefaultImSession::instance();
        QSignalSpy joined(im, &ImSession::signal_joined);
        QVERIFY(im->join(teacherId, QStringLiteral("Teacher"), QStringLiteral("teacher"), QStringLiteral("app1"),
                         lesson));
        im->startSession();
        im->enableSend(true);
        QVERIFY(joined.count() > 0 || joined.wait(waitMs));
        if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
            QTRY_VERIFY_WITH_TIMEOUT(m_board->docManager(), waitMs);
        }
    }

    // The id of the document the board shows now.
    QString shownDocId() const
    {
        MutiDocManager *manager = m_board ? m_board->docManager() : nullptr;
        DocContainer *current = manager ? manager->currentDocContainer() : nullptr;
        return current ? current->key() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_signalling.start());
        m_student = std::make_unique<Member>();
        QVERIFY(m_student->start(m_signalling.url()));
        QVERIFY(m_student->run(cmd("login", {{"user", studentId},
                                             {"type", "student"},
                                             {"name", "Student"},
                                             {"klass", lesson},
                                             {"category", "1vs1"},
                                             {"teacher", teacherId},
                                             {"service", "agora"},
                                             {"presence", true}})));
        QVERIFY(m_student->run(cmd("join", {{"actorId", studentId},
                                            {"actorName", "Student"},
                                            {"actorType", "student"},
                                            {"appId", "app1"},
                                            {"roomId", lesson}})));
        QVERIFY(m_student->run(cmd("start")));

        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        const QJsonObject channel{{"imserverUrl", m_signalling.url()},
                                  {"imserverUrlbackup", m_signalling.url()},
                                  {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
        serveChannelConfig(m_scope->configServer(), m_scope->configServer().baseUrl() + QStringLiteral("/r"),
                           channel);
        context()->setAppId(QStringLiteral("app1"));
        context()->setVersion(QStringLiteral("1.6.4.0"));
        MsgChannelManager *manager = MsgChannelManager::instance();
        manager->attachView(&m_channelView);
        manager->setWaits(10000, 75000, 200, 50);
        QSignalSpy loaded(m_channelView.page()->mainFrame(), &QWebFrame::loadFinished);
        manager->loadLocalPage();
        QVERIFY(loaded.wait(waitMs));
        DefaultImSession::instance()->open(QString());
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
        serializationCenter::instance()->setEnabled(true);
        QVERIFY(serializationCenter::instance()->initialize());
    }

    void cleanup()
    {
        if (m_board) {
            m_board->exitClassRoom(eLeaveFrom(0));
        }
        m_page.reset();
        m_windows.reset();
        MutiDocManager::instance()->reset();
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->leave();
        }
        m_student->clearSignals();
    }

    void cleanupTestCase()
    {
        m_rtc.reset();
        m_scope.reset();
        if (m_student) {
            m_student->run(cmd("leave"));
        }
        m_student.reset();
    }

    void setupTwiceBuildsOnce()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusFinished);
        m_board->setup();
        QCOMPARE(m_board->findChildren<CourseWarePreviewFrame *>().size(), 1);
        QCOMPARE(m_board->findChildren<QPushButton *>(QStringLiteral("openCoursewareStripButton")).size(), 1);
        // A finished class enters no class room: no documents are attached.
        QVERIFY(!m_board->docManager());
    }

    // Entering an ongoing class: the students learn the working space and
    // get the default whiteboard; numbered whiteboards continue the count
    // the store kept for the class.
    void enteringSendsTheWorkingSpaceAndWhiteboards()
    {
        serializationCenter *store = serializationCenter::instance();
        store->setWhiteboardMaxIndex(3, lesson, QStringLiteral("0"));
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        QCOMPARE(m_board->whiteboardCount(), 3);
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_workingSpace")));
        const QJsonArray space = m_student->signalArgs(QStringLiteral("signal_workingSpace")).constLast();
        QCOMPARE(space.at(0).toInt(), m_board->slideWidth());
        QCOMPARE(space.at(1).toInt(), m_board->slideHeight());
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        QCOMPARE(received(QStringLiteral("openDoc")).constFirst().value(QStringLiteral("docUrl")).toString(),
                 QStringLiteral("0.blank"));
        QCOMPARE(m_board->startHintToastId(), -1);

        m_board->newWhiteBoard();
        QTRY_COMPARE_WITH_TIMEOUT(m_board->docManager()->pendingCount(), 0, waitMs);
        m_board->newWhiteBoard();
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 3));
        const QList<QJsonObject> opened = received(QStringLiteral("openDoc"));
        QCOMPARE(opened.at(1).value(QStringLiteral("docUrl")).toString(), QStringLiteral("4.blank"));
        QCOMPARE(opened.at(2).value(QStringLiteral("docUrl")).toString(), QStringLiteral("5.blank"));
        QCOMPARE(opened.at(2).value(QStringLiteral("docType")).toInt(), 4);
        QCOMPARE(store->getWhiteboardMaxIndex(lesson, QStringLiteral("0")), 5);
    }

    // Page turns and scrolls reach the class only for real positions; a
    // refused one is followed by a sentinel, so the student's record shows
    // the refusal without waiting for time to pass.
    void pageAndScrollCommands_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("sent");
        QTest::newRow("a page and step") << 2 << 1 << true;
        QTest::newRow("the first page") << 0 << 0 << true;
        QTest::newRow("a negative page") << -1 << 0 << false;
        QTest::newRow("a negative step") << 3 << -1 << false;
    }

    void pageAndScrollCommands()
    {
        QFETCH(int, page);
        QFETCH(int, step);
        QFETCH(bool, sent);
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        const QString docId = shownDocId();
        QVERIFY(!docId.isEmpty());

        m_board->slidePageFlipped(docId, page, step);
        m_board->slidePageScrolled(docId, page, 0.5);
        m_board->slidePageFlipped(docId, 9, 9);
        m_board->slidePageScrolled(docId, 9, 0.25);
        QVERIFY(waitReceived(QStringLiteral("gotoDocPage"), sent ? 2 : 1));
        QVERIFY(waitReceived(QStringLiteral("scrollPage"), page >= 0 ? 2 : 1));
        const QList<QJsonObject> pages = received(QStringLiteral("gotoDocPage"));
        QCOMPARE(pages.size(), sent ? 2 : 1);
        QCOMPARE(pages.constLast().value(QStringLiteral("pageIndex")).toInt(), 9);
        if (sent) {
            QCOMPARE(pages.constFirst().value(QStringLiteral("docID")).toString(), docId);
            QCOMPARE(pages.constFirst().value(QStringLiteral("pageIndex")).toInt(), page);
            QCOMPARE(pages.constFirst().value(QStringLiteral("stepIndex")).toInt(), step);
        }
        QCOMPARE(received(QStringLiteral("scrollPage")).size(), page >= 0 ? 2 : 1);
    }

    // The content area between document and video: the students are told
    // whether the slide is visible, and while the video fills the area an
    // audio or video file is refused.
    void contentSwitchAndTheRefusedMedia()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        m_student->clearSignals();

        m_board->flipContentToVideo();
        QCOMPARE(m_board->contentMode(), 1);
        QVERIFY(!m_board->sliderFrame()->isVisible());
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_onSetSlideVisible")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_onSetSlideVisible")).constLast().at(0).toBool(), false);

        const int before = m_board->docManager()->docContainers().size();
        m_board->openDoc(QStringLiteral("/tmp/lesson.mp4"));
        m_board->openDoc(QStringLiteral("/tmp/lesson.mp3"));
        QCOMPARE(m_board->docManager()->docContainers().size(), before);
        QCOMPARE(m_board->docManager()->pendingCount(), 0);

        m_board->flipContentToSlide();
        QCOMPARE(m_board->contentMode(), 2);
        QVERIFY(m_board->sliderFrame()->isVisible());
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_onSetSlideVisible"), 2));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_onSetSlideVisible")).constLast().at(0).toBool(), true);
        // A whiteboard hides the page-control and scroll frames.
        QVERIFY(!m_board->pageControlFrame()->isVisible());
        QVERIFY(!m_board->boardScrollBarFrame()->isVisible());
        for (const QJsonObject &opened : received(QStringLiteral("openDoc"))) {
            QVERIFY(!opened.value(QStringLiteral("docUrl")).toString().startsWith(QLatin1String("/tmp/lesson")));
        }
    }

    // A start request while the message channel is offline is reported as
    // failed and opens no confirmation.
    void startWhileTheChannelIsOffline()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusWaiting);
        context()->runtimeInfo()->setChannelOnline(false);
        QSignalSpy failed(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass);
        m_board->startClass();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(context()->currentClass()->status(), int(ClassEntry::StatusWaiting));
    }

    // A waiting class past its start time hints the teacher to start it;
    // the start closes the hint. Leaving, the class end does nothing.
    void theStartHintAndTheEndWhileLeaving()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusWaiting);
        const QString hint = UiResourceManager::instance()->getString(QStringLiteral("toStartClassHint"));
        QCOMPARE(m_board->startHintToastId(), -1);
        m_board->setStartHintInterval(10);
        m_board->startHintTimer();
        QTRY_VERIFY_WITH_TIMEOUT(m_board->startHintToastId() > 0, waitMs);
        QVERIFY(ToastTipManager::instance()->isTipShowing(hint));
        m_board->classStarted(m_board->currentClass());
        QCOMPARE(m_board->startHintToastId(), -1);
        QVERIFY(!ToastTipManager::instance()->isTipShowing(hint));

        QSignalSpy closing(NotificationCenter::instance(), &NotificationCenter::signal_CloseLargeClassSignInView);
        const ClassEntry *entry = m_board->currentClass();
        m_board->exitClassRoom(eLeaveFrom(0));
        QVERIFY(m_board->isExiting());
        m_board->classEnd(entry);
        QCOMPARE(closing.count(), 0);
    }

    // The start and end confirmations run modal loops; the class may be left
    // (or the board dropped) before the teacher answers. The answer then
    // does nothing: no request, no failure signal, no crash.
    void aConfirmationOutlivesItsClass_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("meanwhile");
        for (int status : {int(ClassEntry::StatusWaiting), int(ClassEntry::StatusOngoing)}) {
            const QByteArray name = status == ClassEntry::StatusWaiting ? "start" : "end";
            QTest::newRow(QByteArray(name + ", the class left").constData()) << status << QStringLiteral("class");
            QTest::newRow(QByteArray(name + ", the board reset").constData()) << status << QStringLiteral("reset");
            QTest::newRow(QByteArray(name + ", the page closed").constData()) << status << QStringLiteral("page");
        }
    }

    void aConfirmationOutlivesItsClass()
    {
        QFETCH(int, status);
        QFETCH(QString, meanwhile);
        m_windows = std::make_unique<MainWindowFixture>();
        enterClass(QStringLiteral("1vs1"), status);
        context()->runtimeInfo()->setChannelOnline(true);
        QSignalSpy failed(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass);
        bool answered = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                if (!dialog || !dialog->isVisible() || answered) {
                    continue;
                }
                answered = true;
                const QPointer<ConfirmDialog> guard(dialog);
                if (meanwhile == QLatin1String("class")) {
                    context()->clearCurrentClass();
                } else if (meanwhile == QLatin1String("reset")) {
                    m_board->reset();
                } else {
                    m_page.reset();
                }
                if (guard) {
                    guard->clickOk();
                }
                // Closing the page deleted other windows of the list.
                return;
            }
        });
        answer.start(20);
        const QPointer<TeacherClassBoard> board(m_board);
        board->startClass();
        QVERIFY(answered);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(bool(board), meanwhile != QLatin1String("page"));
        // The confirmation was not taken as a start or an end.
        if (const ClassEntry *entry = context()->currentClass()) {
            QCOMPARE(entry->status(), status);
        }
    }

    // Starting a waiting class against the business server: the teacher's
    // answer to the confirmation, the server's answer, and what the teacher
    // is shown then.
    void startAgainstTheServer_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("tipKey");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("statusAfter");
        QTest::newRow("cancelled") << false << QByteArray() << QString() << 1 << int(ClassEntry::StatusWaiting);
        QTest::newRow("started (0)") << true << QByteArray(R"({"status":1,"data":{"status":1}})") << QString() << 0
                                     << int(ClassEntry::StatusOngoing);
        QTest::newRow("refused (1)") << true << QByteArray(R"({"status":2,"message":"no","data":{"status":0}})")
                                     << QStringLiteral("startclassfailed") << 1 << int(ClassEntry::StatusWaiting);
        QTest::newRow("not due yet (2)")
            << true << QByteArray(R"({"status":2,"message":"lesson date > today","data":{"status":0}})")
            << QStringLiteral("coursestilearly") << 1 << int(ClassEntry::StatusWaiting);
    }

    void startAgainstTheServer()
    {
        QFETCH(bool, confirm);
        QFETCH(QByteArray, reply);
        QFETCH(QString, tipKey);
        QFETCH(int, failures);
        QFETCH(int, statusAfter);
        m_windows = std::make_unique<MainWindowFixture>();
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusWaiting);
        context()->runtimeInfo()->setChannelOnline(true);
        HttpFake &business = m_scope->configServer();
        business.clearRequests();
        if (!reply.isEmpty()) {
            business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/start"), HttpFakeReply::json(reply));
        }
        QSignalSpy failed(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass);
        QStringList shown;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                if (!dialog || !dialog->isVisible()) {
                    continue;
                }
                shown << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
                if (shown.size() == 1 && !confirm) {
                    dialog->clickCancel();
                } else {
                    dialog->clickOk();
                }
            }
        });
        answer.start(20);
        m_board->startClass();
        answer.stop();
        UiResourceManager *texts = UiResourceManager::instance();
        QCOMPARE(shown.value(0), texts->getString(QStringLiteral("startclassboxhint")));
        QCOMPARE(shown.value(1), tipKey.isEmpty() ? QString() : texts->getString(tipKey));
        QCOMPARE(failed.count(), failures);
        QCOMPARE(context()->currentClass()->status(), statusAfter);
        int starts = 0;
        for (const HttpFakeRequest &request : business.requests()) {
            starts += request.path == QLatin1String("/tovanli/class/start");
        }
        QCOMPARE(starts, confirm ? 1 : 0);
    }
};

QTEST_MAIN(TestTeacherClassBoard)
#include "tst_teacherclassboard.moc"
