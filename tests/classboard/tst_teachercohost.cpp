// Co-hosting as the invited students see it: the teacher's board in this
// process invites, authorises and withdraws students who are lumora_member
// processes in the same room, over a plain class, a partial small class
// (the teacher relays the authorised streams) and an interactive large class
// (one co-host, watched by pings).
#include "teacherboardfixture.h"

#include "model/largeclassstudentinfo.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>

namespace {

const QString s1 = QStringLiteral("s1");
const QString s2 = QStringLiteral("s2");

using Config = QMap<QString, QString>;

QString text(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

bool toastShown(const char *key)
{
    return ToastTipManager::instance()->isTipShowing(text(key));
}

QString streamUrlOf(const QString &student)
{
    return QStringLiteral("app1_L100_%1_3").arg(student);
}

} // namespace

class TestTeacherCoHost : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture m_scene;

    TeacherClassBoard *board() const { return m_scene.board; }

    // The class kinds of the table: plain one-to-one, partial small class,
    // interactive large class.
    void enter(const QString &kind, int status = ClassEntry::StatusOngoing, Config config = {})
    {
        if (kind == QLatin1String("partial")) {
            config.insert(QStringLiteral("smallClassMode"), QStringLiteral("partial"));
            QVERIFY(m_scene.enterClass(QStringLiteral("smallClass"), status, {}, config));
        } else if (kind == QLatin1String("large")) {
            QVERIFY(m_scene.enterClass(QStringLiteral("largeClass"), status, {{"needLianMai", 1}}, config));
        } else {
            QVERIFY(m_scene.enterClass(QStringLiteral("1vs1"), status, {}, config));
        }
        board()->setStreamTalkWaits({10, 20, 40});
        board()->onEnableStreamTalk(true);
    }

    // The student publishes its camera and microphone; the teacher's board
    // holds the stream.
    void publish(const QString &student)
    {
        QVERIFY(m_scene.student(student).run(
            TeacherBoardFixture::command("addStream", {{"url", streamUrlOf(student)}, {"streamType", 3}, {"playMode", 2}})));
        QTRY_VERIFY_WITH_TIMEOUT(board()->playerEntry(streamUrlOf(student)), waitMs);
    }

    // A stream of a student without a process of its own, announced through
    // the server in that student's own name (the server stamps the sender).
    void publishAs(const QString &actor)
    {
        const QJsonObject message{{"api", "addStream"},       {"appId", "app1"},       {"actorId", actor},
                                  {"streamUrl", streamUrlOf(actor)}, {"streamType", "3"}, {"playMode", "2"},
                                  {"actorType", "student"},   {"actorName", actor},    {"streamService", "rtc"},
                                  {"version", 1}};
        m_scene.signalling.sendAs({{"userid", actor}, {"role", "student"}}, TeacherBoardFixture::lesson(),
                                  {{"mtype", "stream"},
                                   {"targetid", ""},
                                   {"save", "0"},
                                   {"message", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}});
        QTRY_VERIFY_WITH_TIMEOUT(board()->playerEntry(streamUrlOf(actor)), waitMs);
    }

    // The stream-api messages of a kind the student received, as objects.
    QList<QJsonObject> relayed(const QString &student, const char *signal)
    {
        return m_scene.student(student).messages(QLatin1String(signal));
    }

private slots:
    void initTestCase() { QVERIFY(m_scene.start({s1, s2})); }

    void cleanup()
    {
        // A member announces its cached streams to every teacher who joins:
        // what one test published must not reach the next.
        for (const QString &id : {s1, s2}) {
            QVERIFY(m_scene.student(id).run(TeacherBoardFixture::command("removeStream", {{"url", streamUrlOf(id)}})));
        }
        LargeClassStudentInfo::instance()->clear();
        m_scene.leave();
        ToastTipManager::instance()->reset();
    }

