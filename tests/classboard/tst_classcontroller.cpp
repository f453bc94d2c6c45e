// The role policy of the current user: every answer and capture setting per
// role and class mode from the configuration and the profile, the stream ids
// over a running stream service, the teacher's mute-all and authorise-all
// memories across lessons and a restart, and the room's authorised users in
// the local data, read back by a new process.
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "model/clientcontext.h"
#include "classboard/assistantclasscontroller.h"
#include "classboard/authorizeduserlist.h"
#include "classboard/studentclasscontroller.h"
#include "classboard/teacherclasscontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

#ifndef CLASSMODEL_CHILD
#error "CLASSMODEL_CHILD must name the child program"
#endif

namespace {

// Every configuration key a row may set; the others of a row read as absent.
const QStringList kConfigKeys{"enableServerRecord",
                              "enableClientRecord",
                              "enableStudentRecord",
                              "recordMode",
                              "backupMixStream",
                              "publishDocumentByVideo",
                              "maxAuthNumber",
                              "largeClassH5MixStream",
                              "largeClassMixStream",
                              "captureBitrate",
                              "captureFps",
                              "previewCaptureBitrate",
                              "previewCaptureFps",
                              "screenShareBitrate",
                              "screenCaptureFps",
                              "RecordVideoBitrate",
                              "RecordFPS"};

// Both values are filled in by one arg() call, which does not search inserted text again. With
// chained calls the id "u%1" would go wrong: the second arg() would find the %1 inside the id and
// turn it into "uteacher".
QString userJson(const QString &role, const QString &id = QStringLiteral("u1"))
{
    return QStringLiteral(R"({"id":"%1","name":"N","type":"%2","token":"t"})").arg(id, role);
}

// Writes needLianMai as the number 1 or 0, not as a JSON boolean. As in userJson, one arg() call
// fills all the places, so an id holding a percent sign stays as it is.
QString classJson(const QString &lessonId, const QString &category, bool needLianMai = false)
{
    return QStringLiteral(R"({"id":"%1","category":"%2","status":1,"needLianMai":%3})")
        .arg(lessonId, category, QString::number(needLianMai ? 1 : 0));
}

// "key=value;key=value" as configuration, every other known key emptied.
void applyConfig(const QString &config)
{
    ClientContext *context = ClientContext::instance();
    // A key that a row sets but kConfigKeys lacks would not be emptied here and would leak into
    // the rows after it. A new key has to be added to that list first.
    for (const QString &key : kConfigKeys) {
        context->setConfigParam(key, QString());
    }
    // An empty string gives no pairs, so applyConfig(QString()) simply empties the known keys.
    for (const QString &pair : config.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The key is the text before the first equals sign and the value is all the rest, so a
        // value may itself hold an equals sign.
        context->setConfigParam(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
}

// Asks the controller for its answers at one moment and turns them into text, booleans as 1 or 0
// and numbers in decimal, so that a row can state its expectations as plain words. The map's names
// are the ones policy_data() may use; a new name has to be added here before a row can mention it.
QMap<QString, QString> policyAnswers(const ClassController &c)
{
    const auto b = [](bool v) { return QString::number(v ? 1 : 0); };
    return {
        {"isInteractive", b(c.isInteractive())},
        {"isInteractiveNonIblClass", b(c.isInteractiveNonIblClass())},
        {"isLargeClassTeacher", b(c.isLargeClassTeacher())},
        {"canShareScreen", b(c.canShareScreen())},
        {"canPublishCamera", b(c.canPublishCamera())},
        {"isLianMaiPublisher", b(c.isLianMaiPublisher())},
        {"isScribbleEnabled", b(c.isScribbleEnabled())},
        {"joinsScribbleRoom", b(c.joinsScribbleRoom())},
        {"isRegularClass", b(c.isRegularClass())},
        {"showsStreamDeviceStatus", b(c.showsStreamDeviceStatus())},
        {"isRecordEnabled", b(c.isRecordEnabled())},
        {"isServerRecordEnabled", b(c.isServerRecordEnabled())},
        {"isClientRecordEnabled", b(c.isClientRecordEnabled())},
        {"recordMode", QString::number(c.recordMode())},
        {"recordingKind", QString::number(c.recordingKind())},
        {"maxAuthNumber", QString::number(c.maxAuthNumber())},
        {"h5MixStreamId", c.h5MixStreamId()},
        {"captureBitrate", QString::number(c.captureBitrate())},
        {"captureFps", QString::number(c.captureFps())},
        {"previewCaptureBitrate", QString::number(c.previewCaptureBitrate())},
        {"previewCaptureFps", QString::number(c.previewCaptureFps())},
        {"screenShareBitrate", QString::number(c.screenShareBitrate())},
        {"screenCaptureFps", QString::number(c.screenCaptureFps())},
        {"recordVideoBitrate", QString::number(c.recordVideoBitrate())},
        {"recordFps", QString::number(c.recordFps())},
    };
}

} // namespace

class TestClassController : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase() and shared by all the test functions. Configuration, local data
    // and users carry over from one to the next, which is why the tests empty what they have set.
    std::unique_ptr<ClientContextScope> m_scope;

    ClientContext *context() const { return ClientContext::instance(); }

    // The user of the role and the class current, as a join makes them.
    bool enter(const QString &role, const QString &lessonId, const QString &category, bool needLianMai = false,
               const QString &userId = QStringLiteral("u1"))
    {
        // The old class goes first, so the user is not changed while the class of an earlier row
        // is still current. The controller belongs to the class entered, so pointers to it from
        // before this call must be fetched again.
        context()->clearCurrentClass();
        context()->setCurrentUser(userJson(role, userId));
        context()->setCurrentClass(classJson(lessonId, category, needLianMai));
        // False when either the controller or the class is missing; callers verify it before they
        // use the controller.
        return context()->classController() && context()->currentClass();
    }

    // A new client process on the same folders: what it reads back.
    QJsonObject restarted(const QString &user, const QString &klass, const QString &room)
    {
        // Starts the child with this program's organisation and application names and the scope's
        // folder, so that it looks in the same places for stored data. It prints what it found as
        // one JSON object. An empty user or class string is passed on as it is when a test needs
        // just the room.
        QProcess child;
        // The child's error output goes straight to the test's own, which keeps standard output
        // free for the JSON read below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(CLASSMODEL_CHILD),
                    {QStringLiteral("context"), QCoreApplication::organizationName(),
                     QCoreApplication::applicationName(), m_scope->app().path(), user, klass, room});
        // A child that does not start, runs longer than 60 seconds or exits with an error gives an
        // empty object. Values looked up in it then read as false or empty.
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            return QJsonObject();
        }
        return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    }

