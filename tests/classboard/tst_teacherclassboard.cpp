// The teacher's class board as a student sees it: a teacher board on a real
// classroom page in this process, joined through the real signalling server,
// and a student member (lumora_member) in the same room that records every
// class-board command it receives. Entering the class, numbered whiteboards,
// page and scroll commands, the content switch between document and video,
// and the start request while the message channel is offline.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "hostiletexts.h"
#include "httpfake.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "scheduledtimers.h"
#include "signallingserver.h"
#include "teacherclasskit.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/bars/coursewarepreviewframe.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "recording/replay/replayer.h"
#include "recording/recorders/vmrecordadapter.h"
#include "report/frequencyfilter.h"
#include "store/serializationcenter.h"
#include "stream/playeradapter.h"
#include "platform/os/kernelfs.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "tools/responder/respondercontroller.h"
#include "tools/signin/signinview.h"
#include "tools/startclass/startclasscenterview.h"
#include "tools/timer/teachertimerdialog.h"
#include "preview/autolayoutview.h"
#include "widgets/confirmdialog.h"
#include "widgets/tipbarbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrlQuery>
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

QString classJson(const QString &category, int status, const QString &startTime = QStringLiteral("2026-12-12 09:00:00"),
                  const QJsonObject &extra = QJsonObject())
{
    QJsonObject object{{"id", lesson},
                       {"category", category},
                       // The server's codes run one below the client's statuses.
                       {"status", status - 1},
                       {"title", "Algebra"},
                       {"teacherId", teacherId},
                       {"teacher_name", "Teacher"},
                       {"startTime", startTime},
                       {"endTime", "2026-12-12 09:45:00"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The board's replay window and side frame, which only the board and its
// role boards reach; through pointers to the members, never made.
struct BoardProbe : ClassBoard
{
    static void setReplayer(ClassBoard *board, ReplayerSpace::Replayer *replayer)
    {
        board->*(&BoardProbe::mReplayer) = replayer;
    }
    static void setExploreFrame(ClassBoard *board, QWidget *frame) { board->*(&BoardProbe::mExploreFrame) = frame; }
};

// A document recorder that keeps the calls the board makes, in order.
class CallRecordingDocRecorder final : public DocRecorder
{
public:
    QStringList calls;

    void stop() override { calls << QStringLiteral("stop"); }
    bool isRecording() const override { return false; }
    void setRecordServers(const QString &servers, const QString &preferred) override
    {
        calls << QStringLiteral("setRecordServers %1 %2").arg(servers, preferred);
    }
    void setMicrophone(const QString &) override { calls << QStringLiteral("setMicrophone"); }
    void enableMicRecord(bool) override { calls << QStringLiteral("enableMicRecord"); }
    void setSpeaker(const QString &) override { calls << QStringLiteral("setSpeaker"); }
    void setCaptureWidget(QWidget *content, QWidget *area) override
    {
        calls << QStringLiteral("setCaptureWidget %1 %2")
                     .arg(content ? content->metaObject()->className() : "null",
                          area ? area->metaObject()->className() : "null");
    }
    void setFrameRateAndBitrate(int fps, int bitrate) override
    {
        calls << QStringLiteral("setFrameRateAndBitrate %1 %2").arg(fps).arg(bitrate);
    }
    void start(const QString &) override { calls << QStringLiteral("start"); }
};

// The texts of the visible tip dialogs; each is answered with OK.
QStringList answerTips()
{
    QStringList texts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<ConfirmDialog *>(widget);
        if (!dialog || !dialog->isVisible()) {
            continue;
        }
        if (QLabel *text = dialog->findChild<QLabel *>(QStringLiteral("text"))) {
            texts << text->text();
        }
        dialog->clickOk();
    }
    return texts;
}

// Counts the timer events a watched object receives, by timer.
class TimerTicks : public QObject
{
public:
    explicit TimerTicks(QObject *watched) { watched->installEventFilter(this); }
    int most() const
    {
        int most = 0;
        for (int count : m_counts) {
            most = qMax(most, count);
        }
        return most;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            ++m_counts[static_cast<QTimerEvent *>(event)->timerId()];
        }
        return false;
    }

private:
    QHash<int, int> m_counts;
};

// The toast bars on screen that show the text.
int toastsShowing(const QString &text)
{
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *bar = qobject_cast<TipBarBase *>(widget);
        count += bar && bar->isVisible() && bar->rawText() == text;
    }
    return count;
}

// The order in which the board's reset is seen: widgets hidden or closed
// explicitly, signals and log lines, each with what the board held at that
// moment (the record hint timer running, documents attached, the
// computer's sound left out of the capture).
class ResetTrace : public QObject
{
public:
    explicit ResetTrace(TeacherClassBoard *board)
        : m_board(board)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&ResetTrace::handle);
        qApp->installEventFilter(this);
    }
    ~ResetTrace() override
    {
        qApp->removeEventFilter(this);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    // Reports of the widget: "hidden" for an explicit hide, "closed" for a close.
    void watch(QWidget *widget, const QString &name)
    {
        QVERIFY2(widget, qPrintable(name));
        m_names.insert(widget, name);
    }
    void add(const QString &step)
    {
        QStringList held;
        if (m_board) {
            if (m_board->isRecordHintTimerRunning()) {
                held << QStringLiteral("hint");
            }
            if (m_board->docManager()) {
                held << QStringLiteral("docs");
            }
            if (!ClientContext::instance()->classController()->isSpeakerCaptureOn()) {
                held << QStringLiteral("no computer sound");
            }
        }
        steps << step + QStringLiteral(" [") + held.join(QLatin1Char(' ')) + QLatin1Char(']');
    }

    QStringList steps;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto name = m_names.constFind(watched);
        if (name != m_names.constEnd()) {
            if (event->type() == QEvent::HideToParent) {
                add(*name + QStringLiteral(" hidden"));
            } else if (event->type() == QEvent::Close) {
                add(*name + QStringLiteral(" closed"));
            }
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current && text.startsWith(QLatin1String("ClassBoard::reset"))) {
            s_current->add(QStringLiteral("base reset"));
        }
        if (s_current && s_current->m_previous) {
            s_current->m_previous(type, context, text);
        }
    }

    static ResetTrace *s_current;
    QPointer<TeacherClassBoard> m_board;
    QtMessageHandler m_previous = nullptr;
    QHash<QObject *, QString> m_names;
};

