// Stream signalling messages as a peer sees them: every kind built from
// hostile values is valid JSON with "api" first and parses back into its
// signal with equal fields; late joiners get the own streams, device states
// and a quoted mute; quality reports are rate limited on the fake clock.
#include "hostiletexts.h"
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "im/defaultimsession.h"
#include "stream/defaultstreamsession.h"
#include "model/streammessagecache.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// One outgoing message with its receiver; an empty target means that no single member is
// addressed.
struct Sent
{
    QString message;
    QString target;
};

// The IM session with its channel replaced by a record of what would leave.
class RecordingImSession : public DefaultImSession
{
public:
    QList<Sent> sent;
    // Both ways of sending end in the same list, so the tests see a message whichever way the
    // session picks and can compare the order across the two.
    void sendToUser(const QString &message, const QString &target, bool) override { sent.append({message, target}); }
    void sendLowQualityMsg(const QString &, const QString &message, const QString &target) override
    {
        sent.append({message, target});
    }
};

} // namespace

class TestStreamSession : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    RecordingImSession *m_im = nullptr;
    DefaultStreamSession *m_session = nullptr;

    // Gives an empty text when nothing was sent, since constLast() must not be called on an empty
    // list. A message that failed to go out then shows up as a failed parse.
    QString last() { return m_im->sent.isEmpty() ? QString() : m_im->sent.constLast().message; }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        m_im = new RecordingImSession;
        m_im->open(QString());
        m_session = new DefaultStreamSession;
        StreamSession::setCurrent(m_session);
    }

    // Qt Test runs this before each test and before each data row, while the two session objects
    // stay the same for the whole run. The record is cleared last, so nothing sent while leaving
    // or resetting is counted in the test.
    void init()
    {
        m_im->setLeaveDrainMs(1);
        m_im->leave();
        m_session->resetStreams();
        m_im->sent.clear();
    }

    void hostileValuesRoundTrip_data()
    {
        addHostileTextRows();
    }

    void hostileValuesRoundTrip()
    {
        QFETCH(QString, value);
        // The hostile value stands in for the user's id and name too, so it also reaches the
        // fields that the session fills in by itself, such as actorName.
        QVERIFY(m_im->join(value, value, QStringLiteral("teacher"), value, value));
        // Switches publishing on before a stream is added. Whatever this sends is cleared, so that
        // the record begins with the addStream message.
        m_session->resendStreamState(true);
        m_im->sent.clear();

        QSignalSpy added(m_session, &StreamSession::signal_streamAdded);
        m_session->addStream(value, 3, 1);
        QJsonObject object = parsedJsonObject(last());
        QVERIFY(last().startsWith(QLatin1String("{\"api\":\"addStream\"")));
        QCOMPARE(object.value("streamUrl").toString(), value);
        QCOMPARE(object.value("actorName").toString(), value);
        // Feeds the session its own message as if a peer had sent it. The spy was there before
        // addStream(), so a count of 1 also shows that adding a stream locally does not raise the
        // signal.
        m_session->onMessage(last());
        QCOMPARE(added.count(), 1);

        // One round trip for one kind of message: send, parse, feed back, compare. The spy is
        // created before sending, so the count also covers signals raised by the sending itself. A
        // failed check returns from this lambda only; the failure is recorded and the test goes on
        // with the next kind.
        auto check = [&](auto signal, auto send, const QList<QVariant> &expected) {
            QSignalSpy spy(m_session, signal);
            send();
            QVERIFY2(!parsedJsonObject(last()).isEmpty(), qPrintable(last()));
            QVERIFY(last().startsWith(QLatin1String("{\"api\":")));
            m_session->onMessage(last());
            QCOMPARE(spy.count(), 1);
            // Values are compared as text, so true becomes "true" and 3 becomes "3". The expected
            // list may be shorter than the signal's arguments or empty, and what it leaves out is
            // not checked.
            for (int i = 0; i < expected.size(); ++i) {
                QCOMPARE(spy.constFirst().at(i).toString(), expected.at(i).toString());
            }
        };
        check(&StreamSession::signal_audioMuted, [&] { m_session->sendRemoteAudio(value, true); }, {value, true});
        check(&StreamSession::signal_videoMuted, [&] { m_session->sendRemoteVideo(value, true); }, {value, true});
        check(&StreamSession::signal_requestStreamGeometry,
              [&] { m_session->requestStreamGeometry(value, 3, value, value); }, {value, 3, value, value});
        check(&StreamSession::signal_streamAuthorized, [&] { m_session->authorizeStream(value, 6, true, value); },
              {value, 6, true});
        check(&StreamSession::signal_actorVolumeIndication, [&] { m_session->sendVolumeIndication(value, 9, value); },
              {value, 9});
        check(&StreamSession::signal_enableTalk, [&] { m_session->enableTalk(true, value); }, {true});
        // One value goes in and three come out. The other two are filled in by the session and can
        // be expected to be equal only because the join above used the same text everywhere.
        check(&StreamSession::signal_rejectTalk, [&] { m_session->rejectTalk(value); }, {value, value, value});
        check(&StreamSession::signal_pingStreamTalker, [&] { m_session->pingStreamTalker(value); }, {value});
        check(&StreamSession::signal_streamTalkerAck, [&] { m_session->streamTalkerAck(value, true); }, {value, true});
        check(&StreamSession::signal_streamRepushed, [&] { m_session->repushStream(value); }, {value});
        check(&StreamSession::signal_notifyChangeStreamService,
              [&] { m_session->notifyChangeStreamService(value, value); }, {value, value});
        check(&StreamSession::signal_notifyChangeStreamServiceAck,
              [&] { m_session->notifyChangeStreamServiceAck(value, value); }, {value, value});
        check(&StreamSession::signal_streamDeviceStatusUpdated,
              [&] { m_session->updateStreamDeviceStatus(value, 3, 2); }, {});
        check(&StreamSession::signal_streamChanged, [&] { m_session->changeStream(value, 6, 2); }, {});
        // This message and the next are checked only in their JSON form and are not fed back into
        // a signal.
        m_session->sendVideoAspectRatio(value, 4, 3);
        QCOMPARE(parsedJsonObject(last()).value("streamId").toString(), value);
        m_session->addLargeClassStream(QStringLiteral("big"), value, value, value);
        QCOMPARE(parsedJsonObject(last()).value("h5MixStreamUrl").toString(), value);
        // Removal comes last, so the stream added at the top is still there to be withdrawn.
        check(&StreamSession::signal_streamRemoved, [&] { m_session->removeStream(value); }, {});
    }

    // A member is told a muted value once; only a change is sent again.
    void aRepeatedMuteValueIsSentOnce()
    {
        QVERIFY(m_im->join(QStringLiteral("t1"), QStringLiteral("T"), QStringLiteral("teacher"), QStringLiteral("app"),
                           QStringLiteral("room")));
        m_session->resendStreamState(true);
        m_im->sent.clear();
        // The value changes at the first, third and fifth step, counting the first one as a change
        // from nothing. That makes three messages for audio and three for video, six out of ten
        // calls.
        const QList<bool> values{true, true, false, false, true};
        for (bool muted : values) {
            m_session->sendRemoteAudio(QStringLiteral("stu-2"), muted);
            m_session->sendRemoteVideo(QStringLiteral("stu-2"), muted);
        }
        QStringList sent;
        // Each message is reduced to a form like "muteAudio:1", which puts kind, value and order
        // into one list.
        for (const Sent &message : qAsConst(m_im->sent)) {
            QCOMPARE(message.target, QStringLiteral("stu-2"));
            const QJsonObject object = parsedJsonObject(message.message);
            sent << object.value("api").toString() + QLatin1Char(':') + QString::number(object.value("muted").toInt());
        }
        // Audio and video alternate, so the two are remembered separately: a mute sent for one
        // does not suppress the same value for the other.
        QCOMPARE(sent, (QStringList{"muteAudio:1", "muteVideo:1", "muteAudio:0", "muteVideo:0", "muteAudio:1",
                                    "muteVideo:1"}));
        QVERIFY(m_session->isAudioMuted(QStringLiteral("stu-2")) && m_session->isVideoMuted(QStringLiteral("stu-2")));
    }

    void lateJoinerGetsOwnStreamsDeviceStateAndQuotedMute()
    {
        QVERIFY(m_im->join(QStringLiteral("t1"), QStringLiteral("T {x}"), QStringLiteral("teacher"),
                           QStringLiteral("app"), QStringLiteral("room")));
        m_session->resendStreamState(true);
        // Fills the state a newcomer has to be told: two own streams, a device status for one of
        // them and a mute for the member who will join.
        m_session->addStream(QStringLiteral("t1_3"), 3, 1);
        m_session->addStream(QStringLiteral("t1_6"), 6, 1);
        m_session->updateStreamDeviceStatus(QStringLiteral("t1_3"), 3, 2);
        m_session->sendRemoteAudio(QStringLiteral("stu-1"), true);
        m_im->sent.clear();

        m_session->resendMuteState(QStringLiteral("stu-1"), true);
        // Four messages make up that state, two of them for the streams. All go to the newcomer
        // alone, and the mute is the last one.
        QCOMPARE(m_im->sent.size(), 4);
        int streams = 0;
        for (const Sent &sent : qAsConst(m_im->sent)) {
            QCOMPARE(sent.target, QStringLiteral("stu-1"));
            const QJsonObject object = parsedJsonObject(sent.message);
            QVERIFY2(!object.isEmpty(), qPrintable(sent.message));
            if (object.value("api") == QLatin1String("addStream")) {
                ++streams;
                QCOMPARE(object.value("for").toString(), QStringLiteral("reset"));
                // The mark for a repeated announcement is put at the end of the text and must be
                // there once. A doubled key could go unnoticed in the parsed object, so the raw
                // text is checked as well.
                QCOMPARE(sent.message.count(QLatin1String("\"for\"")), 1);
                QVERIFY(sent.message.endsWith(QLatin1String("\"for\": \"reset\"}")));
            }
        }
        QCOMPARE(streams, 2);
        QCOMPARE(parsedJsonObject(m_im->sent.constLast().message).value("actorId").toString(), QStringLiteral("stu-1"));

        // Switching publishing off withdraws both; on announces them again.
        m_im->sent.clear();
        // The second call changes nothing and must stay silent: two messages for two streams, not
        // four.
        m_session->resendStreamState(false);
        m_session->resendStreamState(false);
        QCOMPARE(m_im->sent.size(), 2);
        QCOMPARE(parsedJsonObject(m_im->sent.constFirst().message).value("api").toString(), QStringLiteral("removeStream"));
        m_im->sent.clear();
        m_session->resendStreamState(true);
        // Three and not two: one message goes out besides the announcements of the two streams.
        QCOMPARE(m_im->sent.size(), 3);

        // Status 1 drops the cached device state from later re-sends.
        m_session->updateStreamDeviceStatus(QStringLiteral("t1_3"), 3, 1);
        QVERIFY(StreamMessageCache::instance()->deviceStatus.isEmpty());
    }

    void qualityGoesOutOncePerWindow()
    {
        ClientContext *context = ClientContext::instance();
        // A current user and a current class are set up before any quality is reported, and the
        // check below makes sure that both texts were accepted.
        context->setCurrentUser(QStringLiteral(R"({"id":"t1","type":"teacher","name":"T","token":"x"})"));
        context->setCurrentClass(
            QStringLiteral(R"({"id":"c1","title":"M","category":"1vs1","status":1,"teacherId":"t1"})"));
        QVERIFY(context->currentUser() && context->currentClass());
        QVERIFY(m_im->join(QStringLiteral("t1"), QStringLiteral("T"), QStringLiteral("teacher"), QStringLiteral("app"),
                           QStringLiteral("room")));
        m_session->resendStreamState(true);
        m_session->addStream(QStringLiteral("t1_3"), 3, 1);
        m_im->sent.clear();
        QList<int> sentAt;
        // Reports the same quality once per second of fake time, for 70 seconds. Comparing the
        // record's size before and after the call shows which of the reports went out.
        for (int second = 0; second < 70; ++second) {
            const int before = m_im->sent.size();
            m_session->updateStreamQuality(QStringLiteral("t1_3"), 2, QStringLiteral("{\"upFps\":15}"));
            if (m_im->sent.size() > before) {
                sentAt << second;
                // The report names no single receiver.
                QCOMPARE(m_im->sent.constLast().target, QString());
                // The quality data is embedded as a JSON object and not as a quoted text;
                // toObject() would give an empty object for a text and the value would be 0.
                QCOMPARE(parsedJsonObject(m_im->sent.constLast().message).value("qos").toObject().value("upFps").toInt(), 15);
            }
            // The clock moves after the call, so the first report falls on second 0. Nothing waits
            // in real time.
            m_fixture->clock().advance(1000);
        }
        // The first report leaves at once, the next ones 31 and 30 seconds later; the 67 calls in
        // between send nothing.
        QCOMPARE(sentAt, QList<int>({0, 31, 61}));
    }
};

QTEST_MAIN(TestStreamSession)
#include "tst_streamsession.moc"
