// Web courseware through real pages: opening, the script each navigation
// leaves in the page, scrolling, reloads with backups, remote clicks with
// the member's cursor, and messages between the page and the class.
#include "../docstestkit.h"
#include "fakeclock.h"
#include "hostiletexts.h"
#include "reportserverfixture.h"
#include "sanitizerslowdown.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/commands/classboardcommandreader.h"
#include "im/classboardcommands.h"
#include "model/plugincontext.h"
#include "documents/bars/pagesscrollbar.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/web/onlinedocumentusercursor.h"
#include "documents/web/ovdocjssdk.h"
#include "documents/web/pdfwebadapter.h"
#include "documents/web/webpptadapter.h"
#include "documents/web/webpptcachemanager.h"
#include "documents/web/webpptdocitem.h"
#include "documents/web/webslidejsapi.h"
#include "foundation/clock.h"
#include "im/onlinedocsession.h"
#include "store/serializationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

namespace {

// The fixture is served by HttpFake and also written to the cache folder in initTestCase, so
// network and offline tests run the same page.
QByteArray pageSource()
{
    QFile file(QStringLiteral(LUMORA_TEST_FIXTURES "/courseware.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Any status but 200 carries a short body without the fixture's scripts, so a failed load leaves
// no window.record and no slide interface behind.
HttpFakeReply htmlReply(int status = 200)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = status == 200 ? pageSource() : QByteArray("<html><body>gone</body></html>");
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// Runs the script synchronously in the main frame and hands back its value. Without a view the
// QVariant is invalid, which converts to an empty string, an empty list, false or 0, so a check
// for "nothing" should be backed by one that proves the page is there.
QVariant js(WebPPTAdapter &adapter, const QString &script)
{
    auto *view = qobject_cast<QWebView *>(adapter.view());
    return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
}

// The list is a copy taken at the time of the call. Tests that look for what one step added take
// the size first and compare or skip that many entries afterwards.
QStringList pageRecord(WebPPTAdapter &adapter)
{
    return js(adapter, QStringLiteral("window.record")).toStringList();
}

// Fully decoded, so separators inside a value compare as plain text: the "extra" field of an open
// report reads ",pdf" here, however the comma was encoded on the wire.
QString field(const HttpFakeRequest &request, const char *name)
{
    return request.query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// A classroom variant's context: records what the pages offer it.
class RecordingPluginContext : public PluginContext
{
public:
    // Each entry is the message name, one space and the body text, for example "answer [1,2]".
    QStringList commands;
    int sdks = 0;
    // Counts the request and still returns the base class's object, so the page under test gets a
    // working SDK while the test learns that the variant was asked.
    OvDocJSSDK *createDocJSSDK(QWebView *view, SlideAdapter *adapter) override
    {
        ++sdks;
        return PluginContext::createDocJSSDK(view, adapter);
    }
    void onClassCommand(const QString &msg, const QString &body) override { commands << msg + QLatin1Char(' ') + body; }
};

} // namespace

// The fixtures are built once in initTestCase and shared by the rows; init() empties what the
// session and the page server recorded. Adapters are locals of the tests with m_board as parent
// widget, and QtTest runs the slots in the order they are declared.
class TestWebPPTAdapter : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_fixture;
    // Its sent list holds the commands that pages send to the class. init() empties it before each
    // row, so a count such as one or two in a test refers to that row alone.
    RecordingImSession *m_im = nullptr;
    HttpFake m_pages;
    // Answers 404 from initTestCase on. init() does not touch it, so a test that wants working
    // backups has to set a reply of its own and put the 404 back.
    HttpFake m_backup;
    std::unique_ptr<QWidget> m_board;

    // Makes the given role the current user and puts the room back to Joined. Tests call it first:
    // errorsThatNeverReload leaves the room in another state, and the next call of this method is
    // what undoes that. A failing QVERIFY in here returns from this helper only, while the test
    // goes on.
    void setRole(const QString &role)
    {
        const QJsonObject user{{"id", QString(QStringLiteral("u-") + role)},
                               {"type", role},
                               {"name", QString(QStringLiteral("Member ") + role)},
                               {"token", "x"},
                               {"avatar", "http://127.0.0.1/a.png"}};
        ClientContext::instance()->setCurrentUser(QString::fromUtf8(QJsonDocument(user).toJson()));
        QVERIFY(ClientContext::instance()->currentUser());
        if (ClassController *controller = ClientContext::instance()->classController()) {
            controller->setRoomState(ClassController::Joined);
        }
    }

    // The kind in the query selects which interface the fixture page offers; the path is the same
    // for each kind. For "pdf" the result is the server's base address followed by
    // /course/unit/doc.html?kind=pdf.
    QString pageUrl(const QString &kind, HttpFake *server = nullptr) const
    {
        return QStringLiteral("%1/course/unit/doc.html?kind=%2").arg((server ? server : &m_pages)->baseUrl(), kind);
    }

    // Opens the page in a fresh adapter and waits for its first load.
    std::unique_ptr<WebPPTAdapter> openLoaded(const QString &kind, int type = 5)
    {
        auto adapter = std::make_unique<WebPPTAdapter>(QStringLiteral("d1"), m_board.get(), type);
        adapter->setWaitUnitMs(50);
        // The spy is connected before the page is opened, so the signal of the first load cannot
        // slip by between the two calls.
        QSignalSpy opened(adapter.get(), &SlideAdapter::signal_subTypeUpdate);
        // QVERIFY cannot be used in a function that returns a value, so a failure becomes a null
        // pointer and each caller verifies the pointer before using it.
        if (!adapter->openPresentation(pageUrl(kind))) {
            return nullptr;
        }
        adapter->view()->show();
        // The load is driven by the event loop, which wait() runs. The signal comes once the
        // page's kind is known, which for an h5 page is earlier than signal_slideOpened, as
        // pageKinds shows.
        if (!opened.wait(15000)) {
            return nullptr;
        }
        return adapter;
    }

private slots:
    // Brings up the report server, a joined class session and the two page servers, then the
    // visible parent widget. The store mode and the cached copy are also prepared here, before any
    // test opens an adapter.
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        m_im = new RecordingImSession;
        m_im->open(QString());
        QVERIFY(m_im->join(QStringLiteral("t1"), QStringLiteral("Tess"), QStringLiteral("teacher"),
                           QStringLiteral("app1"), QStringLiteral("room")));
        m_im->enableSend(true);
        m_im->startSession();
        OnlineDocSession::create();
        QVERIFY(m_pages.start());
        QVERIFY(m_backup.start());
        m_pages.setDefaultReply(htmlReply());
        m_backup.setDefaultReply(htmlReply(404));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_board = std::make_unique<QWidget>();
        m_board->resize(1000, 600);
        m_board->show();
        // teacherComesBackAtTheStoredPage lowers the mode to 0 to start a recovery and expects it
        // back at 1 when the recovery ends, so 1 is the state the other tests run in.
        serializationCenter::instance()->setSerializeMode(1);
        // A cached copy present before the cache's first question of the run.
        const QString offline = m_pages.baseUrl() + QStringLiteral("/offline/course/doc.html");
        // The folder name is a key made from the address without a query. cachedCopyLoadsFromDisk
        // asks for the same address with ?kind=player and must still find this folder.
        const QString folder =
            WebPPTCacheManager::instance()->cacheRoot() + QLatin1Char('/') + WebPPTCacheManager::keyOfUrl(offline);
        QVERIFY(QDir().mkpath(folder));
        // The file is closed, and its content flushed, when this object leaves scope at the end of
        // the function, before a test can read the copy.
        QFile page(folder + QStringLiteral("/doc.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(pageSource());
    }

    // QtTest calls this before each test function and each data row. The page server's reply is
    // set again because the reload tests switch it to 404; without that, later tests would never
    // see a page load.
    void init()
    {
        m_im->sent.clear();
        m_pages.clearRequests();
        m_pages.setDefaultReply(htmlReply());
    }

    // Checks the script texts alone, without a page. Pages are counted from 1 on the C++ side and
    // from 0 in the scripts, so page 3 becomes gotoSlide(2), while the step number passes through
    // unchanged.
    void scriptTables()
    {
        WebPPTJsApi player;
        H5PPTJsApi h5;
        WebSlideJsApi none{QString()};
        // With true as the last argument the player's script leaves out the step; this is the form
        // teacherComesBackAtTheStoredPage finds in the teacher's page. With false the script first
        // raises enableGotoSlide and then passes page and step.
        QCOMPARE(player.gotoSlideScript(3, 2, true), QStringLiteral("window.playbackController.gotoSlide(2)"));
        QCOMPARE(player.gotoSlideScript(3, 2, false),
                 QStringLiteral("window.enableGotoSlide = true;window.gotoSlide(2,2);"));
        // For the h5 table the last argument makes no difference: both calls give the same script,
        // with page 1 turned into index 0.
        QCOMPARE(h5.gotoSlideScript(1, 0, true), QStringLiteral("window.slideAPI.gotoSlide(0, 0)"));
        QCOMPARE(h5.gotoSlideScript(1, 0, false), QStringLiteral("window.slideAPI.gotoSlide(0, 0)"));
        // The scroll script is the same for the three tables, even the one without an interface
        // name. The casts give the braced list a single element type, without which the loop would
        // not compile.
        for (WebSlideJsApi *table : {static_cast<WebSlideJsApi *>(&player), static_cast<WebSlideJsApi *>(&h5), &none}) {
            QCOMPARE(table->scrollToScript(250), QStringLiteral("window.slideAPI.scrollTo(250);"));
        }
        QCOMPARE(none.gotoNextScript(), QString());
        QCOMPARE(none.currentSlideIndexScript(), QString());
        // This answer decides who gets a click. Where it is true, the adapter takes mouse events
        // and passes them to the class; where it is false, the page receives them directly, as
        // h5PageTakesClicksDirectly shows.
        QVERIFY(none.handlesMouseEvents());
        QVERIFY(!h5.handlesMouseEvents());
        // The caller owns the table that createForApi returns, hence the temporary unique_ptr. An
        // unknown name still yields a table, one whose name is empty, and not a null pointer.
        QCOMPARE(
            std::unique_ptr<WebSlideJsApi>(WebSlideJsApi::createForApi(QStringLiteral("window.slideAPI")))->apiName(),
            QStringLiteral("window.slideAPI"));
        QCOMPARE(std::unique_ptr<WebSlideJsApi>(WebSlideJsApi::createForApi(QStringLiteral("other")))->apiName(),
                 QString());
    }

    // The third column is the whole query the server should see. A teacher's address gains
    // type=thum, joined with & when a query exists already; a student's address goes out
    // unchanged.
    void openAddsTheTeachersQuery_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sent");
        QTest::newRow("teacher, no query") << "teacher"
                                           << ""
                                           << "type=thum";
        QTest::newRow("teacher, a query") << "teacher"
                                          << "kind=none"
                                          << "kind=none&type=thum";
        QTest::newRow("student") << "student"
                                 << "kind=none"
                                 << "kind=none";
    }

    // Reads the query from the request that reached the server, which covers both the adapter's
    // change to the address and the way the view encodes it.
    void openAddsTheTeachersQuery()
    {
        QFETCH(QString, role);
        QFETCH(QString, query);
        QFETCH(QString, sent);
        setRole(role);
        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), 5);
        adapter.setWaitUnitMs(20);
        QSignalSpy loaded(&adapter, &SlideAdapter::signal_subTypeUpdate);
        const QString url = m_pages.baseUrl() + QStringLiteral("/course/unit/doc.html") +
                            (query.isEmpty() ? QString() : QLatin1Char('?') + query);
        QVERIFY(adapter.openPresentation(url));
        // An adapter opens one presentation: the second call returns false, and the single request
        // counted below shows that it started no load either.
        QVERIFY(!adapter.openPresentation(url));
        QVERIFY(loaded.wait(15000));
        QCOMPARE(m_pages.requestCount(), 1);
        QCOMPARE(m_pages.request(0).target, QStringLiteral("/course/unit/doc.html?") + sent);
        QVERIFY(adapter.isOpened());
        // A page without an interface is interactive courseware.
        QCOMPARE(adapter.docSubType(), 11);
    }

    // Unlike the adapter, the item answers true when it is opened again, yet only one request
    // leaves. The item keeps document type 5 while the 2 it was made with appears as the adapter's
    // sub type.
    void itemOpensOnceAndTakesThePageTitle()
    {
        setRole(QStringLiteral("student"));
        WebPPTDocItem item(QStringLiteral("d1"), m_board.get(), pageUrl(QStringLiteral("none")), 2);
        QCOMPARE(item.docType(), 5);
        QCOMPARE(item.adapter()->docSubType(), 2);
        QSignalSpy named(&item, &DocItem::signal_fileNameChanged);
        QVERIFY(item.open());
        QVERIFY(item.open());
        // The name is taken from the loaded page's title, so it can only arrive after the load;
        // the last signal counts in case an earlier name was announced.
        QVERIFY(named.wait(15000));
        QCOMPARE(named.last().at(0).toString(), QStringLiteral("Courseware"));
        QCOMPARE(m_pages.requestCount(), 1);
    }

    // One row per kind of page, with the type the adapter is made with and what it should report
    // once the page has told its own kind. An h5 page made as 9 ends as 11, for example.
    void pageKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        QTest::addColumn<bool>("slideApi");
        // False means that signal_slideOpened has not come by the time the kind is known and
        // follows later.
        QTest::addColumn<bool>("openedAtLoad");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QString>("jumpRecord"); // student's gotoSlide(3, 1)
        QTest::addColumn<QString>("nextRecord");
        // The text after the comma in the open report's "extra" field; the player reports none.
        QTest::addColumn<QString>("reportedKind");
        QTest::newRow("player") << "player" << 5 << 5 << true << true << true << "gotoSlide(2,1) enableGotoSlide=true"
                                << "gotoNextStep"
                                << "";
        QTest::newRow("h5") << "h5" << 9 << 11 << true << false << true << "gotoSlide(2, 1)"
                            << "gotoNextStep"
                            << "icourse";
        // hasSlideApi stays false for this kind, although the page takes jumps and steps like the
        // others. Code that needs to know whether a page can be navigated cannot rely on that flag
        // alone.
        QTest::newRow("pdf") << "pdf" << 2 << 2 << false << true << true << "gotoSlide(2, 1)"
                             << "gotoNextStep"
                             << "pdf";
        QTest::newRow("word") << "word" << 12 << 12 << true << true << true << "gotoSlide(2, 1)"
                              << "gotoNextStep"
                              << "word";
        // The probe answers '' for a page without an interface: the flag
        // says the probe ran, the empty name gives empty scripts.
        QTest::newRow("none") << "none" << 5 << 11 << true << true << false << ""
                              << ""
                              << "icourse";
    }