ResetTrace *ResetTrace::s_current = nullptr;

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
    // The sign-in page's server.
    HttpFake m_pages;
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
    void enterClass(const QString &category, int status, const QString &startTime = QString(),
                    const QJsonObject &extra = QJsonObject())
    {
        if (m_page) {
            leaveClass(true);
        }
        m_page = enterTeacherClassPage(teacherId, lesson,
                                       startTime.isEmpty()
                                           ? classJson(category, status, QStringLiteral("2026-12-12 09:00:00"), extra)
                                           : classJson(category, status, startTime, extra),
                                       waitMs);
        QVERIFY(m_page);
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        if (status == ClassEntry::StatusWaiting || status == ClassEntry::StatusOngoing) {
            QTRY_VERIFY_WITH_TIMEOUT(m_board->docManager(), waitMs);
        }
    }

    // Set by a case that leaves the ongoing one-to-one class as it found it,
    // so that the next case asking for one goes on in it instead of entering
    // the class again (an entry costs the channel's rejoin).
    bool m_keepEntry = false;
    bool m_sharedEntry = false;

    // An ongoing one-to-one class whose default whiteboard reached the
    // student, with the student's record cleared.
    void enterOngoingClass()
    {
        if (m_page && m_board && m_sharedEntry) {
            m_student->clearSignals();
            return;
        }
        leaveClass();
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        m_sharedEntry = true;
        m_student->clearSignals();
    }

    // Leaves the class and closes its page; the main window goes too unless
    // the next entry was given one already.
    void leaveClass(bool keepWindows = false)
    {
        m_sharedEntry = false;
        DefaultImSession *session = DefaultImSession::instance();
        if (m_board && m_page && session) {
            // The page's own leave: the IM room left, then the page and its
            // board reset, which logs the channel out, so that the next class
            // starts on a fresh login.
            QSignalSpy left(session, &ImSession::signal_left);
            m_board->exitClassRoom(eLeaveFrom(0));
            if (left.count() == 0) {
                left.wait(waitMs);
            }
        } else if (m_board) {
            m_board->exitClassRoom(eLeaveFrom(0));
        }
        m_page.reset();
        if (!keepWindows) {
            m_windows.reset();
        }
        MutiDocManager::instance()->reset();
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->leave();
        }
        // A failed set-up has no student to clear.
        if (m_student) {
            m_student->clearSignals();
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

        QVERIFY(m_pages.start());
        // The texts the teacher sees, so that a tip or toast checked by its
        // text is that one and no other.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        QVERIFY(loadClassChannel(m_scope->configServer(), m_signalling.url(), m_channelView, waitMs));
        // A large class reads its channel from the lines answer, with the
        // CDN lines its listeners play; without the channel's addresses the
        // teacher is told the chat cannot start, as a real teacher would be.
        const QJsonObject lines{
            {"imserverUrl", m_signalling.url()},
            {"imserverUrlbackup", m_signalling.url()},
            {"imPageUrl", "https://127.0.0.1:1/im/control.html"},
            {"new_pull_list", QJsonArray{QJsonObject{{"url", "rtmp://127.0.0.1:1/live/{sid}"}, {"weight", 10}}}}};
        m_scope->configServer().setReply(
            QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
            HttpFakeReply::json(
                QJsonDocument(QJsonObject{{"status", 1}, {"data", lines}}).toJson(QJsonDocument::Compact)));
        DefaultImSession::instance()->open(QString());
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
        serializationCenter::instance()->setEnabled(true);
        QVERIFY(serializationCenter::instance()->initialize());
    }

    void cleanup()
    {
        const bool keep = m_keepEntry && m_sharedEntry && !QTest::currentTestFailed();
        m_keepEntry = false;
        if (!keep) {
            leaveClass();
        }
    }

    void cleanupTestCase()
    {
        leaveClass();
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
        enterOngoingClass();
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
        m_keepEntry = true;
    }

    // The content area between document and video: the students are told
    // whether the slide is visible, and while the video fills the area an
    // audio or video file is refused with its tip. A whiteboard or a picture
    // shown hides the page-control and scroll frames.
    void contentSwitchAndTheRefusedMedia()
    {
        enterOngoingClass();
        // The tips need the main window.
        m_windows = std::make_unique<MainWindowFixture>();

        m_board->flipContentToVideo();
        QCOMPARE(m_board->contentMode(), 1);
        QVERIFY(!m_board->sliderFrame()->isVisible());
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_onSetSlideVisible")));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_onSetSlideVisible")).constLast().at(0).toBool(), false);

        const int before = m_board->docManager()->docContainers().size();
        QStringList tips;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] { tips << answerTips(); });
        answer.start(20);
        m_board->openDoc(QStringLiteral("/tmp/lesson.mp4"));
        m_board->openDoc(QStringLiteral("/tmp/lesson.mp3"));
        answer.stop();
        const QString refused = UiResourceManager::instance()->getString(QStringLiteral("videoModeCannotOpenAV"));
        QVERIFY(!refused.isEmpty());
        QCOMPARE(tips, (QStringList{refused, refused}));
        QCOMPARE(m_board->docManager()->docContainers().size(), before);
        QCOMPARE(m_board->docManager()->pendingCount(), 0);

        m_board->flipContentToSlide();
        QCOMPARE(m_board->contentMode(), 2);
        QVERIFY(m_board->sliderFrame()->isVisible());
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_onSetSlideVisible"), 2));
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_onSetSlideVisible")).constLast().at(0).toBool(), true);
        QVERIFY(!m_board->pageControlFrame()->isVisible());
        QVERIFY(!m_board->boardScrollBarFrame()->isVisible());
        for (const QJsonObject &opened : received(QStringLiteral("openDoc"))) {
            QVERIFY(!opened.value(QStringLiteral("docUrl")).toString().startsWith(QLatin1String("/tmp/lesson")));
        }

        // A picture after frames a courseware had left shown.
        QTemporaryDir dir;
        const QString picturePath = dir.filePath(QStringLiteral("photo.png"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(picturePath));
        m_board->pageControlFrame()->show();
        m_board->boardScrollBarFrame()->show();
        m_board->openDoc(picturePath);
        QTRY_VERIFY_WITH_TIMEOUT(m_board->docManager()->pendingCount() == 0 &&
                                     m_board->docManager()->currentDocContainer() &&
                                     m_board->docManager()->currentDocContainer()->docItem()->filePath() == picturePath,
                                 waitMs);
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> opened = received(QStringLiteral("openDoc"));
                return !opened.isEmpty() &&
                       opened.constLast().value(QStringLiteral("docUrl")).toString() == picturePath;
            },
            waitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_board->pageControlFrame()->isVisible(), waitMs);
        QVERIFY(!m_board->boardScrollBarFrame()->isVisible());
    }

    // A start or end request while the message channel is offline is
    // reported, tipped and signalled as failed; nothing is asked or sent.
    void startWhileTheChannelIsOffline_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tipKey");
        QTest::newRow("start") << int(ClassEntry::StatusWaiting) << "cannotstart";
        QTest::newRow("end") << int(ClassEntry::StatusOngoing) << "cannotend";
    }

    void startWhileTheChannelIsOffline()
    {
        QFETCH(int, status);
        QFETCH(QString, tipKey);
        m_windows = std::make_unique<MainWindowFixture>();
        enterClass(QStringLiteral("1vs1"), status);
        context()->runtimeInfo()->setChannelOnline(false);
        FrequencyFilter::instance()->reset();
        HttpFake &server = m_scope->configServer();
        server.clearRequests();
        QSignalSpy failed(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass);
        QStringList shown;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] { shown << answerTips(); });
        answer.start(20);
        m_board->startClass();
        // The tip does not wait for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), waitMs);
        answer.stop();
        context()->runtimeInfo()->setChannelOnline(true);
        QVERIFY(!UiResourceManager::instance()->getString(tipKey).isEmpty());
        QCOMPARE(shown, QStringList{UiResourceManager::instance()->getString(tipKey)});
        QCOMPARE(failed.count(), 1);
        QCOMPARE(context()->currentClass()->status(), status);
        const auto reported = [&] {
            int count = 0;
            for (const HttpFakeRequest &request : server.requests()) {
                const QString text = QUrl::fromPercentEncoding(request.rawQuery.toUtf8() + '&' + request.body);
                count += text.contains(QLatin1String("start class but not ready"));
            }
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(reported(), 1, waitMs);
        for (const HttpFakeRequest &request : server.requests()) {
            QVERIFY2(!request.path.startsWith(QLatin1String("/tovanli/class/")), qPrintable(request.path));
        }
    }

    // A waiting class long before its start shows no hint; past its start
    // time it hints the teacher to start it, with one toast at a time;
    // entering the class room again and the start close the hint. Leaving,
    // the class end does nothing.
    void theStartHintAndTheEndWhileLeaving()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusWaiting);
        const QString hint = UiResourceManager::instance()->getString(QStringLiteral("toStartClassHint"));
        // The entry's own 2 s tick may have come already on a slow machine
        // (the entry carries no local start time, so the class counts as
        // due): an hour before the start, the rejoin closes that hint and
        // no tick brings it back.
        auto *waiting = const_cast<ClassEntry *>(m_board->currentClass());
        waiting->setLocalStartTime(QDateTime::currentDateTime().addSecs(3600), QDateTime::currentDateTime());
        m_board->setStartHintInterval(10);
        m_board->enterClassRoom();
        {
            TimerTicks ticks(m_board);
            QTRY_VERIFY_WITH_TIMEOUT(ticks.most() >= 5, waitMs);
        }
        QCOMPARE(m_board->startHintToastId(), -1);
        QVERIFY(!ToastTipManager::instance()->isTipShowing(hint));
        waiting->setLocalStartTime(QDateTime::currentDateTime().addSecs(-60), QDateTime::currentDateTime());
        QTRY_VERIFY_WITH_TIMEOUT(m_board->startHintToastId() > 0, waitMs);
        QVERIFY(ToastTipManager::instance()->isTipShowing(hint));
        // Once while its toast lives, however often the timer ticks.
        const int shown = m_board->startHintToastId();
        {
            TimerTicks ticks(m_board);
            QTRY_VERIFY_WITH_TIMEOUT(ticks.most() >= 5, waitMs);
        }
        QCOMPARE(m_board->startHintToastId(), shown);
        QCOMPARE(toastsShowing(hint), 1);
        // Entering the class room again (a rejoin) closes it; it comes back
        // while the class waits, and the start closes it.
        m_board->enterClassRoom();
        QVERIFY(!ToastTipManager::instance()->isTipShowing(hint));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->startHintToastId() > 0, waitMs);
        QCOMPARE(toastsShowing(hint), 1);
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
        QTest::newRow("not due yet (2)") << true
                                         << QByteArray(
                                                R"({"status":2,"message":"lesson date > today","data":{"status":0}})")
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
            business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/start"),
                              HttpFakeReply::json(reply));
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
    // The "class" messages of the message channel as the signalling server
    // relayed them to the room.
    QList<QJsonObject> classMessages() const
    {
        QList<QJsonObject> found;
        for (const SignallingRecord &record : m_signalling.received(QStringLiteral("stream"))) {
            const QJsonObject payload = record.payload.toObject();
            if (payload.value(QStringLiteral("mtype")).toString() == QLatin1String("class")) {
                found << QJsonDocument::fromJson(payload.value(QStringLiteral("message")).toString().toUtf8()).object();
            }
        }
        return found;
    }

    int reportsWithOpt(const QString &opt) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_scope->configServer().requests()) {
            count += request.query.queryItemValue(QStringLiteral("opt")) == opt ||
                     QString::fromUtf8(request.body).contains(QLatin1String("opt=") + opt);
        }
        return count;
    }

    // Reports of the student's stage state for the user, read from the
    // report requests' text.
    int stageReports(const QString &userId, const QString &state) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_scope->configServer().requests()) {
            const QString text = QUrl::fromPercentEncoding(request.rawQuery.toUtf8() + '&' + request.body);
            count +=
                text.contains(QLatin1String("student_stage_info")) && text.contains(userId) && text.contains(state);
        }
        return count;
    }

    // The class started and ended messages reach the room with their fields,
    // and the start is reported, only for a class read while it waited; a
    // class already running when read started before.
    void classStartedAndEndedMessages_data()
    {
        QTest::addColumn<int>("readStatus");
        QTest::addColumn<bool>("announced");
        QTest::newRow("read waiting") << int(ClassEntry::StatusWaiting) << true;
        QTest::newRow("read ongoing") << int(ClassEntry::StatusOngoing) << false;
    }

    void classStartedAndEndedMessages()
    {
        QFETCH(int, readStatus);
        QFETCH(bool, announced);
        m_signalling.clearRecords();
        m_scope->configServer().clearRequests();
        enterClass(QStringLiteral("1vs1"), readStatus);
        const ClassEntry *entry = m_board->currentClass();
        QCOMPARE(entry->initialStatus(), readStatus);
        m_board->classStarted(entry);
        m_board->postClassEnd(entry);
        // The end is always announced: it follows the start in the room.
        QTRY_VERIFY_WITH_TIMEOUT(!classMessages().isEmpty(), waitMs);
        const QList<QJsonObject> messages = classMessages();
        QCOMPARE(messages.size(), announced ? 2 : 1);
        if (announced) {
            const QJsonObject start = messages.constFirst();
            QCOMPARE(start.value(QStringLiteral("cmdtype")).toString(), QStringLiteral("start"));
            QCOMPARE(start.value(QStringLiteral("appid")).toString(), QStringLiteral("app1"));
            QCOMPARE(start.value(QStringLiteral("roomId")).toString(), lesson);
            QCOMPARE(start.value(QStringLiteral("userId")).toString(), teacherId);
            QCOMPARE(start.value(QStringLiteral("classType")).toString(), QString::number(context()->classMode()));
            QCOMPARE(start.value(QStringLiteral("className")).toString(), QStringLiteral("Algebra"));
        }
        const QJsonObject end = messages.constLast();
        QCOMPARE(end.value(QStringLiteral("cmdtype")).toString(), QStringLiteral("end"));
        QCOMPARE(end.value(QStringLiteral("roomId")).toString(), lesson);
        QCOMPARE(end.value(QStringLiteral("userId")).toString(), teacherId);
        QTRY_COMPARE_WITH_TIMEOUT(reportsWithOpt(QStringLiteral("end_class_ret")), 1, waitMs);
        QCOMPARE(reportsWithOpt(QStringLiteral("start_class_ret")), announced ? 1 : 0);
    }

    // A waiting class entered 5 s before its start: the reminder shows at
    // the hint timer's first tick, and once.
    void theStartReminderFiveSecondsBefore()
    {
        // Entered a minute before: the entry's own hint timer may tick on a
        // busy machine while the class is entered, and finds nothing to say.
        const QString start = QDateTime::currentDateTime().addSecs(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusWaiting, start);
        QVERIFY(m_board->startHintToastId() <= 0);
        auto *entry = const_cast<ClassEntry *>(m_board->currentClass());
        entry->setLocalStartTime(QDateTime::currentDateTime().addSecs(5), QDateTime::currentDateTime());
        const QString hint = UiResourceManager::instance()->getString(QStringLiteral("toStartClassHint"));
        m_board->startHintTimer();
        // The hint timer is the board's one 2000 ms timer; its ticks are
        // counted, not the time they took on a machine that may be busy.
        int hintTimer = 0;
        for (const QAbstractEventDispatcher::TimerInfo &timer : scheduledTimers(m_board.data())) {
            if (timer.interval == 2000) {
                QCOMPARE(hintTimer, 0);
                hintTimer = timer.timerId;
            }
        }
        QVERIFY(hintTimer);
        TimerTickWatch ticks(m_board.data(), hintTimer, [this] { return m_board->startHintToastId() > 0; });
        QTRY_VERIFY_WITH_TIMEOUT(m_board->startHintToastId() > 0, waitMs);
        // The first tick found no reminder and showed it.
        QCOMPARE(ticks.statesBeforeTicks().value(0, true), false);
        QVERIFY(ticks.ticks() == 1 || ticks.statesBeforeTicks().at(1));
        QVERIFY(ToastTipManager::instance()->isTipShowing(hint));
        const int shown = m_board->startHintToastId();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.ticks() >= 3, waitMs);
        QCOMPARE(m_board->startHintToastId(), shown);
    }

    // A failed end is tipped with the server's text and reported as a
    // failed toggle; a failure of another class changes nothing.
    void aFailedEnd()
    {
        m_windows = std::make_unique<MainWindowFixture>();
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        QSignalSpy failed(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass);
        QStringList tips;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] { tips << answerTips(); });
        answer.start(20);

        ClassEntry other(classJson(QStringLiteral("1vs1"), ClassEntry::StatusOngoing));
        m_board->onEndClassFailed(&other, QStringLiteral("not yours"));
        m_board->onStartClassFailed(&other, QStringLiteral("not yours"));
        QCOMPARE(failed.count(), 0);

        m_board->onEndClassFailed(m_board->currentClass(), QStringLiteral("server said no"));
        answer.stop();
        QCOMPARE(tips, QStringList{QStringLiteral("server said no")});
        QCOMPARE(failed.count(), 1);
    }

    // Recording network errors of the first moments wait for the record-hint
    // timer and show one toast then; an error that resumed shows none.
    void recordingNetworkErrorsWaitForTheHintTimer_data()
    {
        QTest::addColumn<bool>("resumed");
        QTest::newRow("two errors") << false;
        QTest::newRow("an error, then a resume") << true;
    }

    void recordingNetworkErrorsWaitForTheHintTimer()
    {
        QFETCH(bool, resumed);
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        const QString text = UiResourceManager::instance()->getString(QStringLiteral("obs_failedToConnectRTMPServer"));
        ToastTipManager::instance()->closeAll();
        m_board->stopRecordHintTimer();
        m_board->setRecordHintInterval(600);
        m_board->startRecordHintTimer();
        emit StreamContextSignal::instance()->signal_vmCaptureAdapterNetworkError();
        if (resumed) {
            emit StreamContextSignal::instance()->signal_vmCaptureAdapterNetworkResume();
        } else {
            emit StreamContextSignal::instance()->signal_vmCaptureAdapterNetworkError();
        }
        QVERIFY(!ToastTipManager::instance()->isTipShowing(text));
        QTRY_VERIFY_WITH_TIMEOUT(!m_board->isRecordHintTimerRunning(), waitMs);
        QCOMPARE(ToastTipManager::instance()->isTipShowing(text), !resumed);
        // Once the first moments are over an error shows at once.
        ToastTipManager::instance()->closeAll();
        emit StreamContextSignal::instance()->signal_vmCaptureAdapterNetworkError();
        QVERIFY(ToastTipManager::instance()->isTipShowing(text));
    }

    // The desktop recorder's lost server keeps it with the lasting tip; any
    // other failure switches to the media SDK's recorder, and when that one
    // fails too, to document recording, configured in the recorder's order
    // with the record server last announced as the preferred one.
    void recorderFailuresFallBack()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        CallRecordingDocRecorder recorder;
        DocRecorder::setInstance(&recorder);
        // A machine that can run the media SDK's recorder.
        QTemporaryDir proc;
        QFile cpuinfo(proc.filePath(QStringLiteral("cpuinfo")));
        QVERIFY(cpuinfo.open(QIODevice::WriteOnly));
        cpuinfo.write("model name\t: Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz\n");
        cpuinfo.close();
        QFile meminfo(proc.filePath(QStringLiteral("meminfo")));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        meminfo.write("MemTotal: 16318412 kB\nMemAvailable: 9876543 kB\n");
        meminfo.close();
        platform::os::setProcRoot(proc.path());
        RecordAdapter *desktop = RecordAdapter::instance();
        QVERIFY(!RecordAdapter::isVmRecorderInUse());
        const QString tip = UiResourceManager::instance()->getString(QStringLiteral("obs_failedToConnectRTMPServer"));
        ToastTipManager::instance()->closeAll();

        emit RecordAdapterSignal::instance()->signal_exception(4, QStringLiteral("server lost"));
        QCOMPARE(RecordAdapter::instance(), desktop);
        QVERIFY(ToastTipManager::instance()->isTipShowing(tip));
        QVERIFY(recorder.calls.isEmpty());

        context()->setConfigParam(QStringLiteral("recordServerUrls"), QStringLiteral("rtmp://a;rtmp://b"));
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(QStringLiteral("rtmp://b"));
        QCOMPARE(context()->localData(QStringLiteral("recordServerUrl")), QStringLiteral("rtmp://b"));

        // The media SDK's recorder takes over only on a screen of at most
        // 1600 x 900; on a larger one document recording follows at once.
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const bool vmRecorderFits = screen.width() <= 1600 && screen.height() <= 900;
        emit RecordAdapterSignal::instance()->signal_exception(1, QStringLiteral("crashed"));
        QCOMPARE(RecordAdapter::isVmRecorderInUse(), vmRecorderFits);
        if (vmRecorderFits) {
            QVERIFY(recorder.calls.isEmpty());
            emit RecordAdapterSignal::instance()->signal_exception(1, QStringLiteral("crashed again"));
        }
        DocRecorder::setInstance(nullptr);
        ClassController *controller = context()->classController();
        const QStringList expected{QStringLiteral("setRecordServers rtmp://a;rtmp://b rtmp://b"),
                                   QStringLiteral("setMicrophone"),
                                   QStringLiteral("enableMicRecord"),
                                   QStringLiteral("setSpeaker"),
                                   QStringLiteral("setCaptureWidget WhiteBoardPanel MainWindowPreviewFrame"),
                                   QStringLiteral("setFrameRateAndBitrate %1 %2")
                                       .arg(controller->recordFps())
                                       .arg(controller->recordVideoBitrate() * 1000),
                                   QStringLiteral("start")};
        QCOMPARE(recorder.calls, expected);
        platform::os::setProcRoot(QString());
        // The media SDK's recorder is never switched back: the test ends it.
        if (RecordAdapter::isVmRecorderInUse()) {
            delete RecordAdapter::instance();
        }
    }

    // With the message channel logged out every tool button only shows
    // "memberlistoffline" for 5 s; logged in, the responder opens its view
    // and a second press opens a fresh one in its place.
    void toolButtons()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        const QString offline = UiResourceManager::instance()->getString(QStringLiteral("memberlistoffline"));
        context()->runtimeInfo()->setChannelOnline(false);
        ToastTipManager::instance()->closeAll();
        m_board->slot_onClickResponder();
        m_board->slot_onClickDice();
        m_board->slot_onClickTimer();
        QVERIFY(ToastTipManager::instance()->isTipShowing(offline));
        QVERIFY(m_board->findChildren<ResponderController *>().isEmpty());
        QVERIFY(!m_board->diceDialogManager());

        context()->runtimeInfo()->setChannelOnline(true);
        m_board->slot_onClickResponder();
        const QList<ResponderController *> responders = m_board->findChildren<ResponderController *>();
        QCOMPARE(responders.size(), 1);
        QPointer<QWidget> view = responders.constFirst()->view();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->size(), QSize(300, 200));
        const QPoint slideCentre = m_board->sliderFrame()->mapToGlobal(m_board->sliderFrame()->rect().center());
        QVERIFY((view->frameGeometry().center() - slideCentre).manhattanLength() <= 2);
        m_board->slot_onClickResponder();
        QCOMPARE(m_board->findChildren<ResponderController *>().size(), 1);
        QVERIFY(responders.constFirst()->view() && responders.constFirst()->view() != view);
        QVERIFY(responders.constFirst()->view()->isVisible());
        QTRY_VERIFY(!view);
        m_board->slot_onClickDice();
        QVERIFY(m_board->diceDialogManager());

        // The timer opens its countdown over the slide frame; pressed again
        // while it is open, the countdown keeps its time, place and index.
        QVERIFY(m_board->findChildren<TeacherTimerDialog *>().isEmpty());
        m_board->slot_onClickTimer();
        const QList<TeacherTimerDialog *> timers = m_board->findChildren<TeacherTimerDialog *>();
        QCOMPARE(timers.size(), 1);
        TeacherTimerDialog *timer = timers.constFirst();
        QVERIFY(timer->isVisible());
        // The responder's view is still open over the slide's centre: the
        // countdown opens beside it, within the slide frame.
        const QPointer<QWidget> responderView = responders.constFirst()->view();
        QVERIFY(responderView && responderView->isVisible());
        QVERIFY(!timer->frameGeometry().intersects(responderView->frameGeometry()));
        const QRect slideArea(m_board->sliderFrame()->mapToGlobal(QPoint(0, 0)), m_board->sliderFrame()->size());
        QVERIFY(slideArea.contains(timer->frameGeometry()));
        timer->setSeconds(90);
        timer->startCountdown();
        timer->move(timer->pos() + QPoint(-30, 20));
        const QPoint placed = timer->pos();
        const int index = timer->timerIndex();
        m_board->slot_onClickTimer();
        QCOMPARE(m_board->findChildren<TeacherTimerDialog *>(), timers);
        QCOMPARE(timer->pos(), placed);
        QCOMPARE(timer->timerIndex(), index);
        QCOMPARE(timer->state(), int(TimerDialog::Running));
        QVERIFY(timer->seconds() > 80);
    }

    // Under the English tables (the interface of any desktop whose locale is
    // not Chinese) no widget of the classroom carries Chinese: no text, tool
    // tip, window title or action of any widget, hidden ones included, since
    // a dialog or a tool tip shows them later.
    void theEnglishInterfaceShowsNoChinese_data()
    {
        QTest::addColumn<QString>("category");
        QTest::newRow("small class") << "smallClass";
        QTest::newRow("one-to-one") << "1vs1";
        QTest::newRow("one-to-many") << "1vsN";
    }

    void theEnglishInterfaceShowsNoChinese()
    {
        QFETCH(QString, category);
        enterClass(category, ClassEntry::StatusOngoing);
        QTRY_VERIFY_WITH_TIMEOUT(!shownDocId().isEmpty(), waitMs);
        const auto chinese = [](const QString &text) {
            for (const QChar c : text) {
                const ushort u = c.unicode();
                if ((u >= 0x2e80 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef)) {
                    return true;
                }
            }
            return false;
        };
        QStringList found;
        for (QWidget *widget : QApplication::allWidgets()) {
            QStringList texts{widget->windowTitle(), widget->toolTip(), widget->statusTip(), widget->whatsThis(),
                              widget->accessibleName()};
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                texts << label->text();
            }
            if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                texts << button->text();
            }
            if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
                texts << edit->text() << edit->placeholderText();
            }
            if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
                texts << edit->toPlainText() << edit->placeholderText();
            }
            if (auto *box = qobject_cast<QComboBox *>(widget)) {
                for (int i = 0; i < box->count(); ++i) {
                    texts << box->itemText(i);
                }
            }
            if (auto *group = qobject_cast<QGroupBox *>(widget)) {
                texts << group->title();
            }
            if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    texts << tabs->tabText(i) << tabs->tabToolTip(i);
                }
            }
            for (const QAction *action : widget->actions()) {
                texts << action->text() << action->toolTip();
            }
            for (const QString &text : qAsConst(texts)) {
                if (chinese(text)) {
                    found << QStringLiteral("%1 \"%2\": %3")
                                 .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                      text.left(80));
                }
            }
        }
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // The sign-in page opens with the UI language ("en" gives en, anything
    // else, "EN" too, zh) and the view's duration, 395 x 270 centred on the
    // slide frame.
    void theSignInPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("EN") << "EN"
                            << "zh";
        QTest::newRow("ch") << "ch"
                            << "zh";
    }

    void theSignInPage()
    {
        QFETCH(QString, language);
        QFETCH(QString, lang);
        m_windows = std::make_unique<MainWindowFixture>();
        enterClass(QStringLiteral("3vsn"), ClassEntry::StatusOngoing);
        m_pages.clearRequests();
        m_pages.setDefaultReply(HttpFakeReply::json("<html></html>"));
        context()->setConfigParam(QStringLiteral("largeClassSignIn"), m_pages.baseUrl() + QStringLiteral("/signin"));
        context()->setLocalData(QStringLiteral("language"), language);
        m_board->onLargeClassSignIn();
        QVERIFY(m_pages.waitForRequests(1, waitMs));
        const HttpFakeRequest request = m_pages.request(0);
        QCOMPARE(request.path, QStringLiteral("/signin"));
        QCOMPARE(request.rawQuery, QStringLiteral("lang=%1&duration=10").arg(lang));
        SignInView *view = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            view = view ? view : qobject_cast<SignInView *>(widget);
        }
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->size(), QSize(395, 270));
        QWidget *slide = m_board->sliderFrame();
        QCOMPARE(view->pos(), slide->mapToGlobal(QPoint((slide->width() - 395) / 2, (slide->height() - 270) / 2)));
        // The class's end closes it.
        emit NotificationCenter::instance()->signal_CloseLargeClassSignInView();
        QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), waitMs);
        context()->setLocalData(QStringLiteral("language"), QString());
    }
    // The end request the server does not take: the end's tip and a failed
    // toggle, the class still running.
    void anEndTheServerRefuses()
    {
        m_windows = std::make_unique<MainWindowFixture>();
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        context()->runtimeInfo()->setChannelOnline(true);
        HttpFake &business = m_scope->configServer();
        business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/end"),
                          HttpFakeReply::json(R"({"status":2,"message":"no","data":{"status":1}})"));
        QSignalSpy failed(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass);
        QStringList shown;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] { shown << answerTips(); });
        answer.start(20);
        m_board->startClass();
        answer.stop();
        UiResourceManager *texts = UiResourceManager::instance();
        QCOMPARE(shown, (QStringList{texts->getString(QStringLiteral("endclassboxhint")),
                                     texts->getString(QStringLiteral("endclassfailed"))}));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(context()->currentClass()->status(), int(ClassEntry::StatusOngoing));
    }
    // A double click on the core video brings the document back into the
    // content area, unless the teacher shares the screen.
    void aDoubleClickOnTheCoreVideo_data()
    {
        QTest::addColumn<bool>("sharing");
        QTest::newRow("not sharing") << false;
        QTest::newRow("sharing the screen") << true;
    }

    void aDoubleClickOnTheCoreVideo()
    {
        QFETCH(bool, sharing);
        enterOngoingClass();
        m_board->flipContentToVideo();
        QCOMPARE(m_board->contentMode(), 1);
        context()->classController()->setSharingScreen(sharing);
        m_board->doubleClickedPreview(m_board->coreVideoFrame());
        QTRY_COMPARE_WITH_TIMEOUT(m_board->docManager()->pendingCount(), 0, waitMs);
        QCOMPARE(m_board->contentMode(), sharing ? 1 : 2);
        QCOMPARE(m_board->sliderFrame()->isVisible(), !sharing);
        context()->classController()->setSharingScreen(false);
        m_board->flipContentToSlide();
        m_keepEntry = m_board->contentMode() == 2;
    }
    // The replay of a recorded large class on a 1366 x 768 board: the
    // largest 16:9 area whose height is a multiple of 9, the side frame as
    // its right column, the teacher's name over it, the toasts shifted.
    void theLargeClassReplayLayout()
    {
        // A board of its own: the replay needs no channel.
        context()->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"Teacher","type":"teacher","token":"tok-t1"})"));
        context()->setCurrentClass(classJson(QStringLiteral("largeClass"), ClassEntry::StatusFinished,
                                             QStringLiteral("2026-12-12 09:00:00"), {{"record_mode", 4}}));
        QCOMPARE(context()->classMode(), 3);
        TeacherClassBoard board;
        board.setup();
        board.setCurrentClass(context()->currentClass());
        QCOMPARE(board.currentClass()->recordMode(), 4);
        auto *replayer = new ReplayerSpace::Replayer(&board);
        auto *side = new QFrame(&board);
        BoardProbe::setReplayer(&board, replayer);
        BoardProbe::setExploreFrame(&board, side);
        board.show();
        board.resize(1366, 768);
        board.resizeReplayFrame();
        QCOMPARE(replayer->geometry(), QRect(3, 1, 1360, 765));
        QCOMPARE(side->parentWidget(), replayer);
        QCOMPARE(side->geometry(), QRect(1020, 0, 340, 765));
        QVERIFY(side->isVisible());
        QCOMPARE(replayer->layoutMargins(), QMargins(0, 0, 340, 0));
        auto *name = replayer->findChild<QLabel *>(QStringLiteral("largeClassTeacherNameLabel"));
        QVERIFY(name);
        QCOMPARE(name->geometry(), QRect(1030, 225, 320, 20));
        QCOMPARE(name->text(), QStringLiteral("Teacher"));
        QCOMPARE(ToastTipManager::instance()->horizontalOffset(), -170);
        QVERIFY(!board.sliderFrame() || !board.sliderFrame()->isVisible());
        QVERIFY(!board.coreVideoFrame() || !board.coreVideoFrame()->isVisible());
        ToastTipManager::instance()->setHorizontalOffset(0);
        BoardProbe::setReplayer(&board, nullptr);
        BoardProbe::setExploreFrame(&board, nullptr);
        delete replayer;
    }
    // Entering a class whose store kept a document brings that document
    // back and does not open the class's default courseware again.
    void aStoredDocumentReplacesTheDefaultCourseware()
    {
        QTemporaryDir dir;
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString course = dir.filePath(QStringLiteral("course.png"));
        const QString kept = dir.filePath(QStringLiteral("kept.png"));
        QVERIFY(picture.save(course) && picture.save(kept));
        serializationCenter *store = serializationCenter::instance();
        store->setDefaultDocUrl(kept, lesson, QStringLiteral("0"));
        store->setDefaultDocName(QStringLiteral("kept.png"), lesson, QStringLiteral("0"));
        m_student->clearSignals();
        // A class read afresh, with its courseware address. This process has
        // no drawing engine: the whiteboard's stroke recovery gives up soon.
        context()->clearCurrentClass();
        MutiDocManager::instance()->setRecoveryRetryInterval(10);
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing, QString(), {{"lesson_slide_url", course}});
        QCOMPARE(m_board->currentClass()->lessonSlideUrl(), course);
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QJsonObject &opened : received(QStringLiteral("openDoc"))) {
                    if (opened.value(QStringLiteral("docUrl")).toString() == kept) {
                        return true;
                    }
                }
                return false;
            },
            waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_board->docManager()->pendingCount(), 0, waitMs);
        for (const QJsonObject &opened : received(QStringLiteral("openDoc"))) {
            QVERIFY(opened.value(QStringLiteral("docUrl")).toString() != course);
        }
        MutiDocManager::instance()->setRecoveryRetryInterval(1000);
    }

    // Entering an ongoing class locks the board's tools while the lesson's
    // documents are recovered; the tools come back 1200 ms after the
    // recovery ended.
    void theToolsWaitForTheRecovery()
    {
        QList<QPair<bool, qint64>> changes;
        QElapsedTimer clock;
        clock.start();
        const QMetaObject::Connection watch = connect(
            NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate, this, [&](bool enabled) {
                changes.append({enabled, clock.elapsed()});
            });
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty() && changes.constLast().first, waitMs);
        disconnect(watch);
        int locked = -1;
        for (int i = 0; i < changes.size(); ++i) {
            if (!changes.at(i).first) {
                locked = i;
            }
        }
        QVERIFY(locked >= 0 && locked + 1 < changes.size());
        const qint64 waited = changes.at(locked + 1).second - changes.at(locked).second;
        QVERIFY2(waited >= 1150 && waited < 10000, qPrintable(QString::number(waited)));
    }
    // The student's stream as seen by the student: the teacher moves the
    // student's preview to the main position (play mode 1) only while the
    // camera is open and the screen is not shared; leaving the ongoing
    // class gives it back the secondary place (play mode 2), and the
    // student on the stage is reported off it before the board forgets the
    // stage.
    void aStudentOnTheMainPositionAndBack()
    {
        m_windows = std::make_unique<MainWindowFixture>();
        context()->setStreamService(QStringLiteral("agora"));
        enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing);
        QCOMPARE(context()->classMode(), 2);
        const QString url = QStringLiteral("app1_L100_s1_1");
        QVERIFY(m_student->run(cmd("addStream", {{"url", url}, {"streamType", 3}, {"playMode", 2}})));
        QVERIFY(m_student->run(cmd("updateStreamDeviceStatus", {{"url", url}, {"streamType", 1}, {"status", 0}})));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->playerEntry(url), waitMs);
        PreviewVideoHolder *preview = m_board->actorsPreviewFrame()->findVideoHolder(studentId, 3);
        QVERIFY(preview && preview->source());
        m_student->clearSignals();
        const auto playModes = [&] {
            QList<int> modes;
            for (const QJsonArray &args : m_student->signalArgs(QStringLiteral("signal_streamChanged"))) {
                const QJsonObject info = QJsonDocument::fromJson(args.at(0).toString().toUtf8()).object();
                if (info.value(QStringLiteral("streamUrl")).toString() == url) {
                    modes << info.value(QStringLiteral("playMode")).toVariant().toInt();
                }
            }
            return modes;
        };

        // Refused: the camera closed, then the screen shared (with its tip).
        QTRY_COMPARE_WITH_TIMEOUT(int(preview->cameraState()), 0, waitMs);
        QObject *player = static_cast<QObject *>(m_board->playerEntry(url)->player());
        m_board->flipPreviewToPrimary(preview);
        QVERIFY(m_board->coreVideoHolder()->source() != player);
        QStringList tips;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] { tips << answerTips(); });
        answer.start(20);
        context()->classController()->setSharingScreen(true);
        QVERIFY(m_student->run(cmd("updateStreamDeviceStatus", {{"url", url}, {"streamType", 1}, {"status", 1}})));
        QTRY_COMPARE_WITH_TIMEOUT(int(preview->cameraState()), 1, waitMs);
        m_board->flipPreviewToPrimary(preview);
        context()->classController()->setSharingScreen(false);
        answer.stop();
        QCOMPARE(tips, QStringList{
                           UiResourceManager::instance()->getString(QStringLiteral("ShareScreenOnPlatformTipsText"))});
        QVERIFY(m_board->coreVideoHolder()->source() != player);

        // The camera open, nothing shared: the student's stream goes to the
        // main position.
        m_board->flipPreviewToPrimary(preview);
        QCOMPARE(m_board->coreVideoHolder()->source(), player);
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_streamChanged")));
        QTRY_COMPARE_WITH_TIMEOUT(playModes(), QList<int>{1}, waitMs);

        m_scope->configServer().clearRequests();
        m_board->exitClassRoom(eLeaveFrom(0));
        QTRY_COMPARE_WITH_TIMEOUT(playModes(), (QList<int>{1, 2}), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(stageReports(studentId, QStringLiteral("offstage")) >= 1, waitMs);
        context()->setStreamService(QString());
    }

    // The stream announcements the student received since the last clear,
    // by stream: the play mode last announced ("0" for a removal) and, for
    // the large class's mix stream, its screen and teacher streams ("none"
    // for an empty one); "slide", the slide's visibility last told. The
    // teacher's own streams go by their roles; sentinels are left out.
    QMap<QString, QString> announcements() const
    {
        ClassController *controller = context()->classController();
        QMap<QString, QString> roles{{controller->cameraStreamId(), QStringLiteral("camera")},
                                     {controller->screenStreamId(), QStringLiteral("screen")},
                                     {controller->mixStreamId(), QStringLiteral("mix")},
                                     {QString(), QStringLiteral("none")},
                                     {QStringLiteral("app1_L100_s1_1"), QStringLiteral("student")}};
        if (context()->classMode() == 3) {
            // The parts of the composed stream; the camera's id may be the
            // one the other classes use.
            roles.insert(controller->backupCameraStreamId(), QStringLiteral("lcCamera"));
            roles.insert(controller->backupScreenStreamId(), QStringLiteral("lcScreen"));
        }
        QMap<QString, QString> found;
        for (const char *name :
             {"signal_streamAdded", "signal_streamResumed", "signal_streamChanged", "signal_streamRemoved"}) {
            for (const QJsonObject &info : m_student->messages(QLatin1String(name))) {
                const QString role = roles.value(info.value(QStringLiteral("streamUrl")).toString());
                if (role.isEmpty()) {
                    continue;
                }
                const bool removed = QLatin1String(name) == QLatin1String("signal_streamRemoved");
                found.insert(role, removed ? QStringLiteral("0")
                                           : info.value(QStringLiteral("playMode")).toVariant().toString());
                if (role == QLatin1String("mix")) {
                    found.insert(QStringLiteral("mix.screen"),
                                 roles.value(info.value(QStringLiteral("screenStreamUrl")).toString()));
                    found.insert(QStringLiteral("mix.teacher"),
                                 roles.value(info.value(QStringLiteral("teacherStreamUrl")).toString()));
                }
            }
        }
        const QList<QJsonArray> visible = m_student->signalArgs(QStringLiteral("signal_onSetSlideVisible"));
        if (!visible.isEmpty()) {
            found.insert(QStringLiteral("slide"), QString::number(visible.constLast().at(0).toVariant().toInt()));
        }
        return found;
    }

    // Waits until everything the teacher sent before reached the student: a
    // stream message of its own sent last on the same channel.
    bool flushStreamMessages()
    {
        static int count = 0;
        const QString sentinel = QStringLiteral("sentinel-%1").arg(++count);
        StreamSession::current()->addStream(sentinel, 3, 2);
        return QTest::qWaitFor(
            [&] {
                for (const QJsonObject &info : m_student->messages(QStringLiteral("signal_streamAdded"))) {
                    if (info.value(QStringLiteral("streamUrl")).toString() == sentinel) {
                        return true;
                    }
                }
                return false;
            },
            waitMs);
    }

    // One table of class mode x the preview put on the stage (own camera,
    // own camera carrying the screen bit, a student's player) x what the
    // core video showed before, against the stream messages the student
    // member receives; then the document back in the content area. The
    // teacher's documents are always synchronised, so the second stream is
    // never published in place of them.
    void theStageAnnouncements_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("core");
        QTest::addColumn<QString>("onStage");
        QTest::addColumn<QString>("backToSlide");
        QTest::newRow("one-to-one, own camera") << "1vs1"
                                                << "own"
                                                << "none"
                                                << "camera=1"
                                                << "camera=2";
        QTest::newRow("one-to-one, own camera with the screen bit") << "1vs1"
                                                                    << "ownScreen"
                                                                    << "none"
                                                                    << "camera=2;screen=-"
                                                                    << "screen=-";
        QTest::newRow("one-to-many, the student over own camera") << "1vsN"
                                                                  << "student"
                                                                  << "own"
                                                                  << "student=1;camera=2"
                                                                  << "student=2";
        QTest::newRow("one-to-many, own camera over the student") << "1vsN"
                                                                  << "own"
                                                                  << "student"
                                                                  << "camera=1;student=2"
                                                                  << "camera=2";
        QTest::newRow("one-to-many, the student on an empty stage") << "1vsN"
                                                                    << "student"
                                                                    << "none"
                                                                    << "student=1;camera=-"
                                                                    << "student=2";
        // The large-class host publishes one composed stream: its camera
        // alone on the stage, screen and camera with the document; the
        // listeners are never told to hide or show the slide.
        QTest::newRow("large class, own camera") << "largeClass"
                                                 << "own"
                                                 << "none"
                                                 << "mix=1;mix.screen=none;mix.teacher=lcCamera;slide=-"
                                                 << "mix=1;mix.screen=lcScreen;mix.teacher=lcCamera;slide=-";
    }

    void theStageAnnouncements()
    {
        QFETCH(QString, category);
        QFETCH(QString, focus);
        QFETCH(QString, core);
        QFETCH(QString, onStage);
        QFETCH(QString, backToSlide);
        m_windows = std::make_unique<MainWindowFixture>();
        context()->setStreamService(QStringLiteral("agora"));
        enterClass(category, ClassEntry::StatusOngoing);
        QTRY_VERIFY_WITH_TIMEOUT(m_board->ownCameraSeat() && m_board->ownCameraSeat()->source(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_board->ownCameraSeat()->cameraState()), 1, waitMs);
        // A seat whose source moves to the core video may go with it.
        QPointer<PreviewVideoHolder> own = m_board->ownCameraSeat();
        QPointer<PreviewVideoHolder> student;
        if (focus == QLatin1String("student") || core == QLatin1String("student")) {
            const QString url = QStringLiteral("app1_L100_s1_1");
            // Announced afresh to this class: an earlier case may have left it.
            QVERIFY(m_student->run(cmd("removeStream", {{"url", url}})));
            QVERIFY(m_student->run(cmd("addStream", {{"url", url}, {"streamType", 3}, {"playMode", 2}})));
            QVERIFY(m_student->run(cmd("updateStreamDeviceStatus", {{"url", url}, {"streamType", 1}, {"status", 1}})));
            QTRY_VERIFY_WITH_TIMEOUT(m_board->playerEntry(url), waitMs);
            student = m_board->actorsPreviewFrame()->findVideoHolder(studentId, 3);
            QVERIFY(student && student->source());
            QTRY_COMPARE_WITH_TIMEOUT(int(student->cameraState()), 1, waitMs);
        }
        if (core != QLatin1String("none")) {
            m_board->flipPreviewToPrimary(core == QLatin1String("own") ? own.data() : student.data());
            QVERIFY(m_board->coreVideoHolder()->source());
        }
        const auto expect = [&](const QString &table) {
            QVERIFY(flushStreamMessages());
            const QMap<QString, QString> got = announcements();
            for (const QString &pair : table.split(QLatin1Char(';'))) {
                const QString role = pair.section(QLatin1Char('='), 0, 0);
                const QString mode = pair.section(QLatin1Char('='), 1);
                QVERIFY2(mode == QLatin1String("-") ? !got.contains(role) : got.value(role) == mode,
                         qPrintable(QStringLiteral("%1: %2 (all: %3)")
                                        .arg(role, got.value(role, QStringLiteral("-")),
                                             QStringList(got.keys()).join(QLatin1Char(',')) + QLatin1Char('/') +
                                                 QStringList(got.values()).join(QLatin1Char(',')))));
            }
        };
        QVERIFY(flushStreamMessages());
        m_student->clearSignals();

        PreviewVideoHolder *focused = focus == QLatin1String("student") ? student.data() : own.data();
        QVERIFY(focused && focused->source());
        if (focus == QLatin1String("ownScreen")) {
            own->setStreamTypes(own->streamTypes() | 4);
        }
        m_board->flipPreviewToPrimary(focused);
        QVERIFY(!m_board->isFlippingPreview());
        expect(onStage);

        m_student->clearSignals();
        if (m_board->contentMode() != 1) {
            m_board->flipContentToVideo();
        }
        m_board->flipContentToSlide();
        QCOMPARE(m_board->contentMode(), 2);
        expect(backToSlide);
        context()->setStreamService(QString());
    }

    // A flip asked for while another runs (here from inside it, when the
    // core video is reset to take the new source) changes no announcement:
    // the student hears only of the teacher's camera on the stage.
    void aFlipDuringAFlipChangesNothing()
    {
        m_windows = std::make_unique<MainWindowFixture>();
        context()->setStreamService(QStringLiteral("agora"));
        enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing);
        QTRY_VERIFY_WITH_TIMEOUT(m_board->ownCameraSeat() && m_board->ownCameraSeat()->source(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_board->ownCameraSeat()->cameraState()), 1, waitMs);
        QPointer<PreviewVideoHolder> own = m_board->ownCameraSeat();
        const QString url = QStringLiteral("app1_L100_s1_1");
        QVERIFY(m_student->run(cmd("removeStream", {{"url", url}})));
        QVERIFY(m_student->run(cmd("addStream", {{"url", url}, {"streamType", 3}, {"playMode", 2}})));
        QVERIFY(m_student->run(cmd("updateStreamDeviceStatus", {{"url", url}, {"streamType", 1}, {"status", 1}})));
        QTRY_VERIFY_WITH_TIMEOUT(m_board->playerEntry(url), waitMs);
        QPointer<PreviewVideoHolder> student = m_board->actorsPreviewFrame()->findVideoHolder(studentId, 3);
        QVERIFY(student && student->source());
        QTRY_COMPARE_WITH_TIMEOUT(int(student->cameraState()), 1, waitMs);
        QVERIFY(flushStreamMessages());
        m_student->clearSignals();

        int tried = 0;
        const QMetaObject::Connection hook =
            connect(m_board->coreVideoHolder(), &VideoHolder::signal_reseted, this, [&] {
                if (m_board->isFlippingPreview() && student) {
                    ++tried;
                    m_board->flipPreviewToPrimary(student);
                }
            });
        m_board->flipPreviewToPrimary(own);
        disconnect(hook);
        QVERIFY(tried > 0);
        QVERIFY(!m_board->isFlippingPreview());
        QVERIFY(flushStreamMessages());
        const QMap<QString, QString> got = announcements();
        QCOMPARE(got.value(QStringLiteral("camera")), QStringLiteral("1"));
        QVERIFY2(!got.contains(QStringLiteral("student")), qPrintable(got.value(QStringLiteral("student"))));
        QVERIFY(m_board->coreVideoHolder()->source() != static_cast<QObject *>(student->source()));
        context()->setStreamService(QString());
    }

    // The large-class host's listeners follow one composed stream: they are
    // sent no page turn, no scroll and no slide visibility, while the same
    // steps in a one-to-many class reach the student. A stream message sent
    // last on the same channel proves nothing else is on its way.
    void theLargeClassHostSendsNoPageOrSlideCommands_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("sent");
        QTest::newRow("one-to-many") << "1vsN" << true;
        QTest::newRow("large class") << "largeClass" << false;
    }

    void theLargeClassHostSendsNoPageOrSlideCommands()
    {
        QFETCH(QString, category);
        QFETCH(bool, sent);
        enterClass(category, ClassEntry::StatusOngoing);
        QCOMPARE(context()->classController()->isLargeClassTeacher(), !sent);
        QTRY_VERIFY_WITH_TIMEOUT(!shownDocId().isEmpty(), waitMs);
        const QString docId = shownDocId();
        QVERIFY(flushStreamMessages());
        m_student->clearSignals();

        m_board->slidePageFlipped(docId, 2, 1);
        m_board->slidePageScrolled(docId, 2, 0.5);
        m_board->flipContentToVideo();
        QCOMPARE(m_board->contentMode(), 1);
        m_board->flipContentToSlide();
        QCOMPARE(m_board->contentMode(), 2);
        QVERIFY(flushStreamMessages());
        QCOMPARE(received(QStringLiteral("gotoDocPage")).size(), sent ? 1 : 0);
        QCOMPARE(received(QStringLiteral("scrollPage")).size(), sent ? 1 : 0);
        QList<bool> visible;
        for (const QJsonArray &args : m_student->signalArgs(QStringLiteral("signal_onSetSlideVisible"))) {
            visible << args.at(0).toBool();
        }
        QCOMPARE(visible, sent ? (QList<bool>{false, true}) : QList<bool>());
    }

    // The board's reset seen step by step from outside, in a waiting class
    // with the teacher's camera on the stage, the page controls, the
    // courseware strip and its button and the start-class view shown, the
    // computer's sound left out of the capture: the teacher leaves the stage
    // while the core video still shows him (his report is sent), then the
    // base reset and the large-class sign-in view, the record hint stopped,
    // page controls, strip, layout view, documents and sound restored, the
    // start-class view last. (The responder and the dice, the last step,
    // are already closed by the base reset's tool dialogs.)
    void theResetOrder()
    {
        m_windows = std::make_unique<MainWindowFixture>();
        context()->setStreamService(QStringLiteral("agora"));
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusWaiting);
        QTRY_VERIFY_WITH_TIMEOUT(m_board->ownCameraSeat() && m_board->ownCameraSeat()->source(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_board->ownCameraSeat()->cameraState()), 1, waitMs);
        m_board->flipPreviewToPrimary(m_board->ownCameraSeat());
        QVERIFY(m_board->coreVideoHolder()->source());
        QVERIFY(m_board->startClassView());
        m_board->pageControlFrame()->show();
        m_board->boardScrollBarFrame()->show();
        m_board->coursewarePreviewFrame()->show();
        m_board->openCoursewareStripButton()->show();
        m_board->startClassView()->show();
        context()->classController()->setSpeakerCaptureOn(false);
        QVERIFY(m_board->isRecordHintTimerRunning());
        const QList<AutoLayoutView *> layouts = MainWindow::instance()->findChildren<AutoLayoutView *>();
        QCOMPARE(layouts.size(), 1);
        m_scope->configServer().clearRequests();

        ResetTrace trace(m_board);
        trace.watch(m_board->pageControlFrame(), QStringLiteral("page controls"));
        trace.watch(m_board->boardScrollBarFrame(), QStringLiteral("scroll bar"));
        trace.watch(m_board->coursewarePreviewFrame(), QStringLiteral("strip"));
        trace.watch(m_board->openCoursewareStripButton(), QStringLiteral("strip button"));
        trace.watch(layouts.constFirst(), QStringLiteral("layout view"));
        trace.watch(m_board->startClassView(), QStringLiteral("start view"));
        connect(NotificationCenter::instance(), &NotificationCenter::signal_CloseLargeClassSignInView, &trace,
                [&] { trace.add(QStringLiteral("sign-in view closed")); });
        m_board->reset();
        const QString sound = QStringLiteral(" no computer sound");
        QCOMPARE(
            trace.steps,
            (QStringList{"base reset [hint docs" + sound + "]", "sign-in view closed [hint docs" + sound + "]",
                         "page controls hidden [docs" + sound + "]", "scroll bar hidden [docs" + sound + "]",
                         "strip hidden [docs" + sound + "]", "strip button hidden [docs" + sound + "]",
                         "layout view closed [docs" + sound + "]", "start view closed []", "start view hidden []"}));
        QVERIFY(context()->classController()->isSpeakerCaptureOn());
        QVERIFY(!m_board->coreVideoHolder()->source());
        // Taken off the stage before the base reset emptied the core video.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const HttpFakeRequest &request : m_scope->configServer().requests()) {
                    const QString text = QUrl::fromPercentEncoding(request.rawQuery.toUtf8() + '&' + request.body);
                    if (text.contains(QLatin1String("teacher_onstage_click_camera"))) {
                        return true;
                    }
                }
                return false;
            }(),
            waitMs);
        context()->setStreamService(QString());
    }

    // A member's notice of the stream service already in use is only
    // logged; a notice of another one is acknowledged to that member. Last:
    // the board then changes its stream service.
    void aStreamServiceNotice()
    {
        enterClass(QStringLiteral("1vs1"), ClassEntry::StatusOngoing);
        const QString current = QStringLiteral("rtc");
        context()->setStreamService(current);
        m_student->clearSignals();
        const QString ack = QStringLiteral("signal_notifyChangeStreamServiceAck");
        m_board->onStreamServiceChangeNotify(current, studentId);
        const QString other = QStringLiteral("zego");
        m_board->onStreamServiceChangeNotify(other, studentId);
        QVERIFY(m_student->waitForSignal(ack));
        const QList<QJsonArray> acks = m_student->signalArgs(ack);
        QCOMPARE(acks.size(), 1);
        QCOMPARE(acks.constFirst().at(0).toString(), other);
        context()->setStreamService(QString());
    }

    // Entering a class sets the teacher's pen from the profile's default
    // mode: document mode starts with the pen off (the teacher's documents
    // are synchronised), any other mode as the class controller allows
    // scribbling. Last: the profile, once read, stays for the process.
    void theScribbleModeOnEntering_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("penOn");
        QTest::newRow("document mode, scribbling allowed") << "1vs1" << false;
        QTest::newRow("whiteboard mode, scribbling allowed") << "1vsN" << true;
    }

    void theScribbleModeOnEntering()
    {
        QFETCH(QString, category);
        QFETCH(bool, penOn);
        QVERIFY(m_scope->app().writeFile(
            QStringLiteral("profile.ini"),
            R"({"1vs1":{"ui":{"scribble":{"defaultMode":"document"}},"control":{"scribble":"enabled"}},)"
            R"("1vsN":{"ui":{"scribble":{"defaultMode":"whiteboard"}},"control":{"scribble":"enabled"}}})"));
        enterClass(category, ClassEntry::StatusOngoing);
        QVERIFY(context()->classController()->isScribbleEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_board->docManager()->currentDocContainer(), waitMs);
        QCOMPARE(m_board->whiteBoardPanel()->scribbleMode(), penOn);
    }
};

QTEST_MAIN(TestTeacherClassBoard)
#include "tst_teacherclassboard.moc"
