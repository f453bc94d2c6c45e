// What the class board reports and reads beside its class: the reward number
// of a rewarded student, the silent device test report, the face-effect
// parameters and the large-class backup mix source, with the report server
// a local fake.
#include "classpageentry.h"
#include "reportserverfixture.h"
#include "rtcservicescope.h"

#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "stream/sdkbase/vmmixstreamprovider.h"
#include "stream/streamsession.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Reaches the board's protected helpers; never made.
struct BoardProbe : ClassBoard
{
    static QString effectParams() { return cameraEffectParams(); }
    // The member pointer is named through BoardProbe, which satisfies the protected access check,
    // yet it can be applied to a plain ClassBoard. A direct call on the board pointer would not
    // compile here, because the board is not a BoardProbe.
    static VmMixStreamProvider *backupMix(ClassBoard *board)
    {
        return (board->*(&BoardProbe::setupBackupMixStreamForLargeClass))();
    }
};

// Keeps the order of arrival and returns an empty list when nothing matches, so callers check the
// size before they call first().
QList<HttpFakeRequest> withSubopt(const QList<HttpFakeRequest> &requests, const QString &subopt)
{
    QList<HttpFakeRequest> found;
    for (const HttpFakeRequest &request : requests) {
        if (queryValue(request, QStringLiteral("subopt")) == subopt) {
            found << request;
        }
    }
    return found;
}

} // namespace

class TestClassBoardReports : public QObject
{
    Q_OBJECT

private:
    // The page is entered with the report server and the rtc service already up. cleanup() takes
    // the three down in the reverse of that order, so the page never outlives what it reports to.
    std::unique_ptr<ReportServerFixture> m_reports;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;

    // Makes the user current before the class and then enters the page. A page that could not be
    // made gives a null board, so each caller verifies the result. The page stays owned by m_page,
    // and the returned board is valid until cleanup().
    ClassBoard *enterPage(const QString &role, const QString &id)
    {
        ClientContext *context = ClientContext::instance();
        // The two-argument arg() fills both places in one pass: %1 is the id and %2 the role, in
        // the opposite order to this method's parameters.
        context->setCurrentUser(QStringLiteral(R"({"id":"%1","name":"Name","type":"%2","token":"t"})").arg(id, role));
        context->setCurrentClass(QStringLiteral(R"({"id":"L100","category":"1vsN","status":1,"title":"Algebra",)"
                                                R"("teacherId":"t1"})"));
        m_page = enterClassPage({});
        return m_page ? m_page->classBoard() : nullptr;
    }

private slots:
    void init()
    {
        // Runs before each data row too, so no row sees the requests of another.
        m_reports = std::make_unique<ReportServerFixture>();
        QVERIFY(m_reports->isReady());
        m_rtc = std::make_unique<RtcServiceScope>();
    }

    void cleanup()
    {
        m_page.reset();
        m_rtc.reset();
        m_reports.reset();
    }

