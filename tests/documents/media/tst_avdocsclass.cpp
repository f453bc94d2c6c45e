// Audio and video documents of the teacher's board in a class, as another
// member sees them through the real signalling server: the teacher's real
// player (Qt Multimedia over GStreamer, media made at test time) leads, and
// the student member receives its state and position, its progress request,
// and the removal of the documents the teacher minimises or leaves open at
// the end of the class.
#include "mediafixtures.h"
#include "teacherclasswithstudent.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/media/avdocitem.h"
#include "documents/media/avplayerbaseview.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "store/serializationcenter.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/streamsession.h"

#include <QFile>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
const QString lesson = QStringLiteral("L430");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

// The board's capture of its slide area, which only the board and its role
// boards reach; through a pointer to the member, never made.
struct BoardProbe : ClassBoard
{
    static void setSnapshotProvider(ClassBoard *board, WindowSnapShotProvider *provider)
    {
        board->*(&BoardProbe::mScreenSnapshotProvider) = provider;
    }
};

// What the board's capture was told by a film's player.
class WatchedProvider : public WindowSnapShotProvider
{
public:
    bool overlay = false;
    void setOverlayEnabled(bool on) override
    {
        overlay = on;
        WindowSnapShotProvider::setOverlayEnabled(on);
    }
    int shownPlayerState()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return playerState;
    }
};

} // namespace

class TestAVDocsClass : public QObject
{
    Q_OBJECT

    MediaFixtures m_media;
    TeacherClassWithStudent m_class{teacherId, studentId, lesson};

    ClientContext *context() const { return ClientContext::instance(); }
    MutiDocManager *manager() const { return m_class.board ? m_class.board->docManager() : nullptr; }

    QList<QJsonObject> received(const QString &kind, const QString &docId = QString()) const
    {
        return m_class.received(kind, docId);
    }

    bool waitReceived(const QString &kind, int count, const QString &docId = QString())
    {
        return m_class.waitReceived(kind, count, docId);
    }

    // The teacher opens a media file; its item once the student was told.
    AVDocItem *openMedia(const QString &name, QString *key)
    {
        const int before = received(QStringLiteral("openDoc")).size();
        const QString url = m_media.url(name);
        m_class.board->openDoc(url, name);
        if (!waitReceived(QStringLiteral("openDoc"), before + 1)) {
            return nullptr;
        }
        const QJsonObject opened = received(QStringLiteral("openDoc")).constLast();
        *key = opened.value(QStringLiteral("docID")).toString();
        DocContainer *container = manager()->findDocContainer(*key);
        auto *item = container ? dynamic_cast<AVDocItem *>(container->docItem().get()) : nullptr;
        if (!item || !QTest::qWaitFor([&] { return item->playerView() && item->playerView()->isLoaded(); }, waitMs)) {
            return nullptr;
        }
        return item;
    }

    // The last control state the student heard for the document.
    QJsonObject lastControl(const QString &key) const
    {
        const QList<QJsonObject> controls = received(QStringLiteral("updateAVDocControl"), key);
        return controls.isEmpty() ? QJsonObject() : controls.constLast();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.make(), "gst-launch-1.0 could not make the media files");
        // A second audio document for the class's end, the first being minimised before.
        QVERIFY(QFile::copy(m_media.path(QStringLiteral("a.mp3")), m_media.path(QStringLiteral("b.mp3"))));
        QVERIFY(m_class.start(R"({"mediaPlayer":"Qt"})"));