private slots:
    void initTestCase()
    {
        // The appId given here is the first part of the stream ids expected further down, as in
        // app1_L_u1_5.
        m_scope = std::make_unique<ClientContextScope>(R"({"appId":"app1"})");
        QVERIFY(m_scope->isReady());
        // Scribbling is on except in one-to-one classes.
        QVERIFY(m_scope->app().writeFile(
            QStringLiteral("profile.ini"),
            R"({"default":{"control":{"scribble":"enabled"}},"1vs1":{"control":{"scribble":"disabled"}}})"));
    }

    void cleanupTestCase()
    {
        // The class and the users go while the scope they were made under still exists.
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_scope.reset();
    }

    // A row names just the answers it is about, and policy() compares those and no others. The
    // answers are separated by single spaces, so an expected value cannot contain a space.
    void policy_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("needLianMai");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("answers");

        // With nothing configured, recording is off and maxAuthNumber is 8. Scribbling is off
        // because of the 1vs1 entry that initTestCase() wrote to the profile, not because of the
        // role.
        QTest::newRow("teacher one-to-one")
            << "teacher"
            << "1vs1" << false << ""
            << "isInteractive=1 isInteractiveNonIblClass=1 isLargeClassTeacher=0 canShareScreen=1 canPublishCamera=1 "
               "isLianMaiPublisher=0 isScribbleEnabled=0 joinsScribbleRoom=0 isRegularClass=1 "
               "showsStreamDeviceStatus=1 isRecordEnabled=0 recordMode=0 recordingKind=0 maxAuthNumber=8";
        // No recordMode is configured: client recording in a large class gives 4 by itself. The
        // default entry of the profile turns scribbling on, as largeClass has no entry of its own.
        QTest::newRow("teacher large class") << "teacher"
                                             << "largeClass" << false << "enableClientRecord=true"
                                             << "isLargeClassTeacher=1 recordMode=4 isRegularClass=0 "
                                                "isScribbleEnabled=1 joinsScribbleRoom=1 recordingKind=2";
        // The same composite setting gives mode 1 here and mode 3 in the one-to-one row below, so
        // the class category takes part in the choice.
        QTest::newRow("teacher composite in a small class")
            << "teacher"
            << "smallClass" << false << "enableServerRecord=true;recordMode=composite"
            << "recordMode=1 recordingKind=1 isRecordEnabled=1 isServerRecordEnabled=1 isClientRecordEnabled=0";
        QTest::newRow("teacher composite one-to-one")
            << "teacher"
            << "1vs1" << false << "enableServerRecord=true;recordMode=composite"
            << "recordMode=3";
        QTest::newRow("teacher document recording") << "teacher"
                                                    << "1vsN" << false << "enableServerRecord=true;recordMode=document"
                                                    << "recordMode=2";
        // The document setting would give mode 2, as in the row above, but client recording
        // overrides it with mode 1. The recording kind is 2 for client recording and 1 for server
        // recording.
        QTest::newRow("teacher client recording wins")
            << "teacher"
            << "1vsN" << false << "enableClientRecord=true;recordMode=document"
            << "recordMode=1 recordingKind=2";
        // A configured 0 is a real value and is kept. The row below shows the difference: text
        // that is not a number falls back to 8.
        QTest::newRow("teacher interactive lesson") << "teacher"
                                                    << "IBL" << false << "maxAuthNumber=0"
                                                    << "isInteractiveNonIblClass=0 isRegularClass=0 maxAuthNumber=0";
        QTest::newRow("teacher bad auth number") << "teacher"
                                                 << "1vsN" << false << "maxAuthNumber=x"
                                                 << "maxAuthNumber=8";
        // A student's client recording is switched on by enableStudentRecord, and turning server
        // recording off does not affect it.
        QTest::newRow("student one-to-many")
            << "student"
            << "1vsN" << false << "enableStudentRecord=true;enableServerRecord=false"
            << "canShareScreen=0 canPublishCamera=1 isScribbleEnabled=1 joinsScribbleRoom=1 "
               "isClientRecordEnabled=1 recordMode=1 recordingKind=2 isLargeClassTeacher=0";
        // The profile enables scribbling for a small class, so the two zeros come from
        // publishDocumentByVideo: the student neither scribbles nor joins the scribble room.
        QTest::newRow("student document by video") << "student"
                                                   << "smallClass" << false << "publishDocumentByVideo=true"
                                                   << "isScribbleEnabled=0 joinsScribbleRoom=0 recordMode=0";
        // A student in a large class publishes nothing unless the class asks for co-streaming. The
        // next row sets needLianMai, and both publishing answers become 1.
        QTest::newRow("student large class")
            << "student"
            << "largeClass" << false << ""
            << "isInteractive=0 isInteractiveNonIblClass=0 canPublishCamera=0 isLianMaiPublisher=0 "
               "isScribbleEnabled=0 joinsScribbleRoom=0 showsStreamDeviceStatus=0";
        QTest::newRow("student co-streaming") << "student"
                                              << "largeClass" << true << "backupMixStream=true"
                                              << "canPublishCamera=1 isLianMaiPublisher=1";
        // needLianMai is set here too, but an interactive lesson still gives no publishing rights.
        QTest::newRow("student interactive lesson") << "student"
                                                    << "IBL" << true << ""
                                                    << "canPublishCamera=0 isLianMaiPublisher=0";
        // The class and configuration are those of the co-streaming student above. The role alone
        // turns both publishing answers to 0.
        QTest::newRow("assistant co-streaming with the backup mix")
            << "assistant"
            << "largeClass" << true << "backupMixStream=true"
            << "canPublishCamera=0 isLianMaiPublisher=0 canShareScreen=0";
        // The camera may be published in a one-to-one class, while the one-to-many row below
        // refuses it. The recording kind is 2 here although client recording is off and the mode
        // is 0, so it must not be taken as a sign that recording runs.
        QTest::newRow("assistant one-to-one")
            << "assistant"
            << "1vs1" << false << "enableStudentRecord=true;enableClientRecord=false"
            << "canPublishCamera=1 joinsScribbleRoom=0 isServerRecordEnabled=0 isClientRecordEnabled=0 "
               "recordMode=0 recordingKind=2";
        // Both recording switches are on and neither has an effect on an assistant. Scribbling and
        // joining the scribble room are separate answers: the first is 1 while the second stays 0.
        QTest::newRow("assistant ignores the configuration")
            << "assistant"
            << "1vsN" << false << "enableServerRecord=true;enableClientRecord=true"
            << "canPublishCamera=0 isServerRecordEnabled=0 isClientRecordEnabled=0 isRecordEnabled=0 "
               "recordingKind=1 isScribbleEnabled=1 joinsScribbleRoom=0";

        // Capture and recording settings.
        QTest::newRow("capture: absent") << "teacher"
                                         << "1vsN" << false << ""
                                         << "captureBitrate=320000 captureFps=25 previewCaptureBitrate=100000 "
                                            "previewCaptureFps=25 screenShareBitrate=800000 screenCaptureFps=15 "
                                            "recordVideoBitrate=400 recordFps=15";
        // Capture and recording settings treat 0 differently. captureFps=0 counts as not set and
        // gives the default 25, but RecordFPS=0 is taken as a number and raised to the minimum 5,
        // not to its default 15. In the same way RecordVideoBitrate=0 gives 160, while an absent
        // one gives 400.
        QTest::newRow("capture: not numbers and zeros")
            << "teacher"
            << "1vsN" << false
            << "captureBitrate=abc;captureFps=0;previewCaptureBitrate=-5;previewCaptureFps=0;RecordVideoBitrate=0;"
               "RecordFPS=0"
            << "captureBitrate=320000 captureFps=25 previewCaptureBitrate=100000 previewCaptureFps=25 "
               "screenShareBitrate=800000 screenCaptureFps=15 recordVideoBitrate=160 recordFps=5";
        // Each value is cut to its own upper limit. A frame rate of 61 becomes 60 for the preview,
        // while the screen stops at 30, and the screen's bitrate may reach 4000000 where the
        // camera's stops at 2000000.
        QTest::newRow("capture: above the ranges")
            << "teacher"
            << "1vsN" << false
            << "captureBitrate=5000000;captureFps=120;previewCaptureBitrate=9000000;previewCaptureFps=61;"
               "screenShareBitrate=9000000;screenCaptureFps=100;RecordVideoBitrate=5000;RecordFPS=60"
            << "captureBitrate=2000000 captureFps=60 previewCaptureBitrate=2000000 previewCaptureFps=60 "
               "screenShareBitrate=4000000 screenCaptureFps=30 recordVideoBitrate=2000 recordFps=30";
        // screenShareBitrate is not set, so it follows the camera's 10 and is then raised to the
        // screen's own minimum of 200000, not to the camera's 16000. A captureFps of 1 is already
        // within its range and stays.
        QTest::newRow("capture: below the ranges")
            << "teacher"
            << "1vsN" << false << "captureBitrate=10;captureFps=1;previewCaptureBitrate=10;screenCaptureFps=2"
            << "captureBitrate=16000 captureFps=1 previewCaptureBitrate=16000 screenShareBitrate=200000 "
               "screenCaptureFps=5";
        // The screen uses its own defaults, 800000 and 15, when the camera's settings are absent
        // or unusable as well, as the first two capture rows show. Here the camera's 300000 and 20
        // are usable and take their place.
        QTest::newRow("capture: the screen falls back to the camera's")
            << "teacher"
            << "1vsN" << false << "captureBitrate=300000;captureFps=20"
            << "screenShareBitrate=300000 screenCaptureFps=20";

        // The large class's H5 mix stream.
        QTest::newRow("h5 mix: not enabled") << "teacher"
                                             << "1vsN" << false << "largeClassH5MixStream=true"
                                             << "h5MixStreamId=";
        // The switch is the word "enabled"; the value "true" in the row above leaves the id empty.
        // The id joins the appId, the lesson L, the user u1 and the suffix 5.
        QTest::newRow("h5 mix: enabled") << "teacher"
                                         << "1vsN" << false << "largeClassH5MixStream=enabled"
                                         << "h5MixStreamId=app1_L_u1_5";
        // In a large class the backup mix takes over and the H5 id becomes empty. The next row
        // disables largeClassMixStream, and the id comes back although backupMixStream is still
        // true.
        QTest::newRow("h5 mix: replaced by the backup mix")
            << "teacher"
            << "largeClass" << false << "largeClassH5MixStream=enabled;backupMixStream=true"
            << "h5MixStreamId=";
        QTest::newRow("h5 mix: backup mix without the mix stream")
            << "teacher"
            << "largeClass" << false
            << "largeClassH5MixStream=enabled;backupMixStream=true;largeClassMixStream=disabled"
            << "h5MixStreamId=app1_L_u1_5";
    }

    void policy()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(bool, needLianMai);
        QFETCH(QString, config);
        QFETCH(QString, answers);
        // The lesson is L and the user id is the default u1, which the expected stream ids of the
        // rows rely on.
        QVERIFY(enter(role, QStringLiteral("L"), category, needLianMai));
        // Applied after the class has been entered, so the controller has to answer from the
        // configuration as it is when asked, not from a copy taken on entry.
        applyConfig(config);
        const QMap<QString, QString> actual = policyAnswers(*context()->classController());
        for (const QString &answer : answers.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString name = answer.section(QLatin1Char('='), 0, 0);
            // A misspelt name in a row fails here with the name shown, instead of being compared
            // with an empty value.
            QVERIFY2(actual.contains(name), qPrintable(name));
            // The name is put back in front of the value so that a failure message says which
            // answer differs. It also covers empty values: "h5MixStreamId=" matches when the id is
            // empty.
            const QString found = name + QLatin1Char('=') + actual.value(name);
            QCOMPARE(found, answer);
        }
        // The later tests do not call applyConfig(), so the last row must not leave its settings
        // behind.
        applyConfig(QString());
    }

    // Walks the three roles through their setters and reset(). Setters that belong to another role
    // are accepted but change nothing, which the lines with "ignored" check.
    void flagsAndReset()
    {
        QVERIFY(enter(QStringLiteral("student"), QStringLiteral("L"), QStringLiteral("largeClass")));
        auto *student = qobject_cast<StudentClassController *>(context()->classController());
        QVERIFY(student);
        // True on entering the class but false after reset() below, so reset() does not bring back
        // the state of a new controller.
        QVERIFY(student->muteWhileSharingScreen());
        QVERIFY(!student->showsStreamDeviceStatus());
        // In a large class a student sees no stream device status until someone talks in the
        // stream; the flag alone changes the answer.
        student->setHasStreamTalker(true);
        QVERIFY(student->showsStreamDeviceStatus());
        student->setTeacherStreamUrl(QStringLiteral("rtmp://t"));
        student->setSharingScreen(true);
        student->setRoomState(ClassController::Joined);
        // The primary stream id is the teacher's to keep. On a student's controller the call has
        // no effect, and the getter stays empty.
        student->setLargeClassPrimaryStreamId(QStringLiteral("ignored"));
        QVERIFY(student->largeClassPrimaryStreamId().isEmpty());
        student->reset();
        // The getter gives a plain int, so the enum value is cast to let QCOMPARE compare equal
        // types.
        QCOMPARE(student->roomState(), int(ClassController::NotInClass));
        QVERIFY(!student->muteWhileSharingScreen());
        QVERIFY(!student->hasStreamTalker() && !student->isSharingScreen());
        QVERIFY(student->teacherStreamUrl().isEmpty());

        QVERIFY(enter(QStringLiteral("teacher"), QStringLiteral("L"), QStringLiteral("largeClass")));
        ClassController *teacher = context()->classController();
        // No stream service runs in this test, yet the backup ids are there. They end in 4 for the
        // screen and 1 for the camera, unlike cameraStreamId() and screenStreamId(), which
        // streamIds() finds empty in that state.
        teacher->setLargeClassPrimaryStreamId(teacher->backupScreenStreamId());
        teacher->setLargeClassSecondaryStreamId(teacher->backupCameraStreamId());
        QCOMPARE(teacher->largeClassPrimaryStreamId(), QStringLiteral("app1_L_u1_4"));
        QCOMPARE(teacher->largeClassSecondaryStreamId(), QStringLiteral("app1_L_u1_1"));
        QCOMPARE(teacher->mixStreamId(), QStringLiteral("app1_L_u1_7"));
        teacher->setTeacherStreamUrl(QStringLiteral("ignored"));
        QVERIFY(teacher->teacherStreamUrl().isEmpty());
        teacher->reset();
        QVERIFY(teacher->largeClassPrimaryStreamId().isEmpty());

        QVERIFY(enter(QStringLiteral("assistant"), QStringLiteral("L"), QStringLiteral("1vsN")));
        auto *assistant = qobject_cast<AssistantClassController *>(context()->classController());
        QVERIFY(assistant);
        // The requested service is meant to outlast reset(), in contrast to the student's and
        // teacher's values above, which are emptied.
        assistant->setRequestedStreamService(QStringLiteral("zego"));
        assistant->reset();
        QCOMPARE(assistant->requestedStreamService(), QStringLiteral("zego"));
    }

    void streamIds_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("backupMix");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("mix");
        // The rtc service keeps the camera bit (1) and the screen bit (4).
        QTest::newRow("plain") << "u1"
                               << "1vsN"
                               << ""
                               << "app1_L7_u1_1"
                               << "app1_L7_u1_4"
                               << "app1_L7_u1_7";
        // The ids are the same as in the plain row: neither the large class nor the backup mix
        // changes them.
        QTest::newRow("large class backup mix") << "u1"
                                                << "largeClass"
                                                << "true"
                                                << "app1_L7_u1_1"
                                                << "app1_L7_u1_4"
                                                << "app1_L7_u1_7";
        // An id holding a placeholder must come through unchanged. If an id were built by chained
        // arg() calls, a later one could replace the %1 inside the user id.
        QTest::newRow("an id holding %1") << "u%1"
                                          << "1vsN"
                                          << ""
                                          << "app1_L7_u%1_1"
                                          << "app1_L7_u%1_4"
                                          << "app1_L7_u%1_7";
    }

    // Asks one controller for its ids before and during the life of a stream service. The record
    // and mix ids do not need the service; the camera and screen ids do.
    void streamIds()
    {
        QFETCH(QString, userId);
        QFETCH(QString, category);
        QFETCH(QString, backupMix);
        QVERIFY(enter(QStringLiteral("teacher"), QStringLiteral("L7"), category, false, userId));
        context()->setConfigParam(QStringLiteral("backupMixStream"), backupMix);
        ClassController *controller = context()->classController();
        // The record id has no number at its end, unlike the camera, screen and mix ids.
        QCOMPARE(controller->makeRecordStreamId(), QStringLiteral("app1_L7_") + userId);
        QTEST(controller->mixStreamId(), "mix");
        // Without a running stream service there are no stream ids.
        QVERIFY(controller->cameraStreamId().isEmpty());
        QVERIFY(controller->screenStreamId().isEmpty());
        {
            // The service lives as long as this block. The controller was made before it, so the
            // ids must be worked out when asked for, not stored on entry.
            RtcServiceScope rtc;
            QVERIFY(StreamContext::isInitialized());
            QTEST(controller->cameraStreamId(), "camera");
            QTEST(controller->screenStreamId(), "screen");
        }
        // Emptied by hand because this test does not go through applyConfig(), and the tests after
        // it enter classes too.
        context()->setConfigParam(QStringLiteral("backupMixStream"), QString());
    }

    // The teacher's memories: restored for the same lesson, after a restart
    // too; another lesson of a small class re-points them, a one-to-one
    // class only forgets them in the controller.
    void muteAllAndAuthorizeAllMemories()
    {
        // Forgets the remembered lesson, so entering L1 below counts as a new lesson whatever
        // earlier tests have stored.
        context()->setLocalData(QStringLiteral("stateMemory_ClassId"), QString());
        QVERIFY(enter(QStringLiteral("teacher"), QStringLiteral("L1"), QStringLiteral("smallClass"), false,
                      QStringLiteral("t1")));
        auto *teacher = qobject_cast<TeacherClassController *>(context()->classController());
        QVERIFY(teacher);
        QCOMPARE(context()->localData(QStringLiteral("stateMemory_ClassId")), QStringLiteral("L1"));
        UserManager *users = UserManager::instance();
        // Muting and authorising all need members to act on. The two students stand beside the
        // teacher t1, whose own state must stay untouched.
        users->addMember(QStringLiteral("s1"), QString(), QStringLiteral("student"), QString(), QString());
        users->addMember(QStringLiteral("s2"), QString(), QStringLiteral("student"), QString(), QString());

        teacher->toggleMuteAllAudio();
        QVERIFY(teacher->isMutingAllAudio());
        DeviceController *devices = teacher->deviceController();
        QVERIFY(devices->isAudioMuted(QStringLiteral("s1")) && devices->isAudioMuted(QStringLiteral("s2")));
        QVERIFY(!devices->isAudioMuted(QString())); // the own microphone stays
        // Counts as all muted although the teacher's own microphone is still on.
        QVERIFY(devices->isAllAudioMuted());
        // Authorising is a request first: requestedAuthorized() changes at once, while
        // isAuthorized() waits for the acknowledgement, which does not come in this test. The
        // teacher's own state gets no request.
        teacher->toggleAuthorizeAllUsers();
        QVERIFY(teacher->isAuthorizingAll());
        QVERIFY(users->getUserState(QStringLiteral("s1"))->requestedAuthorized());
        QVERIFY(!users->getUserState(QStringLiteral("s1"))->isAuthorized()); // until acknowledged
        QVERIFY(!users->currentUserState()->requestedAuthorized());

        const QString teacherJson = userJson(QStringLiteral("teacher"), QStringLiteral("t1"));
        // Nothing here saves the local data explicitly, so the calls above must have written it to
        // disk already for the child to find the muting.
        QJsonObject after = restarted(teacherJson, classJson(QStringLiteral("L1"), QStringLiteral("smallClass")), "r");
        QCOMPARE(after.value("mutingAllAudio").toBool(), true);
        QCOMPARE(after.value("authorizingAll").toBool(), false); // never restored
        // The stored flag is still "true", so authorizingAll is false because the new process does
        // not apply it, not because it was lost.
        QCOMPARE(after.value("localData").toObject().value("allUserAuthorized").toString(), QStringLiteral("true"));

        // Another lesson of a small class.
        QVERIFY(enter(QStringLiteral("teacher"), QStringLiteral("L2"), QStringLiteral("smallClass"), false,
                      QStringLiteral("t1")));
        // enter() has replaced the controller, so the old pointer must not be used any more.
        teacher = qobject_cast<TeacherClassController *>(context()->classController());
        QVERIFY(!teacher->isMutingAllAudio());
        QCOMPARE(context()->localData(QStringLiteral("stateMemory_ClassId")), QStringLiteral("L2"));
        QVERIFY(context()->localData(QStringLiteral("mutingAllAudio")).isEmpty());
        // With the memory emptied by the change of lesson there is nothing to restore, and the
        // call must leave s1 unmuted.
        teacher->restoreMuteAllAudio();
        QVERIFY(!teacher->deviceController()->isAudioMuted(QStringLiteral("s1")));

        // A one-to-one class forgets in the controller only.
        QVERIFY(enter(QStringLiteral("teacher"), QStringLiteral("L3"), QStringLiteral("1vs1"), false,
                      QStringLiteral("t1")));
        // Entering L3 has not touched the stored lesson, which is still L2 from the small class.
        QCOMPARE(context()->localData(QStringLiteral("stateMemory_ClassId")), QStringLiteral("L2"));
        teacher = qobject_cast<TeacherClassController *>(context()->classController());
        // Muting in the one-to-one class is what moves the stored memory from L2 to L3; the check
        // of the stored lesson at the end of this trace depends on it.
        teacher->toggleMuteAllAudio();
        QVERIFY(context()->saveLocalData());
        // Same lesson as the stored one, so the muting is restored in the new process.
        after = restarted(teacherJson, classJson(QStringLiteral("L3"), QStringLiteral("1vs1")), "r");
        QCOMPARE(after.value("mutingAllAudio").toBool(), true);
        // L9 does not match the stored L3, so the child starts unmuted. Since a one-to-one class
        // does not re-point the memory on entry, the stored lesson is still L3 afterwards.
        after = restarted(teacherJson, classJson(QStringLiteral("L9"), QStringLiteral("1vs1")), "r");
        QCOMPARE(after.value("mutingAllAudio").toBool(), false);
        QCOMPARE(after.value("localData").toObject().value("stateMemory_ClassId").toString(), QStringLiteral("L3"));

        // Revoking stores the word "false", whereas the change of lesson above emptied the muting
        // entry altogether.
        teacher->revokeAllAuthorizations();
        QVERIFY(!teacher->isAuthorizingAll());
        QCOMPARE(context()->localData(QStringLiteral("allUserAuthorized")), QStringLiteral("false"));
        // Ends the lesson and drops s1 and s2, so the members added here do not reach the tests
        // that follow.
        context()->clearCurrentClass();
        users->clear();
    }

    // A row with a stored text also fixes the exact form in the local data. An empty one leaves
    // that form open and checks the round trip alone.
    void authorizedUsersSurviveARestart_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << QStringList{"u1", "u2"} << R"({"room":"r1","users":["u1","u2"]})";
        // In the stored JSON the quote and the backslash are each escaped with a backslash: a"b
        // becomes a\"b and c\d becomes c\\d.
        QTest::newRow("quote and backslash")
            << QStringList{"a\"b", "c\\d"} << "{\"room\":\"r1\",\"users\":[\"a\\\"b\",\"c\\\\d\"]}";
        // Besides CR and LF these ids hold U+2028 and U+2029, the Unicode line and paragraph
        // separators, which must not cut the stored value short.
        QTest::newRow("line breaks") << QStringList{"cr\rlf\nend", QStringLiteral("ls\u2028ps\u2029")} << QString();
        // This id looks like the end of the users array followed by a second room key. Inserted
        // without escaping it would change the stored room to "other"; it has to come back as one
        // id.
        QTest::newRow("json inside") << QStringList{"\"],\"room\":\"other\",\"x\":[\""} << QString();
    }

    void authorizedUsersSurviveARestart()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, stored);
        AuthorizedUserList list;
        // Loading comes first to tie the list to room r1, and clear() then drops whatever an
        // earlier row left stored for it.
        list.load(QStringLiteral("r1"));
        list.clear();
        for (const QString &id : ids) {
            list.add(id);
        }
        // The list behaves as an ordered set: adding the first id again neither repeats it nor
        // moves it to the end.
        list.add(ids.constFirst()); // present already: nothing changes
        QCOMPARE(list.users(), ids);
        if (!stored.isEmpty()) {
            QCOMPARE(context()->localData(QStringLiteral("authusers")), stored);
        }
        // The user and the class are empty, as the stored list is found by its room alone.
        const QJsonObject after = restarted(QString(), QString(), QStringLiteral("r1"));
        QStringList loaded;
        for (const QJsonValue &id : after.value("authusers").toArray()) {
            loaded << id.toString();
        }
        // Compares the order as well as the ids, so the list must be stored in the order of
        // adding.
        QCOMPARE(loaded, ids);
        // Another room's list starts empty; removing keeps the order of the rest.
        QVERIFY(restarted(QString(), QString(), QStringLiteral("r2")).value("authusers").toArray().isEmpty());
        // Removing an id that is not in the list does nothing.
        list.remove(QStringLiteral("nobody"));
        list.remove(ids.constFirst());
        // In the row with a single id, mid(1) is empty, so this also covers removing the last
        // user.
        QCOMPARE(list.users(), ids.mid(1));
        list.clear();
        // An emptied list leaves an empty entry in the local data, not a JSON object with an empty
        // array.
        QVERIFY(context()->localData(QStringLiteral("authusers")).isEmpty());
    }
};

// The application object made here lets restarted() read the names it passes to the child, which
// needs them to open the same stored data.
QTEST_MAIN(TestClassController)
#include "tst_classcontroller.moc"