    // The same student and type twice invites, then withdraws; a change of
    // type from 1 to 3 is one new invitation; a second student first takes
    // the first one off air (outside the partial small class, which keeps
    // both).
    void invitationsAndWithdrawals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("plain") << "plain" << true;
        QTest::newRow("partial small class") << "partial" << false;
        QTest::newRow("interactive large class") << "large" << true;
    }

    void invitationsAndWithdrawals()
    {
        QFETCH(QString, kind);
        QFETCH(bool, prompt);
        enter(kind);
        // No invitation may run out between two steps, however slow the
        // students' answers on a loaded machine: each step here is one the
        // teacher takes, not a wait.
        board()->setStreamTalkWaits({waitMs / 10, 20, 40});
        const bool partial = kind == QLatin1String("partial");
        if (partial) {
            publish(s1);
            publish(s2);
        }
        using Grant = QPair<int, bool>;

        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 1));
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 2));
        QCOMPARE(m_scene.authorizations(s1), (QList<Grant>{{3, prompt}, {0, false}}));
        QVERIFY(board()->coHostUsers().isEmpty());

        board()->controlUserStream(s1, 1);
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 4));
        QCOMPARE(m_scene.authorizations(s1).mid(2), (QList<Grant>{{1, prompt}, {3, prompt}}));
        QCOMPARE(board()->coHostUsers().value(s1), StreamType(3));

        board()->controlUserStream(s2, 3);
        QVERIFY(m_scene.waitAuthorizations(s2, 1));
        if (partial) {
            QCOMPARE(m_scene.authorizations(s2), (QList<Grant>{{3, false}}));
            QCOMPARE(board()->coHostUsers().keys(), (QStringList{s1, s2}));
        } else {
            QVERIFY(m_scene.waitAuthorizations(s1, 5));
            QCOMPARE(m_scene.authorizations(s1).constLast(), Grant(0, false));
            QCOMPARE(m_scene.authorizations(s2), (QList<Grant>{{3, prompt}}));
            QCOMPARE(board()->coHostUsers().keys(), QStringList{s2});
        }
    }

    // Switching co-hosting off withdraws every authorised student (here
    // three in the partial small class) and empties the map.
    void coHostingOffWithdrawsAll()
    {
        enter(QStringLiteral("partial"));
        publish(s1);
        publish(s2);
        publishAs(QStringLiteral("s3"));
        QSignalSpy accepted(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept);
        for (const QString &id : {s1, s2, QStringLiteral("s3")}) {
            board()->controlUserStream(id, 3);
        }
        QCOMPARE(board()->coHostUsers().size(), 3);
        board()->onEnableStreamTalk(false);
        QVERIFY(board()->coHostUsers().isEmpty());
        QVERIFY(m_scene.waitAuthorizations(s1, 2));
        QVERIFY(m_scene.waitAuthorizations(s2, 2));
        QCOMPARE(m_scene.authorizations(s1).constLast().first, 0);
        QCOMPARE(m_scene.authorizations(s2).constLast().first, 0);
        QStringList withdrawn;
        for (const QList<QVariant> &args : accepted) {
            if (args.at(1).toInt() == 0) {
                withdrawn << args.at(0).toString();
            }
        }
        withdrawn.sort();
        QCOMPARE(withdrawn, (QStringList{s1, s2, QStringLiteral("s3")}));
        // The students learn that co-hosting is off.
        QTRY_VERIFY_WITH_TIMEOUT(!m_scene.student(s1).signalArgs(QStringLiteral("signal_enableTalk")).isEmpty(),
                                 waitMs);
        QCOMPARE(m_scene.student(s1).signalArgs(QStringLiteral("signal_enableTalk")).constLast().at(0).toBool(), false);
    }

    // Refused before anything is sent: outside an ongoing class (a modal
    // tip) and while the teacher shares the screen (a toast, and the
    // authorisation reported as none).
    void refusedInvitations()
    {
        DialogAnswerer answers;
        enter(QStringLiteral("plain"), ClassEntry::StatusWaiting);
        board()->controlUserStream(s1, 3);
        QCOMPARE(answers.texts, QStringList{text("cannotauthorizeaudio")});
        m_scene.leave();

        enter(QStringLiteral("plain"));
        board()->classController()->setSharingScreen(true);
        QSignalSpy accepted(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept);
        board()->controlUserStream(s1, 3);
        QVERIFY(toastShown("forbidLianMaiOnShareScreen"));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.constFirst().at(1).toInt(), 0);
        QVERIFY(board()->coHostUsers().isEmpty());
        // A sentinel invitation after the refusals shows none of them went out.
        board()->classController()->setSharingScreen(false);
        board()->controlUserStream(s1, 2);
        QVERIFY(m_scene.waitAuthorizations(s1, 1));
        QCOMPARE(m_scene.authorizations(s1).constFirst().first, 2);
    }

    // The partial small class: at most "maxAuthorizeStreamNum" students (5
    // when it is "0" or missing); the next one gets the modal tip with the
    // limit and is reported as not authorised.
    void partialLimit_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("limit");
        QTest::newRow("missing") << QString() << 5;
        QTest::newRow("0") << "0" << 5;
        QTest::newRow("not a number") << "five" << 5;
        QTest::newRow("2") << "2" << 2;
    }

    void partialLimit()
    {
        QFETCH(QString, setting);
        QFETCH(int, limit);
        Config config;
        if (!setting.isNull()) {
            config.insert(QStringLiteral("maxAuthorizeStreamNum"), setting);
        }
        enter(QStringLiteral("partial"), ClassEntry::StatusOngoing, config);
        QCOMPARE(board()->maxAuthorizeStreamNum(), limit);
        QStringList ids;
        for (int i = 0; i <= limit; ++i) {
            ids << QStringLiteral("p%1").arg(i);
            publishAs(ids.constLast());
        }
        DialogAnswerer answers;
        QSignalSpy accepted(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept);
        for (const QString &id : ids) {
            board()->controlUserStream(id, 3);
        }
        QCOMPARE(board()->coHostUsers().size(), limit);
        QVERIFY(!board()->coHostUsers().contains(ids.constLast()));
        QCOMPARE(answers.texts, QStringList{text("outofAuthorizeStreamNum").arg(limit)});
        QCOMPARE(accepted.constLast().at(0).toString(), ids.constLast());
        QCOMPARE(accepted.constLast().at(1).toInt(), 0);
    }

    // The partial small class relays an authorised stream to the class with
    // both device statuses, and takes it back on withdrawal; a student
    // without a stream on the teacher's board cannot be authorised.
    void partialRelay()
    {
        enter(QStringLiteral("partial"));
        publish(s1);
        board()->controlUserStream(s2, 3);
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 1));
        // The teacher relays s1's stream in s1's name.
        const auto relayedOfS1 = [&](const char *signal) {
            QList<QJsonObject> found;
            for (const QJsonObject &message : relayed(s2, signal)) {
                if (message.value(QStringLiteral("actorId")).toString() == s1) {
                    found << message;
                }
            }
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!relayedOfS1("signal_streamAdded").isEmpty(), waitMs);
        QCOMPARE(relayedOfS1("signal_streamAdded").constFirst().value(QStringLiteral("streamUrl")).toString(),
                 streamUrlOf(s1));
        QTRY_COMPARE_WITH_TIMEOUT(relayedOfS1("signal_streamDeviceStatusUpdated").size(), 2, waitMs);
        QList<int> types;
        for (const QJsonObject &status : relayedOfS1("signal_streamDeviceStatusUpdated")) {
            types << status.value(QStringLiteral("streamType")).toVariant().toInt();
        }
        QCOMPARE(types, (QList<int>{1, 2}));

        board()->controlUserStream(s1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!relayed(s2, "signal_streamRemoved").isEmpty(), waitMs);
        QCOMPARE(relayed(s2, "signal_streamRemoved").constFirst().value(QStringLiteral("streamUrl")).toString(),
                 streamUrlOf(s1));
        // s2 never published: its request above had no effect.
        QVERIFY(m_scene.authorizations(s2).isEmpty());
        QVERIFY(!board()->coHostUsers().contains(s2));
    }

    // The invitation prompts unless the student raised the hand or the
    // class tests co-hosting.
    void invitationPrompt_data()
    {
        QTest::addColumn<bool>("handUp");
        QTest::addColumn<QString>("testLianMai");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("hand down") << false << QString() << true;
        QTest::newRow("hand up") << true << QString() << false;
        QTest::newRow("testLianMai") << false << "true" << false;
    }

    void invitationPrompt()
    {
        QFETCH(bool, handUp);
        QFETCH(QString, testLianMai);
        QFETCH(bool, prompt);
        enter(QStringLiteral("large"), ClassEntry::StatusOngoing, {{QStringLiteral("testLianMai"), testLianMai}});
        LargeClassStudentRecord record;
        record.uid = s1;
        record.online = true;
        LargeClassStudentInfo::instance()->addStudent(record);
        LargeClassStudentInfo::instance()->setHandup(s1, handUp);
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 1));
        QCOMPARE(m_scene.authorizations(s1).constFirst().second, prompt);
        QVERIFY(toastShown(prompt ? "waitAcceptStreamTalkInvite" : "connectingStreamTalk"));
    }

    // How long an invitation waits: "lianMaiPromptTime" + 2 s when prompted
    // (12 s without it), "lianMaiConnectingTime" + 2 s otherwise (3 s).
    void invitationWaits_data()
    {
        QTest::addColumn<QString>("promptTime");
        QTest::addColumn<QString>("connectingTime");
        QTest::addColumn<int>("promptedSeconds");
        QTest::addColumn<int>("unpromptedSeconds");
        QTest::newRow("missing") << QString() << QString() << 12 << 3;
        QTest::newRow("10 and 4") << "10" << "4" << 12 << 6;
        QTest::newRow("20 and 0") << "20" << "0" << 22 << 3;
        QTest::newRow("not numbers") << "x" << "-1" << 12 << 3;
    }

    void invitationWaits()
    {
        QFETCH(QString, promptTime);
        QFETCH(QString, connectingTime);
        QFETCH(int, promptedSeconds);
        QFETCH(int, unpromptedSeconds);
        enter(QStringLiteral("plain"), ClassEntry::StatusOngoing,
              {{QStringLiteral("lianMaiPromptTime"), promptTime},
               {QStringLiteral("lianMaiConnectingTime"), connectingTime}});
        board()->setStreamTalkWaits({1000, 1000, 2000});
        QCOMPARE(board()->streamTalkInviteMs(true), promptedSeconds * 1000);
        QCOMPARE(board()->streamTalkInviteMs(false), unpromptedSeconds * 1000);
    }

    // A student who neither publishes nor answers is withdrawn when the
    // invitation runs out (here 12 s shortened to 120 ms).
    void invitationTimesOut()
    {
        enter(QStringLiteral("plain"));
        QElapsedTimer clock;
        clock.start();
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 2));
        QVERIFY(clock.elapsed() >= 120);
        QCOMPARE(m_scene.authorizations(s1).constLast().first, 0);
        QVERIFY(toastShown("pendingStreamTalkTimeout"));
        QVERIFY(board()->coHostUsers().isEmpty());
    }

    // A refusal ends the invitation; the teacher's next invitation of the
    // same type invites again instead of withdrawing.
    void refusalThenANewInvitation()
    {
        enter(QStringLiteral("plain"));
        board()->setStreamTalkWaits({1000, 1000, 2000});
        QSignalSpy accepted(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept);
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 1));
        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command("rejectTalk", {{"reason", "busy"}})));
        QTRY_VERIFY_WITH_TIMEOUT(toastShown("streamTalkInviteIsRejected"), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!board()->coHostUsers().contains(s1), waitMs);
        QCOMPARE(accepted.constLast().at(1).toInt(), 0);

        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 2));
        QCOMPARE(m_scene.authorizations(s1).constLast().first, 3);
        QCOMPARE(board()->coHostUsers().value(s1), StreamType(3));
    }

    // The interactive large class watches its co-host with pings: while the
    // student answers it stays on air; when it stops, it is withdrawn with
    // the toast and the report of reason 3.
    void unansweredPingsEndTheCoHost()
    {
        enter(QStringLiteral("large"));
        // The invitation waits its full time; the pings run fast, yet ten
        // ticks stay longer than a student's answer on a loaded machine.
        board()->setStreamTalkWaits({1000, 100, 200});
        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command("answerPings", {{"on", true}})));
        board()->controlUserStream(s1, 3);
        QVERIFY(m_scene.waitAuthorizations(s1, 1));
        publish(s1);
        QCOMPARE(board()->coHostStreams(), QStringList{streamUrlOf(s1)});
        QVERIFY(board()->classController()->hasStreamTalker());
        QVERIFY(board()->streamTalkerMonitor());
        // Well past ten unanswered ticks, the co-host is still on air.
        QTRY_VERIFY_WITH_TIMEOUT(m_scene.student(s1).signalArgs(QStringLiteral("signal_pingStreamTalker")).size() >= 4,
                                 waitMs);
        QCOMPARE(board()->coHostUsers().value(s1), StreamType(3));

        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command("answerPings", {{"on", false}})));
        QVERIFY(m_scene.waitAuthorizations(s1, 2));
        QCOMPARE(m_scene.authorizations(s1).constLast().first, 0);
        QVERIFY(toastShown("lianMaiPingStudentTimeout"));
        QVERIFY(board()->coHostStreams().isEmpty());
        QVERIFY(!board()->playerEntry(streamUrlOf(s1)));
        const QList<QUrlQuery> ended = m_scene.reportsOf(QStringLiteral("useropt"), QStringLiteral("end_lianmaiStu"));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.constFirst().queryItemValue(QStringLiteral("code")), QStringLiteral("1012"));
        QCOMPARE(ended.constFirst().queryItemValue(QStringLiteral("guestid")), s1);
        QCOMPARE(ended.constFirst().queryItemValue(QStringLiteral("reason")), QStringLiteral("3"));
    }

    // A stream of a student the teacher did not authorise is refused in the
    // interactive large class: the student is told to stop.
    void unauthorisedStreamInTheLargeClass()
    {
        enter(QStringLiteral("large"));
        QVERIFY(m_scene.student(s2).run(TeacherBoardFixture::command(
            "addStream", {{"url", streamUrlOf(s2)}, {"streamType", 3}, {"playMode", 2}})));
        QVERIFY(m_scene.waitAuthorizations(s2, 1));
        QCOMPARE(m_scene.authorizations(s2).constFirst().first, 0);
        QVERIFY(!board()->playerEntry(streamUrlOf(s2)));
    }
};

QTEST_MAIN(TestTeacherCoHost)
#include "tst_teachercohost.moc"
