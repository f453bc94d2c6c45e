// Audio and video documents on a student's board, played by the student's
// real player (Qt Multimedia over GStreamer, media made at test time and
// served over HTTP) while a teacher (a lumora_member process) leads through
// the real signalling server: the student's window loads paused, asks the
// teacher for the play state, follows the teacher's play, seek and pause,
// answers a progress request to its requester alone, and goes when the
// teacher minimises the document.
#include "mediafixtures.h"
#include "studentroom.h"

#include "documents/media/avdocadapter.h"
#include "documents/media/avplayerbaseview.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

class TestAVStudentClass : public QObject
{
    Q_OBJECT

    StudentRoom m_room;
    MediaFixtures m_media;
    QProcess m_compositor;

    AVDocAdapter *document(const QString &id) const
    {
        return m_room.board ? qobject_cast<AVDocAdapter *>(m_room.board->document(id)) : nullptr;
    }

    // The onlineDoc commands the teacher received of that kind for the document.
    QList<QJsonObject> teacherReceived(const QString &kind, const QString &docId) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &command : m_room.teacher->messages(QStringLiteral("signal_onRecivedOnlineDocCmd"))) {
            if (command.value(QStringLiteral("cmd")).toString() == kind &&
                command.value(QStringLiteral("docID")).toString() == docId)
                found.append(command);
        }
        return found;
    }

    // The student's requests for the teacher's play state of the document.
    QList<QJsonObject> controlRequests(const QString &docId) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &request : teacherReceived(QStringLiteral("requestDocSync"), docId)) {
            if (request.value(QStringLiteral("aspects")).toString() == QLatin1String("control"))
                found.append(request);
        }
        return found;
    }

    bool control(const QString &docId, int playState, int position)
    {
        return m_room.teacher->run(StudentRoom::cmd("docSession", {{"kind", "updateAVDocControl"},
                                                                   {"docID", docId},
                                                                   {"playState", playState},
                                                                   {"position", position},
                                                                   {"target", m_room.studentId}}));
    }

    // The teacher opens a media document; the student's loaded view.
    AVPlayerBaseView *open(const QString &docId, int docType, const QString &file)
    {
        if (!m_room.teacher->run(StudentRoom::cmd("openDoc", {{"docId", docId},
                                                              {"docType", docType},
                                                              {"docUrl", m_media.url(file)},
                                                              {"docName", file},
                                                              {"target", m_room.studentId}})))
            return nullptr;
        AVDocAdapter *adapter = nullptr;
        if (!QTest::qWaitFor([&] { return (adapter = document(docId)) && adapter->playerView()->isLoaded(); }, waitMs))
            return nullptr;
        return adapter->playerView();
    }

    // Plays within a second of the teacher's position.
    static bool follows(AVPlayerBaseView *view, int position)
    {
        return QTest::qWaitFor(
            [&] {
                const int at = view->positionSeconds();
                return view->isPlaying() && at >= position && at <= position + 1;
            },
            waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.make(), "gst-launch-1.0 could not make the media files");
        QVERIFY(m_room.start());
        QVERIFY(m_room.enter(QStringLiteral("1vsN")));
        // The video window's controls are a translucent window over the
        // film: without a compositing manager the screen shows it black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(20000));
    }

    void cleanupTestCase()
    {
        m_room.stop();
        m_compositor.terminate();
        m_compositor.waitForFinished(20000);
    }

    // The whole round of an audio document as the student hears it.
    void theStudentsPlayerFollowsTheTeacher()
    {
        const QString key = QStringLiteral("a1");
        AVPlayerBaseView *view = open(key, 8, QStringLiteral("a.mp3"));
        QVERIFY(view);
        QVERIFY(!view->isMaster());
        QCOMPARE(view->size(), QSize(353, 60));
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitMs);
        // Loaded paused at the start, and the teacher is asked for its state.
        QVERIFY(!view->isPlaying());
        QCOMPARE(view->positionSeconds(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!controlRequests(key).isEmpty(), waitMs);
        QCOMPARE(controlRequests(key).constFirst().value(QStringLiteral("from")).toString(), m_room.studentId);

        // The teacher's answer: playing at 5 s.
        QVERIFY(control(key, 1, 5));
        QVERIFY2(follows(view, 5), qPrintable(QString::number(view->positionSeconds())));
        // A seek while playing.
        QVERIFY(control(key, 1, 12));
        QVERIFY2(follows(view, 12), qPrintable(QString::number(view->positionSeconds())));
        // State 0 is no command: the student keeps playing.
        QVERIFY(control(key, 0, 0));
        QVERIFY(m_room.flushed());
        QVERIFY(view->isPlaying());
        // The pipeline may still report a position from before the seek.
        QTRY_VERIFY_WITH_TIMEOUT(view->positionSeconds() >= 12, waitMs);
        // Pause: the position stays where the pause found it (a pause takes no
        // position of the teacher's, so how far past 12 s depends on how soon
        // the command arrived, not on the player).
        QVERIFY(control(key, 2, 13));
        QTRY_VERIFY_WITH_TIMEOUT(!view->isPlaying(), waitMs);
        const int paused = view->positionSeconds();
        QVERIFY2(paused >= 12 && paused < 20, qPrintable(QString::number(paused)));
        QVERIFY(m_room.flushed());
        QCOMPARE(view->positionSeconds(), paused);

        // A progress request is answered to its requester alone: the one
        // asked for another member does not reach the teacher, and the
        // teacher's own (sent after it on the same channel) does.
        for (const QString &from : {QStringLiteral("s2"), m_room.teacherId}) {
            QVERIFY(m_room.teacher->run(StudentRoom::cmd(
                "docSession",
                {{"kind", "requestAVDocProgress"}, {"docID", key}, {"from", from}, {"target", m_room.studentId}})));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!teacherReceived(QStringLiteral("feedbackAVDocProgress"), key).isEmpty(), waitMs);
        const QList<QJsonObject> answers = teacherReceived(QStringLiteral("feedbackAVDocProgress"), key);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.constFirst().value(QStringLiteral("position")).toInt(), paused);
        QCOMPARE(answers.constFirst().value(QStringLiteral("from")).toString(), m_room.studentId);

        // The teacher minimises it: the document leaves the student's board.
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("removeDoc", {{"docId", key}, {"target", m_room.studentId}})));
        QTRY_VERIFY_WITH_TIMEOUT(!document(key), waitMs);
    }

    // A video follows the same way in its 640 x 360 window, which shows the
    // film's frames on the screen.
    void theStudentsVideoShowsTheTeachersFilm()
    {
        const QString key = QStringLiteral("v1");
        AVPlayerBaseView *view = open(key, 7, QStringLiteral("v.mp4"));
        QVERIFY(view);
        QCOMPARE(view->size(), QSize(640, 360));
        QTRY_VERIFY_WITH_TIMEOUT(!controlRequests(key).isEmpty(), waitMs);
        QVERIFY(control(key, 1, 8));
        QVERIFY2(follows(view, 8), qPrintable(QString::number(view->positionSeconds())));
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitMs);
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        // The test pattern's colour bars: many colours inside the window,
        // where an empty window is one.
        const auto colours = [view] {
            const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
            const QImage grab = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                    .toImage();
            QSet<QRgb> seen;
            for (int x = 0; x < grab.width(); x += 8)
                seen.insert(grab.pixel(x, grab.height() / 3));
            return seen.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(colours() >= 6, waitMs);
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("removeDoc", {{"docId", key}, {"target", m_room.studentId}})));
        QTRY_VERIFY_WITH_TIMEOUT(!document(key), waitMs);
    }
};

QTEST_MAIN(TestAVStudentClass)
#include "tst_avstudentclass.moc"