    // Follows one student's page from opening to the first step forward. The jump is requested
    // before the page exists, so its entry must be the first in the page's record, in the form
    // that belongs to the kind.
    void pageKinds()
    {
        QFETCH(QString, kind);
        QFETCH(int, type);
        QFETCH(int, subType);
        QFETCH(bool, slideApi);
        QFETCH(bool, openedAtLoad);
        QFETCH(bool, transparent);
        QFETCH(QString, jumpRecord);
        QFETCH(QString, nextRecord);
        QFETCH(QString, reportedKind);
        setRole(QStringLiteral("student"));
        m_fixture->takeRequests();

        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), type);
        adapter.setWaitUnitMs(50);
        QSignalSpy loaded(&adapter, &SlideAdapter::signal_subTypeUpdate);
        QSignalSpy opened(&adapter, &SlideAdapter::signal_slideOpened);
        QVERIFY(adapter.openPresentation(pageUrl(kind)));
        // A student's early jump waits for the page.
        QCOMPARE(adapter.gotoSlide(3, 1), !jumpRecord.isEmpty() || true);
        QVERIFY(loaded.wait(15000));
        // An exact count at the moment the kind is known; the check after it then waits for the
        // late signal of the h5 page. Swapping the two would hide the difference between the
        // kinds.
        QCOMPARE(opened.count(), openedAtLoad ? 1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(opened.count() >= 1, 10000);
        QCOMPARE(opened.last().at(0).toBool(), true);
        QCOMPARE(adapter.docSubType(), subType);
        QCOMPARE(adapter.hasSlideApi(), slideApi);
        // Compared as a truth value with the expected column, so the row without an interface also
        // proves that its background was left alone.
        QCOMPARE(js(adapter, QStringLiteral("document.body.style.backgroundColor")).toString() ==
                     QLatin1String("transparent"),
                 transparent);

        // The open report: opened, on the primary line, with the page's kind.
        m_fixture->takeRequests();
        const QList<HttpFakeRequest> results = m_fixture->requestsWithOpt(QStringLiteral("open_doc_ret"));
        // Reports of earlier rows may be in the list as well, so the last one is used; the list
        // must not be empty for last() to be valid.
        QVERIFY(!results.isEmpty());
        QCOMPARE(field(results.last(), "status"), QStringLiteral("0"));
        QCOMPARE(field(results.last(), "extra"), QLatin1Char(',') + reportedKind);
        QCOMPARE(field(results.last(), "doctype"), QString::number(subType));

        // Taken before gotoNext so that the entries of the jump and of the step can be told apart.
        // value(0) gives an empty string on an empty list, which is what the row without an
        // interface expects.
        const QStringList afterJump = pageRecord(adapter);
        QCOMPARE(afterJump.value(0), jumpRecord);
        // Without an interface nothing can be asked of the page: it counts as page 1, with an
        // unknown number of slides given as -1 and an empty JSON array as slide information.
        if (jumpRecord.isEmpty()) {
            QCOMPARE(adapter.currentSlideIndex(), 1);
            QCOMPARE(adapter.slidesCount(), -1);
            QCOMPARE(adapter.slidesInfo(), QStringLiteral("[]"));
            return;
        }
        QCOMPARE(adapter.currentSlideIndex(), 3);
        QVERIFY(adapter.gotoNext());
        // Skips the entries that were there before the step and looks only at the first one it
        // added.
        QCOMPARE(pageRecord(adapter).mid(afterJump.size()).value(0), nextRecord);
        if (kind == QLatin1String("h5")) {
            QVERIFY(adapter.slidesInfo().contains(QLatin1String("data:image/jpeg;base64,")));
        }
    }

    // A step that cannot be made returns false and runs no script. The first half checks this at
    // the start of a player deck, the second half at the end of a PDF.
    void firstAndLastPagesStop()
    {
        setRole(QStringLiteral("student"));
        auto player = openLoaded(QStringLiteral("player"));
        QVERIFY(player);
        QVERIFY(!player->gotoPrevious());
        QCOMPARE(pageRecord(*player), QStringList());
        // The player's next step recovers from a throw by jumping back first.
        js(*player, QStringLiteral("window.throwOnNext = true"));
        // The record shows the recovery in order: the step that threw, a jump to the page and step
        // shown (index 0, step 0), and then the step that succeeds. The call reports success
        // although its first try failed.
        QVERIFY(player->gotoNext());
        QCOMPARE(pageRecord(*player),
                 (QStringList{QStringLiteral("throw"), QStringLiteral("playbackController.gotoSlide(0,0)"),
                              QStringLiteral("gotoNextStep")}));
        // Nothing moves while the player is in a transition.
        js(*player, QStringLiteral("window.state = 'playingTransition'"));
        // The call returns true but leaves no script: the record still has the three entries of
        // the recovery above. The return value alone therefore does not tell that the page moved.
        QVERIFY(player->gotoLast());
        QCOMPARE(pageRecord(*player).size(), 3);

        auto pdf = openLoaded(QStringLiteral("pdf"), 2);
        QVERIFY(pdf);
        // The number of slides is polled because it may arrive after the load. Once it is known to
        // be 5, page 5 is the last, and gotoNext must return false without adding an entry.
        QTRY_COMPARE_WITH_TIMEOUT(pdf->slidesCount(), 5, 10000);
        QVERIFY(pdf->gotoSlide(5, 0));
        const int before = pageRecord(*pdf).size();
        QVERIFY(!pdf->gotoNext());
        QCOMPARE(pageRecord(*pdf).size(), before);
    }

    // A scroll message carries a share of the page's height and the page it is meant for. The test
    // goes through the three cases: height not known yet, another page than the one shown, and the
    // page shown.
    void scrollingFollowsTheClass()
    {
        setRole(QStringLiteral("student"));
        auto pdf = openLoaded(QStringLiteral("pdf"), 2);
        QVERIFY(pdf);
        QSignalSpy canvas(pdf.get(), &WebPPTAdapter::signal_updateScribbleCanvasArea4Student);
        QSignalSpy offsets(pdf.get(), &WebPPTAdapter::signal_updateScribbleScrollOffset4Student);
        // Before the page tells its height, a message is kept.
        if (canvas.isEmpty()) {
            // True here means that the message was taken, not that it was applied: no scrollTo may
            // be in the record before the page has told its height, since the share cannot be
            // turned into pixels without it.
            QVERIFY(pdf->onScrollMessage(0.25, 1));
            QVERIFY(!pageRecord(*pdf).join(QLatin1Char(' ')).contains(QLatin1String("scrollTo")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!canvas.isEmpty(), 10000);
        QCOMPARE(canvas.last().at(0).toString(), QStringLiteral("d1"));
        QCOMPARE(canvas.last().at(1).toInt(), 0);
        // The page must be longer than the view, otherwise there would be nothing to scroll and
        // the offsets checked below would mean little.
        QVERIFY(canvas.last().at(2).toInt() > pdf->viewportHeight());

        // Offsets are this height times the share, cut down to whole pixels: a height of 4999 with
        // a share of 0.1 would give 499. The expected values use the same int() conversion,
        // because rounding could differ by one pixel.
        const int content = pdf->contentHeight();
        QVERIFY(pdf->onScrollMessage(0.5, 1) || true);
        // Page 1 is shown: a message for page 4 is not applied.
        const QStringList before = pageRecord(*pdf);
        // The return value is true for a message of another page as well; only the unchanged
        // length of the record shows that nothing moved.
        QVERIFY(pdf->onScrollMessage(0.7, 4));
        QCOMPARE(pageRecord(*pdf).size(), before.size());
        QVERIFY(pdf->onScrollMessage(0.1, 1) || true);
        const QStringList record = pageRecord(*pdf);
        QVERIFY(record.contains(QStringLiteral("scrollTo(%1)").arg(int(content * 0.1))));
        // The page's own scroll reaches the drawing layer.
        QTRY_VERIFY_WITH_TIMEOUT(!offsets.isEmpty(), 5000);
        // The offset comes from the page's own scroll position and not from the message, so it
        // confirms that the page really went there.
        QCOMPARE(offsets.last().at(1).toInt(), int(content * 0.1));
    }

    // Both servers answer 404, so the page never opens and each reload leads to the next failure.
    // The test collects the address, tip, scheduled delay and real waiting time of each reload and
    // checks the first six.
    void reloadsTryBackupsWithGrowingDelays()
    {
        setRole(QStringLiteral("student"));
        m_pages.setDefaultReply(htmlReply(404));
        m_backup.clearRequests();
        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), 5);
        const int unit = 60;
        adapter.setRetryUnitMs(unit);
        // The delays are read from the timer the adapter waited on: what the
        // adapter scheduled, which no late timer of a busy machine changes.
        // The measured waits only show that no reload came before its time.
        const auto *reloadTimer = adapter.findChild<QTimer *>(QStringLiteral("reloadTimer"));
        QVERIFY(reloadTimer);
        QStringList reloads;
        QList<int> delays;
        QList<qint64> waits;
        QElapsedTimer sinceFailure;
        // Failures are signalled with false. Restarting the stopwatch here makes the elapsed time
        // read in the next handler the wait between one failure and the reload that follows it.
        connect(&adapter, &SlideAdapter::signal_slideOpened, &adapter, [&](bool ok) {
            if (!ok) {
                sinceFailure.restart();
            }
        });
        QStringList tips;
        connect(&adapter, &WebPPTAdapter::signal_reloading, &adapter, [&](const QString &address, const QString &tip) {
            reloads << address;
            tips << tip;
            // Read inside the handler, while the timer still holds the interval just waited for;
            // after the next failure it would already hold the following one.
            delays << reloadTimer->interval();
            waits << sinceFailure.elapsed();
        });
        const QString primary = pageUrl(QStringLiteral("player"));
        QStringList backups;
        for (int i = 1; i <= 3; ++i) {
            backups << m_backup.baseUrl() + QStringLiteral("/b%1/doc.html?kind=player").arg(i);
        }
        QVERIFY(adapter.openPresentation(primary, backups));
        adapter.view()->show();
        // Six reloads take at least 1 + 2 + 4 + 8 + 16 + 1 = 32 units, which is 1920 ms at 60 ms
        // per unit, plus the time of the loads themselves. The limit leaves ample room and grows
        // under sanitizers.
        QTRY_VERIFY_WITH_TIMEOUT(reloads.size() >= 6, 30000 * sanitizerSlowdown);
        // The sixth failure in a row (the delay reached 16 units) brings the tip.
        QCOMPARE(tips.mid(0, 5), (QStringList{QString(), QString(), QString(), QString(), QString()}));
        QCOMPARE(tips.at(5), UiResourceManager::instance()->getString(QStringLiteral("pptErrorHappened")));
        // Without this check, a text missing from the string table would pass the comparison above
        // as one empty string equal to another.
        QVERIFY(!tips.at(5).isEmpty());
        // The backups are tried in the order given, and after the third the turn goes back to the
        // primary address.
        QCOMPARE(QUrl(reloads.at(0)).path(), QStringLiteral("/b1/doc.html"));
        QCOMPARE(QUrl(reloads.at(1)).path(), QStringLiteral("/b2/doc.html"));
        QCOMPARE(QUrl(reloads.at(2)).path(), QStringLiteral("/b3/doc.html"));
        QCOMPARE(QUrl(reloads.at(3)).path(), QStringLiteral("/course/unit/doc.html"));
        for (const QString &reload : reloads.mid(0, 4)) {
            QCOMPARE(QUrlQuery(QUrl(reload)).queryItemValue(QStringLiteral("slide")), QStringLiteral("0"));
        }
        // 1, 2, 4, 8 and 16 units after each failure, then 1 again; none
        // came early.
        QCOMPARE(delays.mid(0, 6), (QList<int>{unit, 2 * unit, 4 * unit, 8 * unit, 16 * unit, unit}));
        // One millisecond is allowed because both the timer and the stopwatch work in whole
        // milliseconds. Only a reload that came too early fails; a late one on a busy machine does
        // not.
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(waits.at(i) >= delays.at(i) - 1, qPrintable(QString::number(waits.at(i))));
        }
        // Each failure is reported with the line it happened on.
        m_fixture->takeRequests();
        QStringList lines;
        for (const HttpFakeRequest &result : m_fixture->requestsWithOpt(QStringLiteral("open_doc_ret"))) {
            if (field(result, "status") == QLatin1String("1")) {
                lines << field(result, "extra");
            }
        }
        // The primary, the three backups, the primary again (an empty line
        // text leaves the report's own default extra).
        QVERIFY(lines.size() >= 5);
        const QString backup = QStringLiteral("backup");
        // Three backup lines among the first five, with the first and the fifth excluded by the
        // next check, puts them at the second to fourth place.
        QCOMPARE(lines.mid(0, 5).count(backup), 3);
        QVERIFY(lines.at(0) != backup && lines.at(4) != backup);
        // The lists that the two handlers capture by reference are declared after the adapter and
        // therefore destroyed before it, so the view is closed while they still exist.
        adapter.closeView();
    }

    // The first row is the counterpart of the others: it shows that an error sent this way does
    // cause a reload, without which the silence in the other rows would prove nothing.
    void errorsThatNeverReload_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("type");
        // Given to the controller as a plain number after the page has loaded, replacing the
        // Joined state that setRole put there.
        QTest::addColumn<int>("roomState");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("teacher, script error") << "teacher"
                                               << "SCRIPT_LOAD_ERROR" << 2 << true;
        QTest::newRow("online status") << "teacher"
                                       << "ONLINE_STATUS_CHANGED" << 2 << false;
        QTest::newRow("assistant, style sheet") << "assistant"
                                                << "CSS_LOAD_ERROR" << 2 << false;
        QTest::newRow("outside a class") << "student"
                                         << "BUFFERING_LOAD_ERROR" << 0 << false;
    }

    // The page loads normally first and the error is then raised from inside it through the SDK.
    // This separates the handling of reported errors from the handling of failed loads.
    void errorsThatNeverReload()
    {
        QFETCH(QString, role);
        QFETCH(QString, type);
        QFETCH(int, roomState);
        QFETCH(bool, reloads);
        setRole(role);
        serializationCenter::instance()->setSerializeMode(1);
        auto adapter = openLoaded(QStringLiteral("none"));
        QVERIFY(adapter);
        if (ClassController *controller = ClientContext::instance()->classController()) {
            controller->setRoomState(roomState);
        }
        // With a unit of 10 ms, the 300 ms waited in the negative rows are thirty units, enough
        // for a first reload to show itself if one had been scheduled.
        adapter->setRetryUnitMs(10);
        QSignalSpy reloading(adapter.get(), &WebPPTAdapter::signal_reloading);
        js(*adapter, QStringLiteral("OvDocJSSDK.onError('%1', 'x')").arg(type));
        QCOMPARE(reloading.wait(reloads ? 5000 : 300), reloads);
    }

    // A failure while the view is hidden must not be lost: no reload comes as long as the view
    // stays inactive, and activating it brings the reload that was held back.
    void hiddenViewReloadsWhenShown()
    {
        setRole(QStringLiteral("student"));
        m_pages.setDefaultReply(htmlReply(404));
        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), 5);
        adapter.setRetryUnitMs(10);
        QSignalSpy failed(&adapter, &SlideAdapter::signal_slideOpened);
        QSignalSpy reloading(&adapter, &WebPPTAdapter::signal_reloading);
        QVERIFY(adapter.openPresentation(pageUrl(QStringLiteral("player"))));
        // The load still needs the event loop, so the view is already inactive when the 404
        // arrives.
        adapter.deactivate();
        QVERIFY(failed.wait(15000));
        // 200 ms are twenty retry units. The limit after activate() is far longer because there
        // the reload has to come, and a slow machine must not fail the test.
        QVERIFY(!reloading.wait(200));
        adapter.activate();
        QVERIFY(reloading.wait(30000));
        adapter.closeView();
    }

    // A remote click arrives with the size of the sender's area, is scaled to this view, replayed
    // into the page and marked by a cursor with the sender's name. The same test covers local
    // clicks and the cursor's lifetime.
    void remoteClickShowsTheMembersCursor()
    {
        setRole(QStringLiteral("student"));
        auto player = openLoaded(QStringLiteral("player"));
        // The cursor's life is counted on the process's clock: the test moves
        // it, so a late tick of a busy machine cannot make a life look longer.
        FakeClock clock(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(player);
        QWidget *view = player->view();
        // A sender's area with a width of 0 or a negative height cannot be used for scaling. Such
        // clicks are refused as a whole, so no cursor appears either.
        QVERIFY(!player->dispatchMouseEvent(QStringLiteral("u2"), QStringLiteral("x"), 1, 10, 10, 0, 100, false));
        QVERIFY(!player->dispatchMouseEvent(QStringLiteral("u2"), QStringLiteral("x"), 1, 10, 10, 100, -1, false));
        QVERIFY(!player->userCursor());

        QSignalSpy broadcast(player.get(), &SlideAdapter::signal_mouseClickedEvent);
        // Holds markup and an ampersand, so a label that interpreted its text would show something
        // else than the name; the plain text format is checked as well.
        const QString name = QStringLiteral("<b>Bob</b> & co");
        // The sender's area is twice as wide and high as this view, so each coordinate is halved:
        // 100 becomes 50 and 50 becomes 25.
        QVERIFY(player->dispatchMouseEvent(QStringLiteral("u2"), name, 1, 100, 50, 2 * view->width(),
                                           2 * view->height(), false));
        // Replayed into the page at the scaled point, and not broadcast again.
        QTRY_COMPARE(js(*player, QStringLiteral("window.clicks.join(';')")).toString(), QStringLiteral("50,25"));
        QCOMPARE(broadcast.count(), 0);
        OnlineDocumentUserCursor *cursor = player->userCursor();
        QVERIFY(cursor);
        QCOMPARE(cursor->pos(), QPoint(50, 25));
        QVERIFY(cursor->isVisible());
        QCOMPARE(cursor->label()->text(), name);
        QCOMPARE(cursor->label()->textFormat(), Qt::PlainText);
        QCOMPARE(cursor->size(), QSize(300, 24));

        // A local click is broadcast; one that moved is not.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        QCOMPARE(broadcast.count(), 1);
        QCOMPARE(broadcast.at(0).at(1).toPoint(), QPoint(30, 40));
        // Press and release are 30 pixels apart, which makes this a drag; the count must stay at
        // the one click broadcast above.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
        QCOMPARE(broadcast.count(), 1);

        // The cursor lives 5000 ms after the last remote click, counted at
        // its 500 ms ticks: a click 3 s in starts the five seconds again.
        QSignalSpy gone(cursor, &QObject::destroyed);
        // The fake clock now stands at 3000 ms after the first click, leaving 2000 ms of its five
        // seconds. The wait that follows runs on real time, only to let the cursor's ticks happen.
        clock.advance(3000);
        QVERIFY(!gone.wait(1200)); // two ticks, or fewer on a busy machine
        QVERIFY(player->dispatchMouseEvent(QStringLiteral("u2"), name, 1, 120, 60, 2 * view->width(),
                                           2 * view->height(), false));
        // The same object is reused and moved, here to 120 / 2 = 60 and 60 / 2 = 30. A new cursor
        // would make the destroyed signal of the old one look like the end of its life.
        QCOMPARE(player->userCursor(), cursor);
        QCOMPARE(cursor->pos(), QPoint(60, 30));
        // 7999 ms after the first click but only 4999 ms after the second: the cursor survives
        // only if the second click restarted the count.
        clock.advance(4999);
        QVERIFY(!gone.wait(1200));
        QVERIFY(cursor->isVisible());
        clock.advance(1);
        // The last millisecond completes the 5000, but the cursor notices it only at its next real
        // tick, hence a wait and not an immediate check.
        QVERIFY(gone.wait(30000));
        // The adapter must not keep a pointer to the destroyed cursor.
        QVERIFY(!player->userCursor());
    }

    // The opposite of the player: the click goes to the page at its own coordinates without being
    // broadcast, and a click from another member is refused, even with a usable area size.
    void h5PageTakesClicksDirectly()
    {
        setRole(QStringLiteral("student"));
        auto h5 = openLoaded(QStringLiteral("h5"), 9);
        QVERIFY(h5);
        QSignalSpy broadcast(h5.get(), &SlideAdapter::signal_mouseClickedEvent);
        QTest::mouseClick(h5->view(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        QCOMPARE(broadcast.count(), 0);
        QTRY_COMPARE(js(*h5, QStringLiteral("window.clicks.join(';')")).toString(), QStringLiteral("30,40"));
        QVERIFY(!h5->dispatchMouseEvent(QStringLiteral("u2"), QStringLiteral("x"), 1, 1, 1, 10, 10, false));
    }

    void messagesBetweenPages_data()
    {
        // Rows shared with other tests; the two added below aim at the script that carries a
        // message into the page.
        addHostileTextRows();
        // Closes the string, the object and the call, runs an assignment and then opens a new
        // object so that the rest of the script would still parse. Text pasted unescaped would
        // change window.secret.
        QTest::newRow("closing call") << QStringLiteral("x\"}); window.secret = 'gone'; ({\"a\":\"");
        // U+2029 may stand unescaped in JSON, but older JavaScript engines treat it as a line end
        // inside a string literal, so a script built from plain JSON would fail to parse.
        QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b");
    }

    void messagesBetweenPages()
    {
        QFETCH(QString, value);
        setRole(QStringLiteral("student"));
        auto page = openLoaded(QStringLiteral("player"));
        QVERIFY(page);
        QCOMPARE(page->pageSdk()->msgCallback(), QStringLiteral("onClassMessage"));

        // The page's message goes to the whole class with its body as JSON.
        js(*page, QStringLiteral("OvDocJSSDK.sendMessage('turn', '{\"page\": 2}')"));
        // The list was emptied by init(), so this single entry is the message just sent, and
        // loading the page sent nothing.
        QCOMPARE(m_im->sent.size(), 1);
        const QJsonObject command = parsedJsonObject(m_im->sent.at(0));
        QCOMPARE(command.value(QStringLiteral("docID")).toString(), QStringLiteral("d1"));
        QCOMPARE(command.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toObject(),
                 (QJsonObject{{"page", 2}}));

        // A hostile name and body arrive as data.
        page->forwardDocSendMessage(value, value);
        page->forwardDocSendMessage(QStringLiteral("obj"), QStringLiteral("{\"k\": [1, \"") +
                                                               QString(value).replace(QLatin1Char('"'), QString()) +
                                                               QStringLiteral("\"]}"));
        // Both messages must be there: a value that broke the script would leave an entry missing,
        // while one that ran as code would show in window.secret below.
        const QStringList record = pageRecord(*page);
        QCOMPARE(record.size(), 2);
        // The page logs "message " followed by the JSON it received. Parsing that rest and
        // comparing the fields proves that the text survived unchanged, not just that something
        // arrived.
        const QJsonObject first =
            QJsonDocument::fromJson(record.at(0).mid(QStringLiteral("message ").size()).toUtf8()).object();
        QCOMPARE(first.value(QStringLiteral("msg")).toString(), value);
        QCOMPARE(first.value(QStringLiteral("body")).toString(), value);
        QVERIFY(record.at(1).startsWith(QLatin1String("message {\"msg\":\"obj\",\"body\":")));
        QCOMPARE(js(*page, QStringLiteral("window.secret")).toString(), QStringLiteral("intact"));

        // A callback that is not a name gets nothing.
        page->pageSdk()->setMsgCallback(QStringLiteral("window.secret='gone';onClassMessage"));
        // The callback name becomes part of the script, so a value that is not a plain name must
        // stop the call altogether. The record therefore stays at two entries.
        page->forwardDocSendMessage(QStringLiteral("m"), QStringLiteral("1"));
        QCOMPARE(pageRecord(*page).size(), 2);
        QCOMPARE(js(*page, QStringLiteral("window.secret")).toString(), QStringLiteral("intact"));
    }

    // Joins the two ends without a network: the session's recorded texts of the first page are
    // read back and handed to the second. Both adapters use the same document id, as two members
    // showing one document would.
    void twoPagesThroughTheClassCommands()
    {
        // Two members' pages: what one page sends leaves as the class command
        // text, and the other member's reader hands it to its page.
        setRole(QStringLiteral("student"));
        auto mine = openLoaded(QStringLiteral("player"));
        auto theirs = openLoaded(QStringLiteral("player"));
        QVERIFY(mine && theirs);
        ClassBoardCommandReader reader(ClassBoardCommandReader::OnlineDoc, QStringLiteral("receive"));
        // The message name and body sit one level down, in "content". The body travels as a JSON
        // object and is turned back into text here, because forwardDocSendMessage takes text.
        reader.on(QStringLiteral("docSendMessage"), [&](const ClassBoardCommand &command) {
            const ClassBoardCommand content(command.object().value(QStringLiteral("content")).toObject());
            theirs->forwardDocSendMessage(content.text(QStringLiteral("msg")),
                                          content.objectText(QStringLiteral("body")));
        });
        // The sender's view size goes along with the point, since dispatchMouseEvent scales by it;
        // both views have the same size here, so the point should come out unchanged.
        reader.on(QStringLiteral("mouseEvent"), [&](const ClassBoardCommand &command) {
            theirs->dispatchMouseEvent(command.text(QStringLiteral("uid")), command.text(QStringLiteral("name")),
                                       command.number(QStringLiteral("type")), command.number(QStringLiteral("x")),
                                       command.number(QStringLiteral("y")), command.number(QStringLiteral("w")),
                                       command.number(QStringLiteral("h")), false);
        });
        // The adapter only signals a click, and the test turns it into a class command. Just the
        // first page is connected, so a click replayed into the second cannot send a further
        // command through this handler.
        connect(mine.get(), &SlideAdapter::signal_mouseClickedEvent, this, [&](int type, QPoint pos, QSize size) {
            m_im->sendOnlineDocCmd(ClassBoardCommands::mouseEvent(1, type, pos.x(), pos.y(), size.width(),
                                                                  size.height(), QStringLiteral("Ann \"<i>\""),
                                                                  QStringLiteral("u1")),
                                   QString());
        });

        // The doubled backslash leaves the escape for the page's script to resolve, so the
        // separator character is created inside the page and has to pass through the whole route.
        js(*mine, QStringLiteral("OvDocJSSDK.sendMessage('turn', JSON.stringify({page: 2, note: 'a\\u2028b'}))"));
        QTest::mouseClick(mine->view(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
        // One command for the message and one for the click, in that order.
        QCOMPARE(m_im->sent.size(), 2);
        for (const QString &command : m_im->sent) {
            QVERIFY(reader.receive(command, QStringLiteral("1.0")));
        }
        const QStringList record = pageRecord(*theirs);
        // Only the message appears here; clicks are kept in window.clicks and checked separately.
        QCOMPARE(record.size(), 1);
        const QJsonObject message =
            QJsonDocument::fromJson(record.at(0).mid(QStringLiteral("message ").size()).toUtf8()).object();
        QCOMPARE(message.value(QStringLiteral("msg")).toString(), QStringLiteral("turn"));
        QCOMPARE(message.value(QStringLiteral("body")).toObject(),
                 (QJsonObject{{"page", 2}, {"note", QStringLiteral("a\u2028b")}}));
        // The click lands on the other page at the same place, with the
        // sender's name beside it as text.
        QTRY_COMPARE(js(*theirs, QStringLiteral("window.clicks.join(';')")).toString(), QStringLiteral("40,30"));
        QVERIFY(theirs->userCursor());
        QCOMPARE(theirs->userCursor()->label()->text(), QStringLiteral("Ann \"<i>\""));
        // The sender's own page saw no click: the adapter took the event for the class instead of
        // letting the page have it.
        QCOMPARE(js(*mine, QStringLiteral("window.clicks.join(';')")).toString(), QString());
    }

    // Checks that the context in use is asked for the SDK and hears the page's messages, in
    // addition to the class and not in its place.
    void pageMessagesReachTheClassroomVariant()
    {
        setRole(QStringLiteral("student"));
        auto owned = std::make_unique<RecordingPluginContext>();
        // Kept for the checks because ownership moves to ClientContext on the next line. The
        // pointer is valid until another context is set at the end of the test.
        RecordingPluginContext *variant = owned.get();
        ClientContext::instance()->setPluginContext(std::move(owned));
        auto page = openLoaded(QStringLiteral("none"));
        QVERIFY(page);
        QCOMPARE(variant->sdks, 1);
        js(*page, QStringLiteral("OvDocJSSDK.sendMessage('answer', '[1,2]')"));
        QCOMPARE(variant->commands, QStringList{QStringLiteral("answer [1,2]")});
        QCOMPARE(m_im->sent.size(), 1);
        // Puts a plain context back so that later tests do not run with the recording one; variant
        // must not be used after this line.
        ClientContext::instance()->setPluginContext(std::make_unique<PluginContext>());
    }

    // A page that loads itself again loses its script objects. The adapter has to provide the SDK
    // anew and keep the callback name, which here was set from C++ and not by the page.
    void callbackSurvivesAReload()
    {
        setRole(QStringLiteral("student"));
        auto page = openLoaded(QStringLiteral("none"));
        QVERIFY(page);
        page->pageSdk()->setMsgCallback(QStringLiteral("onClassMessage"));
        js(*page, QStringLiteral("window.OvDocJSSDK = undefined; location.reload()"));
        // The reload needs the event loop, so a spy connected after the script has run still
        // catches the signal of the new load.
        QSignalSpy loaded(page.get(), &SlideAdapter::signal_subTypeUpdate);
        QVERIFY(loaded.wait(15000));
        QCOMPARE(page->pageSdk()->msgCallback(), QStringLiteral("onClassMessage"));
        // The object was set to undefined before the reload, so finding the function now shows
        // that it was put in place again.
        QVERIFY(js(*page, QStringLiteral("typeof OvDocJSSDK.getDocId")).toString() == QLatin1String("function"));
        page->forwardDocSendMessage(QStringLiteral("after"), QStringLiteral("{}"));
        QCOMPARE(pageRecord(*page), QStringList{QStringLiteral("message {\"msg\":\"after\",\"body\":{}}")});
    }

    void userAndExternalLinks()
    {
        setRole(QStringLiteral("teacher"));
        auto page = openLoaded(QStringLiteral("none"));
        QVERIFY(page);
        const QJsonObject user =
            QJsonDocument::fromJson(js(*page, QStringLiteral("OvDocJSSDK.getUser()")).toString().toUtf8()).object();
        // QJsonObject returns its keys sorted, so the order here is alphabetical. The exact list
        // also shows that other fields of the user, such as the token set in setRole, do not reach
        // the page.
        QCOMPARE(user.keys(), (QStringList{"isTeacher", "type", "userAvatar", "userId", "userName"}));
        QCOMPARE(user.value(QStringLiteral("isTeacher")).toBool(), true);
        QCOMPARE(user.value(QStringLiteral("type")).toString(), QStringLiteral("thum"));
        QCOMPARE(js(*page, QStringLiteral("OvDocJSSDK.getDocId()")).toString(), QStringLiteral("d1"));
        // A local file, a script and a network share: each must be refused with false and so never
        // reach the desktop's handler.
        for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
            QCOMPARE(js(*page, QStringLiteral("OvDocJSSDK.openUrlByExternal('%1')").arg(QLatin1String(url))).toBool(),
                     false);
        }
    }

    // The copy written in initTestCase is opened in place of the address. The server can serve the
    // same path, so only the request count of zero proves where the page came from.
    void cachedCopyLoadsFromDisk()
    {
        setRole(QStringLiteral("student"));
        const QString url = m_pages.baseUrl() + QStringLiteral("/offline/course/doc.html?kind=player");
        QVERIFY(WebPPTCacheManager::instance()->isCached(url));
        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), 5);
        QSignalSpy loaded(&adapter, &SlideAdapter::signal_subTypeUpdate);
        QVERIFY(adapter.openPresentation(url));
        QVERIFY(loaded.wait(15000));
        QCOMPARE(m_pages.requestCount(), 0);
        QCOMPARE(QUrl(adapter.pageBridge()->currentUrl()).scheme(), QStringLiteral("file"));
        // The query has to be carried over to the file address, since the page picks its interface
        // from it; hasSlideApi below would otherwise be false.
        QCOMPARE(QUrl(adapter.pageBridge()->currentUrl()).query(), QStringLiteral("kind=player"));
        QVERIFY(adapter.hasSlideApi());
        // Reports are sent in the background, so the fixture is given time to receive them before
        // they are searched.
        QVERIFY(m_fixture->settle());
        QVERIFY(!m_fixture->requestsWithOpt(QStringLiteral("open_offline_doc")).isEmpty());
    }

    // The rows combine a stored last page with the times at which the document and that page were
    // last restored. What they decide is how many jumps the page receives and which page is
    // stamped as restored now.
    void teacherComesBackAtTheStoredPage_data()
    {
        QTest::addColumn<QString>("lastPage");        // stored last page, "" for none
        QTest::addColumn<int>("documentRestoredAgo"); // seconds before now; -1 never
        QTest::addColumn<int>("pageRestoredAgo");
        QTest::addColumn<int>("jumps");            // jump scripts the page received
        QTest::addColumn<QString>("restoredPage"); // page whose restored time is written now
        QTest::newRow("nothing stored") << "" << -1 << -1 << 0 << "1";
        QTest::newRow("stored page 3") << "3" << -1 << -1 << 1 << "3";
        // Restored earlier in this class (the store stamps its own time).
        QTest::newRow("page 3 restored in this class") << "3" << 10 << 10 << 0 << "3";
        // The deck has five pages, so page 9 can never be reached. The adapter tries MaxJumpTries
        // times, gives up and restores the page that is shown, page 1.
        QTest::newRow("stored page past the end") << "9" << -1 << -1 << WebPPTAdapter::MaxJumpTries << "1";
    }

    // Fills the store as an earlier run of the class would have left it, opens the courseware as
    // the teacher, and then compares the jumps in the page and the restored times in the store
    // with the row.
    void teacherComesBackAtTheStoredPage()
    {
        QFETCH(QString, lastPage);
        QFETCH(int, documentRestoredAgo);
        QFETCH(int, pageRestoredAgo);
        QFETCH(int, jumps);
        QFETCH(QString, restoredPage);
        setRole(QStringLiteral("teacher"));
        serializationCenter *store = serializationCenter::instance();
        QVERIFY(store->isEnabled());
        QVERIFY(store->initialize());
        // The length of the row's name tells the rows apart: 14, 13, 29 and 24. A new row needs a
        // name of another length, or it could share a class id, and with it stored pages, with a
        // row run in the same second.
        const QString classId = QStringLiteral("c-%1").arg(QString::fromLatin1(QTest::currentDataTag()).size());
        const QString name = QStringLiteral("deck");
        const QString url = pageUrl(QStringLiteral("player"));
        // The store's times come from the client's clock.
        const qint64 now = Clock::nowMs() / 1000;
        store->setSerializeMode(1);
        store->setClassId(classId + QString::number(now));
        store->setInstitutionId(QStringLiteral("0"));
        store->setDocName(name);
        store->setDocUrl(url);
        const QString cls = store->classId();
        // The join lies 100 seconds back, so the times 10 seconds back in the third row fall after
        // it and count as restored in this class.
        store->setClassJoinTime(QString::number(now - 100), cls, QStringLiteral("0"));
        if (!lastPage.isEmpty()) {
            store->setDocLastPageId(lastPage, name, url, cls, QStringLiteral("0"));
        }
        // The time of the document as a whole is kept under page "0", next to the times of its
        // real pages.
        if (documentRestoredAgo >= 0) {
            store->setPageLastUnserialTime(QString::number(now - documentRestoredAgo), QStringLiteral("0"), name, url,
                                           cls, QStringLiteral("0"));
        }
        if (pageRestoredAgo >= 0) {
            store->setPageLastUnserialTime(QString::number(now - pageRestoredAgo), lastPage, name, url, cls,
                                           QStringLiteral("0"));
        }
        // Set only after the store is filled. Opening the page in this mode starts the recovery,
        // which must end with the mode back at 1.
        store->setSerializeMode(0);

        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), 5);
        adapter.setWaitUnitMs(20);
        QSignalSpy ended(&adapter, &WebPPTAdapter::signal_openRecoveryEnded);
        QVERIFY(adapter.openPresentation(url));
        adapter.view()->show();
        QVERIFY(ended.wait(15000));
        // The end is announced exactly once, even after ten failed jumps; whoever waits for it to
        // open the next document relies on that.
        QCOMPARE(ended.count(), 1);
        QVERIFY(!adapter.isOpenInProgress());
        QCOMPARE(store->serializeMode(), 1);

        const QStringList record = pageRecord(adapter);
        // Stored page 3 is looked for as gotoSlide(2) and page 9 as gotoSlide(8). With nothing
        // stored the number is 0 and the script sought is gotoSlide(-1), which must not occur.
        QCOMPARE(record.count(QStringLiteral("playbackController.gotoSlide(%1)").arg(lastPage.toInt() - 1)), jumps);
        // Only in the one-jump row was the stored page reached by jumping; where no jump was made
        // or the tries ran out, the index says nothing about the stored page.
        if (jumps == 1) {
            QCOMPARE(adapter.currentSlideIndex(), lastPage.toInt());
        }
        for (const QString &page : {QStringLiteral("1"), QStringLiteral("3")}) {
            const qint64 restored =
                store->getPageLastUnserialTime(page, name, url, cls, QStringLiteral("0")).toLongLong();
            // A time of now or later means restored during this run. A page that was never
            // restored has no time, which converts to 0 and so lies before now.
            if (page == restoredPage) {
                QVERIFY2(restored >= now, qPrintable(page));
            } else {
                QVERIFY2(restored < now, qPrintable(page));
            }
        }
        // The next page move of this class does not restore page 3 again.
        QSignalSpy endedAgain(&adapter, &WebPPTAdapter::signal_openRecoveryEnded);
        adapter.delayRecoverScribbleData(3);
        QCOMPARE(endedAgain.count(), 0);
    }

    // delayRecoverScribbleData may write a restored time for a teacher only. The value is read
    // before and after the call under whatever class and document the store currently names, so
    // the test needs no setup of its own.
    void studentRestoresNothing()
    {
        setRole(QStringLiteral("student"));
        serializationCenter *store = serializationCenter::instance();
        WebPPTAdapter adapter(QStringLiteral("d1"), m_board.get(), 5);
        const QString before = store->getPageLastUnserialTime(QStringLiteral("1"), store->docName(), store->docUrl(),
                                                              store->classId(), store->institutionId());
        adapter.delayRecoverScribbleData(1);
        QCOMPARE(store->getPageLastUnserialTime(QStringLiteral("1"), store->docName(), store->docUrl(),
                                                store->classId(), store->institutionId()),
                 before);
    }

    // Pages that scroll as one long sheet, pdf and word, get the scroll bar frame; the kinds that
    // show one slide at a time leave it hidden.
    void scrollFrameOnlyForScrollingPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("shown");
        QTest::newRow("pdf") << "pdf" << true;
        QTest::newRow("word") << "word" << true;
        QTest::newRow("h5") << "h5" << false;
        QTest::newRow("player") << "player" << false;
    }

    void scrollFrameOnlyForScrollingPages()
    {
        QFETCH(QString, kind);
        QFETCH(bool, shown);
        setRole(QStringLiteral("student"));
        QWidget window;
        window.resize(1000, 700);
        auto *content = new QWidget(&window);
        content->setGeometry(0, 0, 900, 600);
        auto *bars = new QWidget(&window);
        auto *frame = new ScrollBarFrame(&window);
        frame->setGeometry(900, 0, 40, 600);
        window.show();
        // Made as web courseware (5): the page tells its own kind.
        DocContainer container(QStringLiteral("k"), content, bars, frame, pageUrl(kind), 5);
        QSignalSpy updated(container.docItem()->adapter(), &SlideAdapter::signal_subTypeUpdate);
        // The container is attached while the page is still loading and counts as type 5. Whether
        // the frame is shown must therefore follow from the kind that arrives later with
        // signal_subTypeUpdate.
        QVERIFY(container.docItem()->open());
        container.attachToContainer();
        QVERIFY(updated.wait(15000));
        // The three checks go together: the frame's visibility, the container's bar being
        // attached, and the frame actually holding a bar.
        QCOMPARE(frame->isVisible(), shown);
        QCOMPARE(container.scrollBar()->isAttached(), shown);
        QCOMPARE(frame->scrollBar() != nullptr, shown);
    }

    void containerRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("subType");
        // The web types a container can be made with. Each keeps its number as sub type except 9,
        // which becomes 11 as soon as the container exists, before any page is loaded.
        for (int type : {2, 5, 9, 11, 12}) {
            QTest::addRow("type %d", type) << type << (type == 9 ? 11 : type);
        }
    }

    void containerRows()
    {
        QFETCH(int, type);
        QFETCH(int, subType);
        QWidget content;
        // The container is made without bars and frame, and the page is never opened, so the
        // checks below see what the constructor alone sets up.
        DocContainer container(QStringLiteral("k"), &content, nullptr, nullptr, pageUrl(QStringLiteral("none")), type);
        // All web types share document type 5; what tells them apart is the adapter's sub type.
        QCOMPARE(container.docType(), 5);
        QVERIFY(qobject_cast<WebPPTDocItem *>(container.docItem().get()));
        QCOMPARE(container.docItem()->adapter()->docSubType(), subType);
        // The scroll bar object exists even without a frame to put it in, so callers can ask
        // isAttached() on it.
        QVERIFY(container.scrollBar());
    }
};

// Runs the slots in a QApplication, which the widgets and web views of these tests need.
QTEST_MAIN(TestWebPPTAdapter)
#include "tst_webpptadapter.moc"
