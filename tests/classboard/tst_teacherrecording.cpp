// A teacher's recording. The record server the recorder moved to outlives
// the run: one client context on a teacher's board takes the change and
// ends, and a fresh client context over the same user files hands that
// server to the document recorder as the preferred one. A trial lesson is
// never recorded: its recording start neither reports nor records.
#include "classpageentry.h"
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "model/classentry.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Keeps the servers the board configures; records nothing.
class ServerKeepingDocRecorder final : public DocRecorder
{
public:
    QString servers;
    QString preferred;

    void stop() override {}
    bool isRecording() const override { return false; }
    void setRecordServers(const QString &list, const QString &chosen) override
    {
        servers = list;
        preferred = chosen;
    }
};

} // namespace

class TestTeacherRecording : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<TeacherClassBoard> m_board;

    // A run of the client up to a teacher's board in an ongoing lesson; the
    // application folder and the user's files are the first run's.
    void startRun(const QJsonObject &classExtra = QJsonObject())
    {
        if (!m_scope) {
            m_scope = std::make_unique<ClientContextScope>(
                QJsonDocument(QJsonObject{{"recordServerUrls", "rtmp://a;rtmp://b;rtmp://c"}}).toJson());
            QVERIFY(m_scope->isReady());
        } else {
            QVERIFY(initializeClientContext());
        }
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        // The user's configuration sends reports to the business server.
        HttpFake &business = m_scope->configServer();
        const QJsonObject userConfig{{"businessServerUrl", business.baseUrl()},
                                     {"reportServerUrl", QString(business.baseUrl() + QStringLiteral("/r"))}};
        business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                          HttpFakeReply::json(QJsonDocument(QJsonObject{{"status", 1}, {"data", userConfig}}).toJson()));
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"T","type":"teacher","token":"t"})"));
        QJsonObject entry{{"id", "L7"}, {"category", "1vs1"}, {"status", 1}, {"title", "T"}, {"teacherId", "t1"}};
        for (auto it = classExtra.begin(); it != classExtra.end(); ++it) {
            entry.insert(it.key(), it.value());
        }
        context->setCurrentClass(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        QVERIFY(context->currentClass());
        // The IM room of the class was joined: the board takes the class.
        m_page = enterClassPage(ClassPageStep::Joined, QSize());
        QVERIFY(m_page);
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
    }

    int reportsWithOpt(const QString &opt) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_scope->configServer().requests()) {
            count += request.query.queryItemValue(QStringLiteral("opt")) == opt
                     || QString::fromUtf8(request.body).contains(QLatin1String("opt=") + opt);
        }
        return count;
    }

    // The run ends as the program does: the context writes the user's files.
    void endRun()
    {
        m_page.reset();
        m_rtc.reset();
        uninitializeClientContext();
    }

    QString preferredOnStart()
    {
        ServerKeepingDocRecorder recorder;
        DocRecorder::setInstance(&recorder);
        m_board->startDocRecord(false);
        DocRecorder::setInstance(nullptr);
        [&] { QCOMPARE(recorder.servers, QStringLiteral("rtmp://a;rtmp://b;rtmp://c")); }();
        return recorder.preferred;
    }

private slots:
    void cleanup()
    {
        DocRecorder::setInstance(nullptr);
        endRun();
        m_scope.reset();
    }

    void aChangedServerIsPreferredByTheNextRun()
    {
        startRun();
        QCOMPARE(preferredOnStart(), QString());
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(QStringLiteral("rtmp://c"));
        QCOMPARE(preferredOnStart(), QStringLiteral("rtmp://c"));
        endRun();

        startRun();
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("recordServerUrl")), QStringLiteral("rtmp://c"));
        QCOMPARE(preferredOnStart(), QStringLiteral("rtmp://c"));
    }

    // A later report of the board follows as a sentinel, so that a report
    // that should not come had its chance to arrive.
    void aTrialLessonIsNotRecorded_data()
    {
        QTest::addColumn<bool>("trial");
        QTest::newRow("a lesson") << false;
        QTest::newRow("a trial lesson") << true;
    }

    void aTrialLessonIsNotRecorded()
    {
        QFETCH(bool, trial);
        // A trial lesson's status comes as the client's own (2, ongoing).
        startRun(trial ? QJsonObject{{"lessonType", 2}, {"status", 2}} : QJsonObject());
        QCOMPARE(m_board->currentClass()->isExperienceLesson(), trial);
        QCOMPARE(m_board->currentClassStatus(), int(ClassEntry::StatusOngoing));
        // The board started the recording on entering; it is asked again.
        m_board->startRecord();
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(QStringLiteral("rtmp://b"));
        QTRY_COMPARE_WITH_TIMEOUT(reportsWithOpt(QStringLiteral("record_server_changed")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(reportsWithOpt(QStringLiteral("start_record")), trial ? 0 : 2, 20000);
    }
};

QTEST_MAIN(TestTeacherRecording)
#include "tst_teacherrecording.moc"