        QVERIFY(m_class.enter());
        QTRY_VERIFY_WITH_TIMEOUT(manager(), waitMs);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(manager()->pendingCount(), 0, waitMs);
    }

    void cleanupTestCase() { m_class.finish(); }

    // The teacher leads: the student asks for the control state and gets the
    // teacher's; play, seek and pause reach it with the player's own position.
    void theTeachersPlayerLeadsTheStudent()
    {
        QString key;
        AVDocItem *audio = openMedia(QStringLiteral("a.mp3"), &key);
        QVERIFY(audio);
        AVPlayerBaseView *view = audio->playerView();
        QCOMPARE(received(QStringLiteral("openDoc")).constLast().value(QStringLiteral("docType")).toInt(), 8);
        QCOMPARE(view->size(), QSize(353, 60));

        QVERIFY(m_class.student->run(cmd("docSession", {{"kind", "requestDocSync"},
                                                        {"docID", key},
                                                        {"aspects", "control"},
                                                        {"from", studentId},
                                                        {"target", teacherId}})));
        QVERIFY(waitReceived(QStringLiteral("updateAVDocControl"), 1, key));

        view->play(true, 0);
        QTRY_VERIFY_WITH_TIMEOUT(lastControl(key).value(QStringLiteral("playState")).toInt() == 1, waitMs);
        view->seek(12);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(lastControl(key).value(QStringLiteral("position")).toInt() - 12) <= 1, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(view->positionSeconds() >= 12, waitMs);
        view->togglePlay();
        QTRY_VERIFY_WITH_TIMEOUT(lastControl(key).value(QStringLiteral("playState")).toInt() == 2, waitMs);
        const int paused = lastControl(key).value(QStringLiteral("position")).toInt();
        QVERIFY2(paused >= 12 && paused <= 15, qPrintable(QString::number(paused)));
        QVERIFY(!view->isPlaying());

        // Ctrl+Q on the panel asks the class for its progress, from the teacher.
        const int asked = received(QStringLiteral("requestAVDocProgress"), key).size();
        QSlider *slider = view->findChild<QSlider *>();
        QVERIFY(slider);
        QTest::keyClick(slider, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(waitReceived(QStringLiteral("requestAVDocProgress"), asked + 1, key));
        QCOMPARE(received(QStringLiteral("requestAVDocProgress"), key).constLast().value(QStringLiteral("from")).toString(),
                 teacherId);

        // Opening it again only shows it: the student hears of no new document.
        const int opens = received(QStringLiteral("openDoc")).size();
        m_class.board->openDoc(m_media.url(QStringLiteral("a.mp3")), QStringLiteral("a.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitMs);

        // Minimising the panel removes the document from the student's board,
        // and the teacher's window closes, keeping its position.
        const QPointer<AVPlayerBaseView> minimised = view;
        const int position = view->positionSeconds();
        view->minimize();
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), 1, key));
        QCOMPARE(received(QStringLiteral("openDoc")).size(), opens);
        QTRY_VERIFY_WITH_TIMEOUT(!minimised, waitMs);
        QVERIFY(!audio->isOpened());

        // Opened again: a new window, told to the class, resumes there.
        AVDocItem *reopened = openMedia(QStringLiteral("a.mp3"), &key);
        QCOMPARE(reopened, audio);
        QCOMPARE(received(QStringLiteral("openDoc")).size(), opens + 1);
        QCOMPARE(audio->playerView()->positionSeconds(), position);
        audio->playerView()->minimize();
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), 2, key));
    }

    // A film the teacher opens feeds the board's capture of its slide area:
    // the capture draws the player's frames and knows whether it plays.
    void aFilmFeedsTheBoardsCapture()
    {
        WatchedProvider provider;
        BoardProbe::setSnapshotProvider(m_class.board, &provider);
        QString key;
        AVDocItem *video = openMedia(QStringLiteral("v.mp4"), &key);
        BoardProbe::setSnapshotProvider(m_class.board, nullptr);
        QVERIFY(video);
        AVPlayerBaseView *view = video->playerView();
        QVERIFY(provider.overlay);
        view->play(true, 0);
        QTRY_COMPARE_WITH_TIMEOUT(provider.shownPlayerState(), 1, waitMs);
        view->togglePlay();
        QTRY_COMPARE_WITH_TIMEOUT(provider.shownPlayerState(), 2, waitMs);
        view->minimize();
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), 1, key));
    }

    // Floating windows over the board: each is centred over the board's
    // content once, a second document of a kind hides the first of that kind
    // (in the large class, any first audio or video), and showing the video
    // in the content area hides them all for the class.
    void floatingWindowsOverTheBoard()
    {
        QString firstKey;
        AVDocItem *first = openMedia(QStringLiteral("a.mp3"), &firstKey);
        QVERIFY(first);
        QWidget *window = first->playerView();
        QFrame *content = m_class.board->contentFrame();
        const QPoint centre = content->mapToGlobal(content->rect().center());
        QVERIFY2((window->geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(window->geometry().center().x()).arg(centre.x())));
        QVERIFY(window->property("hasPosition").toBool());
        // Moved by the teacher, it stays where it was put when shown again.
        window->move(window->pos() + QPoint(40, 30));
        const QPoint moved = window->pos();
        m_class.board->openDoc(m_media.url(QStringLiteral("a.mp3")), QStringLiteral("a.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(manager()->pendingCount(), 0, waitMs);
        QCOMPARE(window->pos(), moved);

        // A video beside the audio: both stay. A second audio hides the first.
        QString videoKey;
        AVDocItem *video = openMedia(QStringLiteral("v.mp4"), &videoKey);
        QVERIFY(video);
        QVERIFY(first->playerView() && first->playerView()->isVisible());
        const int firstRemoved = received(QStringLiteral("removeDoc"), firstKey).size();
        QString secondKey;
        AVDocItem *second = openMedia(QStringLiteral("b.mp3"), &secondKey);
        QVERIFY(second);
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), firstRemoved + 1, firstKey));
        QVERIFY(!first->playerView() || !first->playerView()->isVisible());
        QVERIFY(video->playerView() && video->playerView()->isVisible());

        // The content area turns to the video: every floating document goes.
        const int audioRemoved = received(QStringLiteral("removeDoc"), secondKey).size();
        const int videoRemoved = received(QStringLiteral("removeDoc"), videoKey).size();
        m_class.board->flipContentToVideo();
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), audioRemoved + 1, secondKey));
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), videoRemoved + 1, videoKey));
        QTRY_VERIFY_WITH_TIMEOUT(!second->playerView() && !video->playerView(), waitMs);
        m_class.board->flipContentToSlide();
        QTRY_COMPARE_WITH_TIMEOUT(m_class.board->contentMode(), 2, waitMs);

        // In the large class an audio hides the video too. (With backup
        // mixing, so that its documents play on the Qt player.)
        struct LargeClass
        {
            ClientContext *context = ClientContext::instance();
            const QString mixing = context->configParam(QStringLiteral("backupMixStream"));
            LargeClass()
            {
                context->setClassMode(QStringLiteral("largeClass"));
                context->setConfigParam(QStringLiteral("backupMixStream"), QStringLiteral("true"));
            }
            ~LargeClass()
            {
                context->setClassMode(QStringLiteral("1vs1"));
                context->setConfigParam(QStringLiteral("backupMixStream"), mixing);
            }
        };
        // The large class sends no document commands on this channel: the
        // teacher's own windows show it.
        const auto openLoaded = [this](const QString &name, AVDocItem *item) {
            m_class.board->openDoc(m_media.url(name), name);
            return QTest::qWaitFor([&] { return item->playerView() && item->playerView()->isLoaded(); }, waitMs);
        };
        AVDocItem *again = first;
        {
            const LargeClass large;
            QVERIFY(openLoaded(QStringLiteral("v.mp4"), video));
            QVERIFY(openLoaded(QStringLiteral("a.mp3"), again));
            QTRY_VERIFY_WITH_TIMEOUT(!video->playerView(), waitMs);
        }
        QVERIFY(again->playerView() && again->playerView()->isVisible());
    }

    // Leaving an ongoing class removes every floating document for the class.
    void leavingRemovesTheFloatingDocuments()
    {
        QString audioKey;
        QString videoKey;
        QVERIFY(openMedia(QStringLiteral("b.mp3"), &audioKey));
        AVDocItem *video = openMedia(QStringLiteral("v.mp4"), &videoKey);
        QVERIFY(video);
        QCOMPARE(received(QStringLiteral("openDoc")).constLast().value(QStringLiteral("docType")).toInt(), 7);
        QCOMPARE(video->playerView()->size(), QSize(640, 360));
        const int audioRemoved = received(QStringLiteral("removeDoc"), audioKey).size();
        const int videoRemoved = received(QStringLiteral("removeDoc"), videoKey).size();
        m_class.board->exitClassRoom(eLeaveFrom(0));
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), audioRemoved + 1, audioKey));
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), videoRemoved + 1, videoKey));
    }
};

QTEST_MAIN(TestAVDocsClass)
#include "tst_avdocsclass.moc"
