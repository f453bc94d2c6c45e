// Drawing contexts, their area callbacks, picture uploads and the whiteboard
// panel, over the engine stand-in and a real scribble server.
#include "scribbleclient.h"

#include "fakeclock.h"
#include "logcapture.h"

#include "business/businessservice.h"
#include "model/notificationcenter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroomcallbacks.h"
#include "documents/scribble/scribbleroomdelegate.h"
#include "documents/scribble/whiteboardpanel.h"
#include "widgets/toasttipmanager.h"

#include <QDataStream>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWheelEvent>

namespace {

// Draws a pen stroke across the canvas the engine put into the host.
bool drawStroke(QWidget *host, QPoint from, QPoint to)
{
    // The canvas exists only once a context has been shown in the host; without it nothing is
    // drawn and the caller's QVERIFY fails.
    QWidget *canvas = host->findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
    if (!canvas)
        return false;
    // Points are in canvas coordinates. The move goes through the middle, so a stroke from (10,10)
    // to (200,100) passes (105,55), the point undoAndRedoFollowTheArea() looks at in the captured
    // picture.
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    return true;
}

} // namespace

// Each test gets a fresh client from init(), with its own servers and recorded requests. Rooms and
// host widgets are locals of the tests, so they are gone before cleanup() drops the client. The
// usual path is to enter a room, get a context by document id, show it in a host so that the
// engine area and its canvas come into being, and then act through the room, the context or mouse
// events.
class TestScribbleContexts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleClient> m_client;

    // Filters the recorded requests anew on each call, so it can be polled with QTRY_COMPARE while
    // uploads are still on their way.
    QList<HttpFakeRequest> uploads() const
    {
        QList<HttpFakeRequest> found;
        for (int i = 0; i < m_client->business().requestCount(); ++i) {
            const HttpFakeRequest request = m_client->business().request(i);
            if (request.path == QLatin1String("/file/upload"))
                found.append(request);
        }
        return found;
    }

