// The whiteboard panel over a real room: which document it shows when, and
// how it fits the drawing area.
#include "scribbleclient.h"

#include "logcapture.h"

#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/whiteboardpanel.h"

#include <QTest>

// Every test starts with a shown board, a panel on it and a room that is initialized but not yet
// entered. Requests go in through the panel; results are read from the room's contexts, the
// panel's state or the server's messages.
class TestWhiteBoardPanel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleClient> m_client;
    std::unique_ptr<QWidget> m_board;
    // Owned by m_board as its parent, hence the plain pointer. A test that replaces the panel must
    // delete the old one itself.
    WhiteBoardPanel *m_panel = nullptr;
    std::unique_ptr<ScribbleRoom> m_room;

    // The canvas of the document's context inside the panel, when shown.
    QWidget *shownCanvas(const QString &docId) const
    {
        // Null covers several cases: no context, no host frame, a frame under another parent, or a
        // hidden one. isVisible() also needs every ancestor to be shown, so a hidden panel or
        // board gives null as well.
        ScribbleContext *context = m_room->contextByDocId(docId);
        if (!context || !context->hostFrame() || context->hostFrame()->parentWidget() != m_panel ||
            !context->hostFrame()->isVisible())
            return nullptr;
        return context->hostFrame()->findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
    }

    void enterRoom()
    {
        // The spy exists before the request, so a result that comes early is still recorded.
        QSignalSpy result(m_room.get(), &ScribbleRoom::EnterRoomResult);
        m_room->EnterRoom(1, QStringLiteral("L9"), QStringLiteral("7001"), 2);
        QVERIFY(result.wait(10000));
    }