    void rewardNumberReport_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("rewarded");
        QTest::addColumn<bool>("reported");
        // The current user is s1 in all three rows. The second row leaves s1 out of the rewarded
        // list, and the third keeps s1 in it but changes the role, so each tests one condition
        // alone.
        QTest::newRow("a rewarded student") << "student" << QStringList{"s1", "s2"} << true;
        QTest::newRow("a student rewarded nothing") << "student" << QStringList{"s2"} << false;
        QTest::newRow("an assistant") << "assistant" << QStringList{"s1"} << false;
    }

    void rewardNumberReport()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, rewarded);
        QFETCH(bool, reported);
        ClassBoard *board = enterPage(role, QStringLiteral("s1"));
        QVERIFY(board);
        // Takes away what entering the page has already sent, so that the count below is about the
        // reward call.
        m_reports->takeRequests();
        QHash<QString, int> counts;
        for (const QString &id : rewarded) {
            counts.insert(id, 1);
        }
        // Each count is 1 while the last argument is 3. The expected diamonds_num of 3 therefore
        // shows that the report carries the argument and not the student's count.
        board->playClassRewards(counts, rewarded, 3);
        const QList<HttpFakeRequest> sent = withSubopt(m_reports->takeRequests(), QStringLiteral("reward_receive"));
        // QCOMPARE returns from the test on a mismatch, so first() below is reached with exactly
        // one report in the list.
        QCOMPARE(sent.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(queryValue(sent.first(), QStringLiteral("code")), QStringLiteral("49"));
            QCOMPARE(queryValue(sent.first(), QStringLiteral("student_id")), QStringLiteral("s1"));
            QCOMPARE(queryValue(sent.first(), QStringLiteral("diamonds_num")), QStringLiteral("3"));
            QCOMPARE(queryValue(sent.first(), QStringLiteral("extra")), QStringLiteral("student_reward_changed"));
        }
    }

    // The stand-in has one device of each kind: untested devices count as
    // working; a stored verdict and a failed device are told as they are.
    void silentDeviceTestReport()
    {
        ClassBoard *board = enterPage(QStringLiteral("student"), QStringLiteral("s1"));
        QVERIFY(board);
        DeviceController *devices = ClientContext::instance()->classController()->deviceController();
        devices->refreshDevices();
        QVERIFY(!devices->currentCameraId().isEmpty());
        // The verdict 2 differs from the 1 expected of an untested device, so the microphone's
        // report shows whether the stored verdict was used.
        devices->setTestResult(devices->currentMicrophoneId(), 2);
        m_reports->takeRequests();

        board->reportImplicitDeviceTestResults();

        QList<HttpFakeRequest> sent = withSubopt(m_reports->takeRequests(), QStringLiteral("device_test"));
        QCOMPARE(sent.size(), 3);
        // Reports travel side by side: the server sees them in any order.
        std::sort(sent.begin(), sent.end(), [](const HttpFakeRequest &a, const HttpFakeRequest &b) {
            return queryValue(a, QStringLiteral("device_type")) < queryValue(b, QStringLiteral("device_type"));
        });
        // Listed in the order of device_type after the sort: 1 is the camera, 2 the microphone and
        // 3 the speaker. The results below follow the same order, which puts the stored 2 in the
        // middle.
        const QStringList ids{devices->currentCameraId(), devices->currentMicrophoneId(), devices->currentSpeakerId()};
        const QStringList testResults{"1", "2", "1"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("device_type")), QString::number(i + 1));
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("device_id")), ids.at(i));
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("in_classroom")), QStringLiteral("false"));
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("test_result")), testResults.at(i));
            QCOMPARE(queryValue(sent.at(i), QStringLiteral("sdk_result")), QStringLiteral("1"));
        }
    }

    void faceEffectParameters_data()
    {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QString>("params");
        const QString fallback = QStringLiteral("{ \"whiteFaceParam\": 0.8,   \"thinFaceParam\": 0.9}");
        // A default QByteArray is null and makes the test write no file, whereas QByteArray("") in
        // the next row is empty but not null and creates a file of zero bytes.
        QTest::newRow("no file") << QByteArray() << fallback;
        QTest::newRow("an empty file") << QByteArray("") << fallback;
        QTest::newRow("blank lines") << QByteArray("\n \n") << fallback;
        QTest::newRow("the file's text") << QByteArray(R"({"whiteFaceParam": 0.5, "thinFaceParam": 0.2})")
                                         << QStringLiteral(R"({"whiteFaceParam": 0.5, "thinFaceParam": 0.2})");
        // 70 * 1024 is 71680 bytes. The text is refused as a whole: the fallback is expected, not
        // a shortened read.
        QTest::newRow("larger than any parameter file") << QByteArray(70 * 1024, 'x') << fallback;
    }

    void faceEffectParameters()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, params);
        QFile effect(m_reports->app().filePath(QStringLiteral("camera_effect.dat")));
        if (!file.isNull()) {
            QVERIFY(effect.open(QIODevice::WriteOnly | QIODevice::Truncate));
            effect.write(file);
            effect.close();
        }
        const QString read = BoardProbe::effectParams();
        // Removed before the comparison, because a failing QCOMPARE returns at once and would
        // leave the file behind.
        effect.remove();
        QCOMPARE(read, params);
    }

    void backupMixSourceIsTheFixedMixLayout()
    {
        ClassBoard *board = enterPage(QStringLiteral("teacher"), QStringLiteral("t1"));
        QVERIFY(board);
        // The test takes ownership of the provider, which is deleted when this function returns,
        // before cleanup() destroys the page and its board.
        std::unique_ptr<VmMixStreamProvider> provider(BoardProbe::backupMix(board));
        QVERIFY(provider);
        QCOMPARE(provider->frameSize(), QSize(960, 720));
    }

    // Entering the stream room tells the report server the user's media
    // devices, once.
    void enteringTheStreamRoomReportsTheMediaDevices()
    {
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"id":"s1","name":"Name","type":"student","token":"t"})"));
        context->setCurrentClass(QStringLiteral(R"({"id":"L100","category":"1vsN","status":1,"title":"Algebra",)"
                                                R"("teacherId":"t1"})"));
        m_page = enterClassPage(ClassPageStep::Joined);
        QVERIFY(m_page);
        // Reads the recorded requests without taking them, so repeated polls see the same growing
        // list and the last count covers the whole test.
        const auto mediaDevices = [this] {
            QList<HttpFakeRequest> found;
            for (const HttpFakeRequest &request : m_reports->mainLine().requests()) {
                if (request.path == QLatin1String("/r/mediaDevice.gif")) {
                    found << request;
                }
            }
            return found;
        };
        // The report arrives some time after the page is entered, so the count is polled for up to
        // 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(mediaDevices().size(), 1, 20000);
        QCOMPARE(queryValue(mediaDevices().first(), QStringLiteral("uname")), QStringLiteral("Name"));
        // A second entry of the room (after a reconnection) reports nothing.
        emit StreamSession::current()->signal_enteredStreamRoom(QStringLiteral("L100"));
        // A second report could still be under way right after the signal. Without waiting here,
        // the count of 1 could pass too early.
        QVERIFY(m_reports->settle());
        QCOMPARE(mediaDevices().size(), 1);
    }
};

// The test class is declared in this source file, so the moc output included below supplies the
// meta-object through which Qt Test finds the private slots.
QTEST_MAIN(TestClassBoardReports)
#include "tst_classboardreports.moc"