private slots:
    void init()
    {
        m_client = std::make_unique<ScribbleClient>();
        // A QVERIFY that fails in init() makes Qt Test skip the test function, so the tests may
        // take a ready client for granted.
        QVERIFY(m_client->isReady());
    }

    void cleanup() { m_client.reset(); }

    void secondShowReattachesWithoutSecondCreate()
    {
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        QWidget host;
        host.resize(640, 360);
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        QVERIFY(context);
        // Getting a context does not create its engine area; the first show() does.
        QVERIFY(!context->isAreaCreated());
        // The capture starts before the first show(), so the single line counted below also proves
        // that the first show() did not try to reconnect a pen.
        LogCapture log;
        context->show(&host);
        QVERIFY(context->isAreaCreated());
        QCOMPARE(host.findChildren<QWidget *>(QStringLiteral("scribbleCanvas")).size(), 1);
        // Showing in the same host again takes the re-attach path, which is what the reconnect
        // line in the log gives away.
        context->show(&host);
        // Still one surface: the area was re-attached, not created again; the
        // stand-in has no smart pen to reconnect.
        QCOMPARE(host.findChildren<QWidget *>(QStringLiteral("scribbleCanvas")).size(), 1);
        QCOMPARE(log.count(QStringLiteral("reconnect smart pen failed.")), 1);
        // A teacher's area announces itself once to the room.
        QTRY_COMPARE(m_client->server().messages(QStringLiteral("area")).size(), 1);
    }

    // A zero width alone is enough for the call to be ignored, although the height of 200 is
    // usable: the canvas keeps its old rectangle.
    void setShowRectWithZeroWidthChangesNothing()
    {
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        QWidget host;
        host.resize(640, 360);
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        context->setShowRect(10, 20, 300, 200);
        QWidget *canvas = host.findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
        QCOMPARE(canvas->geometry(), QRect(10, 20, 300, 200));
        // Started after the valid call, so the empty log speaks only for the ignored one.
        LogCapture log;
        context->setShowRect(0, 0, 0, 200);
        QCOMPARE(canvas->geometry(), QRect(10, 20, 300, 200));
        QVERIFY(log.lines().isEmpty());
    }

    // The context has no area here because show() was never called. Both calls must cope with
    // that: the page change sends nothing, and no command is available.
    void gotoPageBeforeTheAreaDoesNothing()
    {
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->gotoPage(3);
        // Gives a message time to reach the server before its absence is checked.
        QTest::qWait(20);
        QVERIFY(m_client->server().messages(QStringLiteral("show")).isEmpty());
        QVERIFY(!context->canDo(5));
    }

    void activationFailuresToastAtMostEveryFiveSeconds()
    {
        // The five-second interval is measured on this clock, so the test steps through it without
        // waiting.
        FakeClock clock;
        QWidget toastHost;
        toastHost.resize(800, 600);
        // The toast manager is a single shared object and is given a pointer to a local widget.
        // The reset() at the end runs while that widget still lives and leaves later tests a clean
        // manager.
        ToastTipManager::instance()->setHostWidget(&toastHost, 0, 0);
        ToastTipManager::instance()->enableToasts();
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        QWidget host;
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        LogCapture log;
        // Toasts are counted by the log lines that carry their name; the lambda reads the log
        // afresh on each call.
        auto toasts = [&log] { return log.countContaining(QStringLiteral("T8SActivateFailed")); };
        // The return value of 1 shows that exactly one area callback was reached for the document.
        QCOMPARE(ScribbleClient::engine().fireAreaCallback(QStringLiteral("doc-1"), 11), 1);
        QCOMPARE(toasts(), 1);
        // 3000 ms after the first toast is inside the interval, so the failure stays silent.
        clock.advance(3000);
        ScribbleClient::engine().fireAreaCallback(QStringLiteral("doc-1"), 11);
        QCOMPARE(toasts(), 1);
        // Now 6000 ms after the toast but only 3000 ms after the silent failure. A second toast
        // appears, so the interval runs from the last toast shown and a suppressed failure does
        // not extend it.
        clock.advance(3000);
        ScribbleClient::engine().fireAreaCallback(QStringLiteral("doc-1"), 11);
        QCOMPARE(toasts(), 2);
        ToastTipManager::instance()->reset();
    }

    // The engine may keep a callback longer than the context it reports to. The callback must then
    // swallow its events instead of reaching for the destroyed context, and it goes away with its
    // last reference.
    void callbackOutlivesItsContextHarmlessly()
    {
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        // Taken before anything is created, so the later counts hold whatever other callbacks are
        // alive.
        const int before = ScribbleAreaCallBack::liveCount();
        auto context = std::make_unique<ScribbleContext>(QStringLiteral("doc-x"), &room, room.createEngineArea());
        // The engine's hold on a callback, as an area that outlives its context has.
        auto *callback = new ScribbleAreaCallBack(context.get());
        // The only reference taken in this test. The single Release() at the end brings the count
        // to 0, so a new callback starts at zero and the successful QueryInterface() adds no
        // reference for the caller to give back.
        callback->AddRef();
        void *face = nullptr;
        QVERIFY(callback->QueryInterface(Scribble::IdAreaCallBack, &face));
        // The cast to the interface comes before the cast to void, because a base class pointer
        // may differ in address from the whole object.
        QCOMPARE(face, static_cast<void *>(static_cast<Scribble::IAreaCallBack *>(callback)));
        QVERIFY(!callback->QueryInterface(Scribble::IdRoomDelegate, &face));
        QSignalSpy undo(context.get(), &ScribbleContext::signals_UndoStateChanged);
        callback->OnUndoState(true);
        QCOMPARE(undo.size(), 1);
        context.reset();
        // The context is gone but the callback is still counted, held by the reference above.
        QCOMPARE(ScribbleAreaCallBack::liveCount(), before + 1);
        // With the context destroyed, these three calls have nobody to report to and must return
        // quietly.
        callback->OnUndoState(true);
        callback->OnEnterTextEdit();
        callback->OnActivateFailedAgain();
        // At zero the callback deletes itself, as the live count on the next line shows; it must
        // not be touched afterwards.
        QCOMPARE(callback->Release(), 0);
        QCOMPARE(ScribbleAreaCallBack::liveCount(), before);
    }

    void roomCallbacksAnswerQueriesWithThemselves()
    {
        // Both callbacks answer to the same id, each with the interface it implements, so the
        // caller has to know which of the two it is asking.
        ScribbleRoomCallBack operate(nullptr);
        ScribbleNotifyBack notify(nullptr);
        void *out = nullptr;
        QVERIFY(operate.QueryInterface(Scribble::IdRoom, &out));
        QCOMPARE(out, static_cast<void *>(static_cast<Scribble::IRoomOperateCallBack *>(&operate)));
        out = nullptr;
        QVERIFY(notify.QueryInterface(Scribble::IdRoom, &out));
        QCOMPARE(out, static_cast<void *>(static_cast<Scribble::IRoomNotifyCallBack *>(&notify)));
        // A null out pointer is accepted: the query still answers yes and writes nothing.
        QVERIFY(operate.QueryInterface(Scribble::IdRoom, nullptr));
        // Without a room they forward nothing.
        operate.OnEnterSuccess();
        notify.NotifyDisconnection();
        ScribbleRoomDelegate delegate(nullptr);
        out = nullptr;
        QVERIFY(delegate.QueryInterface(Scribble::IdRoomDelegate, &out));
        QCOMPARE(out, static_cast<void *>(static_cast<Scribble::IRoomDelegate *>(&delegate)));
        // The delegate answers for its own id and refuses that of an area callback.
        QVERIFY(!delegate.QueryInterface(Scribble::IdAreaCallBack, &out));
    }

    void undoAndRedoFollowTheArea()
    {
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        // Drawing and pen mode are set on the room before the context exists. The stroke below
        // works all the same, so a new area takes over the room's settings.
        room.setDrawEnabled(true);
        room.setDrawMode(2);
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        context->setShowRect(0, 0, 400, 300);
        QSignalSpy undo(context, &ScribbleContext::signals_UndoStateChanged);
        QVERIFY(drawStroke(&host, QPoint(10, 10), QPoint(200, 100)));
        QVERIFY(context->haveStoke());
        // In this test 5 acts as undo and 4 as redo: the stroke vanishes after 5 and returns after
        // 4.
        QVERIFY(context->canDo(5));
        // The last signal is the one that matters, since the state may be announced more than once
        // on the way.
        QCOMPARE(undo.last().first().toBool(), true);
        context->doCommand(5);
        QVERIFY(!context->haveStoke());
        QVERIFY(context->canDo(4));
        context->doCommand(4);
        QVERIFY(context->haveStoke());
        QPixmap pixmap;
        QVERIFY(context->capture(&pixmap));
        QVERIFY(!pixmap.isNull());
        // The stroke from (10,10) to (200,100) crosses (105,55).
        QCOMPARE(pixmap.toImage().pixelColor(105, 55).alpha() > 0, true);
        // Without a pixmap to fill, capture() reports failure instead of writing through the null
        // pointer.
        QVERIFY(!context->capture(nullptr));
        // After draw, undo and redo the server must hold the stroke once, neither missing nor
        // doubled. L9 is the lesson the client enters.
        QTRY_COMPARE(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).size(), 1);
    }

    // Follows one page through its life: two strokes drawn, one selected and deleted, the rest
    // copied to another page, text editing entered, the page cleared and the clear undone. The
    // steps depend on each other, as the expected counts show.
    void clearSelectTextAndStrokeStreams()
    {
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        room.setDrawEnabled(true);
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = room.createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        context->setShowRect(0, 0, 400, 300);
        QWidget *canvas = host.findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
        // Mode 2 draws the freehand line and mode 8 the second figure. They are kept well apart so
        // that the click below can hit only one of them.
        room.setDrawMode(2);
        QVERIFY(drawStroke(&host, QPoint(10, 10), QPoint(100, 10)));
        room.setDrawMode(8);
        QVERIFY(drawStroke(&host, QPoint(200, 100), QPoint(300, 200)));
        QTRY_COMPARE(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).size(), 2);

        // Select the first stroke and delete it.
        room.setDrawMode(1);
        // The first stroke runs from (10,10) to (100,10), so (50,10) lies on it, while the other
        // begins at (200,100).
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(50, 10));
        // Command 2 deletes the selection; the server drops from two strokes to one.
        context->doCommand(2);
        QTRY_COMPARE(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).size(), 1);

        // The page's strokes as a stream, loaded into another page and shared.
        QByteArray bytes;
        {
            // The inner block ends the writing stream before the bytes are read again.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            QVERIFY(context->area()->SaveStrokes(&out, 0));
        }
        QDataStream in(bytes);
        // The stroke left on page 0 is loaded into page 2. It shows up on the server under that
        // page, so loading with true also sends it to the room.
        QVERIFY(context->area()->LoadStrokes(&in, 2, true));
        QTRY_COMPARE(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 2).size(), 1);
        // Bytes that are not a stroke stream must be refused with false rather than half loaded.
        QDataStream garbage(QByteArray("not strokes"));
        QVERIFY(!context->area()->LoadStrokes(&garbage, 3, true));

        // Text: the engine enters text editing where the user clicks.
        QSignalSpy textEdit(context, &ScribbleContext::signals_EnterTextEdit);
        room.setDrawMode(10);
        // (20,250) is an empty spot, away from the remaining figure. The signal comes during the
        // click itself, so no wait is needed.
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(20, 250));
        QCOMPARE(textEdit.size(), 1);

        // Command 3 clears the page for the whole room, and it counts as one undoable step:
        // command 5 brings the stroke back.
        context->doCommand(3);
        QVERIFY(!context->haveStoke());
        QTRY_VERIFY(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).isEmpty());
        context->doCommand(5);
        QVERIFY(context->haveStoke());
    }

    void uploadsAnsweredByNameAndReleasedAtUninitialise()
    {
        // The answered address ends in pic.PNG while the local file is Board.PNG, so the stroke's
        // url below can only have come from the answer.
        m_client->business().setReply(
            QStringLiteral("POST"), QStringLiteral("/file/upload"),
            HttpFakeReply::json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://127.0.0.1:1/oss/pic.PNG\"}}"));
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        const QString path = m_client->app().filePath(QStringLiteral("Board.PNG"));
        QVERIFY(picture.save(path, "PNG"));

        auto room = std::make_unique<ScribbleRoom>();
        QVERIFY(ScribbleClient::enter(*room));
        QWidget host;
        host.resize(400, 300);
        ScribbleContext *context = room->createOrGetContextByDocId(QStringLiteral("doc-1"));
        context->show(&host);
        context->setShowRect(0, 0, 400, 300);

        context->insertImage(path, true);
        QTRY_COMPARE(uploads().size(), 1);
        const HttpFakeRequest upload = uploads().first();
        QCOMPARE(upload.part("provider"), QByteArray("tuya"));
        QCOMPARE(upload.part("user_id"), QByteArray("7001"));
        QCOMPARE(upload.part("lesson_id"), QByteArray("L9"));
        // The engine placed the picture by the address the upload answered.
        QTRY_VERIFY(context->haveStoke());
        QTRY_COMPARE(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).size(), 1);
        QCOMPARE(m_client->server().strokes(QStringLiteral("L9"), QStringLiteral("doc-1"), 0).first()
                     .value(QStringLiteral("url")).toString(),
                 QStringLiteral("http://127.0.0.1:1/oss/pic.PNG"));
        // Objects of kind 2 follow the uploads in progress: none once the picture is answered, two
        // while the next two are waiting.
        QCOMPARE(ScribbleClient::engine().liveObjects(2), 0);

        // Two more that never get their answer before the room goes.
        m_client->business().setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"), HttpFakeReply::never());
        context->insertImage(path, true);
        context->insertImage(path, true);
        QCOMPARE(ScribbleClient::engine().liveObjects(2), 2);
        // The room still has two unanswered uploads here and must release their callbacks before
        // the engine library is unloaded.
        room->uninitialize();
        // The library went with the last room: the engine counted nothing live
        // when it was unloaded (it aborts otherwise).
        QVERIFY(!ScribbleClient::engine().isLoaded());
    }

    void delegateNamesUploadsAndIgnoresOtherTags()
    {
        // The delegate alone, with an engine callback of the test's own.
        struct Answer final : Scribble::IUploadCallBack
        {
            // Starts at 1 for the test itself. The object lives on the stack, so Release() only
            // counts and never deletes.
            int refs = 1;
            int answers = 0;
            bool success = false;
            QString url;
            bool QueryInterface(int, void **) override { return false; }
            int AddRef() override { return ++refs; }
            int Release() override { return --refs; }
            void Reserved3() override {}
            void OnUploadFinished(bool ok, const char16_t *, const char16_t *address) override
            {
                ++answers;
                success = ok;
                // fromUtf16() makes a copy, so the text stays valid after the call, and a null
                // address becomes a null string.
                url = QString::fromUtf16(address);
            }
        };
        // The service never replies, so the only answers are the signals this test emits by hand.
        m_client->business().setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"), HttpFakeReply::never());
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(m_client->app().filePath(QStringLiteral("a.PNG")), "PNG"));
        QVERIFY(QImage(4, 4, QImage::Format_RGB32).save(m_client->app().filePath(QStringLiteral("b.jpg")), "JPG"));
        ScribbleRoomDelegate delegate(nullptr);
        Answer first;
        Answer second;
        const QString pathA = m_client->app().filePath(QStringLiteral("a.PNG"));
        const QString pathB = m_client->app().filePath(QStringLiteral("b.jpg"));
        // utf16() points into the string itself, so the paths are kept in named variables for as
        // long as the calls need them.
        delegate.UploadImage(reinterpret_cast<const char16_t *>(pathA.utf16()), &first);
        delegate.UploadImage(reinterpret_cast<const char16_t *>(pathB.utf16()), &second);
        QTRY_COMPARE(uploads().size(), 2);
        // The delegate holds a reference of its own for each waiting upload: the test's 1 plus one
        // makes 2.
        QCOMPARE(first.refs, 2);
        QCOMPARE(delegate.pendingCount(), 2);
        QString nameA;
        QString nameB;
        for (const HttpFakeRequest &request : uploads()) {
            for (const HttpFakePart &part : request.parts) {
                // The two extensions differ so that each request can be traced to its callback,
                // whatever order the requests arrive in.
                if (part.fileName.endsWith(".PNG"))
                    nameA = QString::fromUtf8(part.fileName);
                if (part.fileName.endsWith(".jpg"))
                    nameB = QString::fromUtf8(part.fileName);
            }
        }
        // The name sent is 36 characters plus the four of ".PNG". The file's own name, a.PNG, has
        // five, so uploads travel under a generated name that keeps the extension, capitals
        // included.
        QCOMPARE(nameA.size(), 36 + 4);
        QVERIFY(nameA.endsWith(QStringLiteral(".PNG")));
        QVERIFY(!nameB.isEmpty());

        BusinessService *service = ClientContext::instance()->businessService();
        // The name is right but the tag is not, so the signal belongs to someone else's upload and
        // the callback keeps waiting.
        emit service->signal_UploadpicFinished(QStringLiteral("im"), nameA, QStringLiteral("http://x/a"), 0, 0);
        QCOMPARE(first.answers, 0);
        // The second upload is answered first: answers are matched by name, not by order.
        emit service->signal_UploadpicFinished(QStringLiteral("tuya"), nameB, QStringLiteral("http://x/b"), 0, 0);
        QCOMPARE(second.answers, 1);
        QVERIFY(second.success);
        QCOMPARE(second.url, QStringLiteral("http://x/b"));
        // Once answered, the delegate gives its reference back and only the test's own is left.
        QCOMPARE(second.refs, 1);
        // Right tag and name but no address: the callback is still answered, as a failure, and the
        // entry leaves the pending list.
        emit service->signal_UploadpicFinished(QStringLiteral("tuya"), nameA, QString(), 0, 0);
        QCOMPARE(first.answers, 1);
        QVERIFY(!first.success);
        QCOMPARE(delegate.pendingCount(), 0);
    }
};

QTEST_MAIN(TestScribbleContexts)
#include "tst_scribblecontexts.moc"