private slots:
    void init()
    {
        m_client = std::make_unique<ScribbleClient>();
        QVERIFY(m_client->isReady());
        m_board = std::make_unique<QWidget>();
        m_board->resize(1280, 720);
        m_panel = new WhiteBoardPanel(m_board.get());
        // The drawing area leaves 40 at the left and right (40 + 1200 + 40 = 1280) and 30 above
        // and below (30 + 660 + 30 = 720), so a canvas that ignored the offset would be noticed.
        m_panel->resize(1280, 720, QRect(40, 30, 1200, 660));
        m_room = std::make_unique<ScribbleRoom>();
        QVERIFY(m_room->initialize());
        // Entering is left to the tests, because several of them ask for a document first.
        m_panel->setScribbleRoom(m_room.get());
        m_panel->showPanel();
        m_board->show();
    }

    void cleanup()
    {
        // The room goes while the panel still exists, then the board deletes the panel, and the
        // client with its server goes last.
        m_room.reset();
        m_board.reset();
        m_client.reset();
    }

    void documentAskedBeforeEnterIsShownAfterLastWins()
    {
        m_panel->setCurrentDoc(QStringLiteral("doc-a"), 1);
        m_panel->setCurrentDoc(QStringLiteral("doc-b"), 2);
        // Before entry a request is only remembered and creates no context. The second replaces
        // the first, so "doc-a" has none after entry either.
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-a")));
        // Created after both requests, so the single signal counted below belongs to the entry.
        QSignalSpy current(m_panel, &WhiteBoardPanel::onScribbleCurrentDocIdChanged);
        enterRoom();
        QCOMPARE(current.size(), 1);
        QCOMPARE(current.first().first().toString(), QStringLiteral("doc-b"));
        QCOMPARE(m_panel->currentPage(), 2);
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-a")));
        QWidget *canvas = shownCanvas(QStringLiteral("doc-b"));
        QVERIFY(canvas);
        QCOMPARE(canvas->geometry(), QRect(40, 30, 1200, 660));
        // The teacher's page show went to the room.
        QTRY_VERIFY(!m_client->server().messages(QStringLiteral("show")).isEmpty());
        QCOMPARE(m_client->server().messages(QStringLiteral("show")).last().value(QStringLiteral("page")).toInt(), 2);
    }

    void notifiedWhileWaitingIsShownOnceOngoing()
    {
        // The status is set before entry, so the room is entered while the class is still waiting.
        m_client->setClassStatus(1);
        enterRoom();
        m_panel->setCurrentDocOnRecvMsg(QStringLiteral("doc-n"), 0);
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-n")));
        m_client->setClassStatus(2);
        // The server's change of status alone does not show the document; the panel acts on it
        // when setScribbleStatus(true) is called.
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-n")));
        m_panel->setScribbleStatus(true);
        QVERIFY(shownCanvas(QStringLiteral("doc-n")));
        QCOMPARE(m_panel->currentDocId(), QStringLiteral("doc-n"));
    }

    void showPageOfAnotherDocumentChangesNothing()
    {
        enterRoom();
        m_panel->setCurrentDoc(QStringLiteral("doc-a"), 0);
        // A page for a document that is not current is dropped: it neither switches nor creates a
        // context, and page 4 is not kept. The same call for "doc-a" moves to page 3.
        m_panel->showPage(QStringLiteral("doc-b"), 4);
        QCOMPARE(m_panel->currentDocId(), QStringLiteral("doc-a"));
        QCOMPARE(m_panel->currentPage(), 0);
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-b")));
        m_panel->showPage(QStringLiteral("doc-a"), 3);
        QCOMPARE(m_panel->currentPage(), 3);
    }

    void switchingDocumentsHidesTheOld()
    {
        enterRoom();
        m_panel->setCurrentDoc(QStringLiteral("doc-a"), 0);
        m_panel->setCurrentDoc(QStringLiteral("doc-b"), 0);
        QVERIFY(!shownCanvas(QStringLiteral("doc-a")));
        QVERIFY(shownCanvas(QStringLiteral("doc-b")));
        // Switching has only hidden "doc-a"; this call removes its context from the room.
        m_panel->removeScribbleWithDocId(QStringLiteral("doc-a"));
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-a")));
        // A reset hides the panel, drops the current document's context and lets go of the room.
        // The room object itself lives on in m_room, so it can still be asked.
        m_panel->reset();
        QVERIFY(!m_panel->isVisible());
        QVERIFY(!m_room->contextByDocId(QStringLiteral("doc-b")));
        QVERIFY(!m_panel->scribbleRoom());
    }

    void resizeWithTheSameDrawAreaAppliesOnce()
    {
        enterRoom();
        m_panel->setCurrentDoc(QStringLiteral("doc-a"), 0);
        // Capturing starts once the document is shown, so lines logged by the first layout are not
        // counted.
        LogCapture log;
        const QRect area(100, 50, 800, 450);
        m_panel->resize(1280, 720, area);
        m_panel->resize(1280, 720, area);
        // The log line is the trace of an area being applied. The first resize differs from the
        // area set in init() and writes it; the identical second one must not.
        QCOMPARE(log.countStartingWith(QStringLiteral("ScribbleContext scribbleArea")), 1);
        QCOMPARE(shownCanvas(QStringLiteral("doc-a"))->geometry(), area);
        QCOMPARE(m_panel->drawArea(), area);
    }

    // The room names the area its server showed last for this user: after a
    // restart, one of the run before. The teacher's panel keeps the document
    // its board shows; a follower's panel follows the room.
    void theRoomsShownAreaOfAnEarlierRun_data()
    {
        // Both rows play the same history; the kind of panel alone decides which document is left
        // showing.
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("teacher") << true << QStringLiteral("doc-new");
        QTest::newRow("follower") << false << QStringLiteral("doc-old");
    }

    void theRoomsShownAreaOfAnEarlierRun()
    {
        QFETCH(bool, teacher);
        QFETCH(QString, shownAfter);
        {
            // The run before, gone without a word after showing its document.
            WhiteBoardPanel earlier(m_board.get());
            earlier.resize(1280, 720, QRect(40, 30, 1200, 660));
            ScribbleRoom room;
            QVERIFY(room.initialize());
            earlier.setScribbleRoom(&room);
            earlier.setCurrentDoc(QStringLiteral("doc-old"), 0);
            QSignalSpy result(&room, &ScribbleRoom::EnterRoomResult);
            // The arguments equal those in enterRoom(), so the server sees the same user return to
            // the same class.
            room.EnterRoom(1, QStringLiteral("L9"), QStringLiteral("7001"), 2);
            QVERIFY(result.wait(10000));
            // The server must have the page show before this scope ends and destroys the room;
            // otherwise there would be no earlier area to name.
            QTRY_VERIFY(!m_client->server().messages(QStringLiteral("show")).isEmpty());
        }
        if (!teacher) {
            // Replaces what init() built, in the order cleanup() uses: room first, then panel.
            // Deleting the panel also takes it off the board's list of children, so the board will
            // not delete it again.
            m_room.reset();
            delete m_panel;
            m_panel = new SlaveWhiteboardPanel(m_board.get());
            m_panel->resize(1280, 720, QRect(40, 30, 1200, 660));
            m_room = std::make_unique<ScribbleRoom>();
            QVERIFY(m_room->initialize());
            m_panel->setScribbleRoom(m_room.get());
            m_panel->showPanel();
        }
        // Asked before entry, so the panel already has a document of its own when the room names
        // the old one.
        m_panel->setCurrentDoc(QStringLiteral("doc-new"), 0);
        QSignalSpy named(m_room.get(), &ScribbleRoom::NotifyShowDoc);
        enterRoom();
        // The signal may arrive while enterRoom() is still waiting. wait() reports new signals
        // only, so the recorded list is consulted as well.
        QVERIFY(named.wait(10000) || !named.isEmpty());
        QCOMPARE(named.first().first().toString(), QStringLiteral("doc-old"));
        QCOMPARE(m_panel->currentDocId(), shownAfter);
        QVERIFY(shownCanvas(shownAfter));
        // The document that lost must not be visible: "doc-old" for the teacher, "doc-new" for the
        // follower.
        QVERIFY(!shownCanvas(shownAfter == QLatin1String("doc-new") ? QStringLiteral("doc-old")
                                                                    : QStringLiteral("doc-new")));
    }
};

QTEST_MAIN(TestWhiteBoardPanel)
#include "tst_whiteboardpanel.moc"
