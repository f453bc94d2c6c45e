// The teacher's document manager as the teacher and the class see it: the
// queue of opens, switching between docked documents, floating documents kept
// apart, the commands the class receives, and the stored document list read
// back from the real store after the manager is attached again (a damaged
// list keeps its leading records).
#include "clientcontextscope.h"
#include "docstestkit.h"
#include "logcapture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docmanagerhost.h"
#include "documents/model/mutidocmanager.h"
#include "im/onlinedocsession.h"
#include "store/serializationcenter.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// The class and institution under which the store files its data. attach builds its ClassEntry
// with the same class id, so the manager and the tests meet at the same records.
const QString cls = QStringLiteral("c1");
const QString inst = QStringLiteral("i1");

// A docked item (decks and whiteboards) whose opening fails for paths
// holding "fail"; floating for ".mp4".
class QueueItem : public TestDocItem
{
public:
    QueueItem(const QString &key, QWidget *content, const QString &path, int type)
        : TestDocItem(key, content, path, type)
    {
        // Floating depends on the type alone, the window on the path as well: "/d/v.mp4" floats
        // with a null floatingWidget, while "/w/v.mp4" has a window that a test can hide.
        floating = type == 7;
        // A player window of its own for the ".mp4" of "/w/".
        if (floating && path.startsWith(QLatin1String("/w/"))) {
            window = std::make_unique<QWidget>();
        }
    }
    bool open() override
    {
        if (window) {
            window->show();
        }
        // The path is tested first, so for a failing path the base class's open does not run.
        return !filePath().contains(QLatin1String("fail")) && TestDocItem::open();
    }
    QWidget *floatingWidget() override { return window.get(); }

    // It has no parent, so it is a top-level window and is destroyed together with the item.
    std::unique_ptr<QWidget> window;
};

DocItem *makeItem(const QString &key, QWidget *content, const QString &path, int type)
{
    return new QueueItem(key, content, path, type);
}

// The board's side: plain widgets, and a record of what the manager told it.
class TestHost : public QObject, public DocManagerHost
{
public:
    // Has to stay ahead of the three widgets below: their initialisers take its address, and as
    // its children they are deleted by it.
    QWidget window;
    QWidget *content = new QWidget(&window);
    QWidget *barHost = new QWidget(&window);
    ScrollBarFrame *frame = new ScrollBarFrame(&window);
    // currentClass hands this out as a raw pointer, and it is null until attach fills it, which
    // happens before the manager's init.
    std::unique_ptr<ClassEntry> entry;
    QStringList opened; // file paths, in the order the manager reported them
    // The last adapter the manager passed. It must be null once no docked document is left on
    // screen.
    SlideAdapter *active = nullptr;

    QObject *hostObject() override { return this; }
    QWidget *sliderFrameWidget() override { return content; }
    QWidget *pageControlBarHost() override { return barHost; }
    ScrollBarFrame *scrollBarFrame() override { return frame; }
    // With neither a panel nor a scribble room the board offers no drawing layer, which is the
    // condition the recovery tests at the end run under.
    WhiteBoardPanel *whiteBoardPanel() override { return nullptr; }
    ScribbleRoom *scribbleRoom() override { return nullptr; }
    const ClassEntry *currentClass() override { return entry.get(); }
    void setActiveSlideAdapter(SlideAdapter *adapter, QyPageControlBar *) override { active = adapter; }
    void onDocOpened(DocItem *item) override { opened << item->filePath(); }
    void slidePageFlipped(const QString &, int, int) override {}
    void slidePageScrolled(const QString &, int, double) override {}
    // Counts calls, so an adapter connected twice would show as 2 for a single click.
    void onSlideMouseMove(int, QPoint, QSize) override { ++clicks; }
    int clicks = 0;
};

// Keeps the order of the containers, which the tests compare too. Each container must hold an
// item.
QStringList pathsOf(const QList<DocContainer *> &containers)
{
    QStringList paths;
    for (DocContainer *container : containers) {
        paths << container->docItem()->filePath();
    }
    return paths;
}

// Builds a stored list: the count, then url, name and type for each record, then the current index
// if withCurrent is set. The count is passed apart from the records so that a test can make them
// disagree. A QString takes 4 bytes of length and 2 per character, so {"/d/a.ppt", "A", 1} takes
// 20 + 6 + 4 = 30 bytes.
QByteArray listBytes(quint32 count, const QList<MutiDocManager::DocRecord> &records, bool withCurrent = true)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pins the encoding, so the bytes do not change with the Qt version that runs the test.
    stream.setVersion(QDataStream::Qt_5_5);
    stream << count;
    for (const MutiDocManager::DocRecord &record : records) {
        stream << record.url << record.name << qint32(record.type);
    }
    if (withCurrent) {
        stream << qint32(0);
    }
    return bytes;
}

} // namespace

class TestMutiDocManager : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    RecordingImSession *m_im = nullptr;
    // The manager works through a pointer to this host from init until reset, so the host has to
    // outlive that span.
    std::unique_ptr<TestHost> m_host;
    QWidget *m_navList = nullptr;

    MutiDocManager *manager() { return MutiDocManager::instance(); }
    serializationCenter *store() { return serializationCenter::instance(); }

    // The commands of one kind the class was sent, as JSON objects.
    QList<QJsonObject> sent(const QString &cmd) const
    {
        QList<QJsonObject> found;
        for (const QString &text : m_im->sent) {
            // Text that is not a JSON object parses to an empty one with an empty cmd, so it is
            // passed over.
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            if (object.value(QStringLiteral("cmd")).toString() == cmd) {
                found << object;
            }
        }
        return found;
    }

    // Reads the store and not the manager's memory, so it shows what the next attach would find.
    QList<MutiDocManager::DocRecord> storedList(bool *damaged = nullptr)
    {
        return MutiDocManager::parseDocList(store()->getDocList(cls, inst), damaged);
    }

    // The class entry and the shown window are in place before init, which receives the host. init
    // also rebuilds the containers from the stored list, so a test has to save its bytes
    // beforehand. The navigation list is fetched afterwards, and again on each attach.
    void attach()
    {
        m_host = std::make_unique<TestHost>();
        m_host->entry = std::make_unique<ClassEntry>(
            QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\",\"status\":2}"));
        m_host->window.resize(800, 500);
        m_host->content->setGeometry(0, 0, 640, 360);
        m_host->window.show();
        manager()->init(m_host.get());
        m_navList = manager()->docNavListFrame();
    }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\",\"name\":\"T\",\"token\":\"tok\"}"));
        QVERIFY(context->classController());
        m_im = new RecordingImSession;
        m_im->open(QString());
        QVERIFY(m_im->join(QStringLiteral("t1"), QStringLiteral("T"), QStringLiteral("teacher"),
                           QStringLiteral("app1"), QStringLiteral("room")));
        m_im->enableSend(true);
        m_im->startSession();
        // Comes after the session has joined, may send and is started. The check that follows
        // matters because the tests count the commands the class receives.
        OnlineDocSession::create();
        QVERIFY(OnlineDocSession::instance()->isEnabled());

        store()->setEnabled(true);
        QVERIFY(store()->initialize());
        store()->setClassId(cls);
        store()->setInstitutionId(inst);
        // Other types have no maker here: a stored record of type 10 or 13 can be read but yields
        // no container.
        for (int type : {1, 4, 7}) {
            DocContainer::registerDocKind(type, DocContainer::Bars::None, makeItem);
        }
        // Set before the first attach, which asks the manager for its list frame. A plain widget
        // is enough, since the tests look at its visibility and not at cards.
        MutiDocManager::setDocNavListMaker([] { return new QWidget; });
        // Stroke recovery is retried before it gives up. A short interval keeps that within the
        // wait of QTRY_COMPARE, five seconds by default.
        manager()->setRecoveryRetryInterval(5);
    }

    void init()
    {
        // Emptied before attach, which would otherwise bring back the documents of the test
        // before.
        store()->saveDocList(QByteArray(), cls, inst);
        store()->setSerializeMode(1);
        attach();
        // Cleared after attach, so commands sent while attaching do not enter a test's counts.
        m_im->sent.clear();
    }

    void cleanup()
    {
        // The manager has to let go of the host before the host is destroyed.
        manager()->reset();
        m_host.reset();
    }

    void threeOpensRunOneAfterAnother()
    {
        // Shown by hand, so that finding it hidden below proves that opening a document hides it.
        m_navList->show();
        QVERIFY(manager()->openDoc(QStringLiteral("1.blank")));
        QVERIFY(manager()->openDoc(QStringLiteral("2.blank")));
        QVERIFY(manager()->openDoc(QStringLiteral("3.blank")));
        // The first waits for its stroke recovery, the others behind it.
        QCOMPARE(m_host->opened, QStringList{"1.blank"});
        // The document being opened still counts as pending, hence 3 and not 2.
        QCOMPARE(manager()->pendingCount(), 3);
        QVERIFY(m_navList->isHidden());
        QTRY_COMPARE(m_host->opened, (QStringList{"1.blank", "2.blank", "3.blank"}));
        QTRY_COMPARE(manager()->pendingCount(), 0);
        QCOMPARE(manager()->currentDocContainer()->docItem()->filePath(), QStringLiteral("3.blank"));
        QCOMPARE(sent(QStringLiteral("openDoc")).size(), 3);
        // A lower bound, because init does not reset the stored maximum between tests; "3.blank"
        // must bring it to at least 3.
        QCOMPARE(store()->getWhiteboardMaxIndex(cls, inst) >= 3, true);
    }

    void reopeningShowsTheExistingContainer()
    {
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        QVERIFY(manager()->openDoc(QStringLiteral("/d/b.ppt")));
        // Kept as a pointer to show that reopening returns this very container and not an equal
        // new one.
        DocContainer *first = manager()->docContainers().constFirst();
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        QCOMPARE(pathsOf(manager()->docContainers()), (QStringList{"/d/a.ppt", "/d/b.ppt"}));
        QCOMPARE(manager()->currentDocContainer(), first);
        QCOMPARE(m_host->active, first->docItem()->adapter());
        // Shown again while shown: one click still reaches the board once.
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        // Emitted straight from the adapter. Had showing the document again added a second
        // connection, clicks would be 2.
        emit first->docItem()->adapter()->signal_mouseClickedEvent(2, QPoint(1, 1), QSize(10, 10));
        QCOMPARE(m_host->clicks, 1);
    }

    void unknownTypeIsLoggedAndTheQueueMovesOn()
    {
        LogCapture log;
        // The whiteboard goes first so that the other two wait behind it. openDoc returns true for
        // the text file as well; its failure shows in the log and in its absence from opened.
        QVERIFY(manager()->openDoc(QStringLiteral("1.blank")));
        QVERIFY(manager()->openDoc(QStringLiteral("/d/notes.txt")));
        QVERIFY(manager()->openDoc(QStringLiteral("/d/c.ppt")));
        QTRY_COMPARE(m_host->opened, (QStringList{"1.blank", "/d/c.ppt"}));
        QCOMPARE(log.countContaining("MutiDocManager::getOrCreateDocContainer: docType is none. file_name="), 1);
        QCOMPARE(manager()->pendingCount(), 0);
    }

    void aFailedOpenIsRemovedAndAnnounced()
    {
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        // Nothing is waiting ahead, so the open runs within the call and its failure comes back as
        // false.
        QVERIFY(!manager()->openDoc(QStringLiteral("/d/fail.ppt")));
        QCOMPARE(pathsOf(manager()->docContainers()), QStringList{"/d/a.ppt"});
        const QList<QJsonObject> removed = sent(QStringLiteral("removeDoc"));
        QCOMPARE(removed.size(), 1);
        // The command has to name the document, or the class could not tell which one to drop.
        QVERIFY(!removed.constFirst().value(QStringLiteral("docID")).toString().isEmpty());
        // The failed document must not take the place of the one already on screen.
        QCOMPARE(manager()->currentDocContainer()->docItem()->filePath(), QStringLiteral("/d/a.ppt"));
        QCOMPARE(manager()->pendingCount(), 0);
    }

    void keysFollowPathAndLesson_data()
    {
        QTest::addColumn<bool>("newScribble");
        QTest::newRow("new scribble server: path and lesson") << true;
        QTest::newRow("old server: a random part") << false;
    }

    void keysFollowPathAndLesson()
    {
        QFETCH(bool, newScribble);
        ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), newScribble ? "true" : "false");
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        const QString key = manager()->currentDocContainer()->key();
        // An MD5 hash has 16 bytes, so its hex form has 32 characters; the random keys have the
        // same length.
        QCOMPARE(key.size(), 32);
        // Closing drops the container, so the next open has to make its key anew instead of
        // finding the old one.
        manager()->closeDoc(QStringLiteral("/d/a.ppt"));
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        const QString again = manager()->currentDocContainer()->key();
        // Put back before the comparisons, because a failed QCOMPARE leaves the function at once
        // and the setting would reach later tests.
        ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), "false");
        if (newScribble) {
            QCOMPARE(again, key);
            QCOMPARE(key, QString::fromLatin1(QCryptographicHash::hash(
                                                  QStringLiteral("/d/a.ppt_%1").arg(m_host->entry->lessonId()).toUtf8(),
                                                  QCryptographicHash::Md5)
                                                  .toHex()));
        } else {
            QVERIFY(again != key);
        }
        QCOMPARE(manager()->findDocContainer(again), manager()->currentDocContainer());
    }

    void whiteboardPathsRaiseTheStoredMaximum()
    {
        // From 3, a path without a number changes nothing, "7.blank" raises the maximum to 7, and
        // "5.blank" must not lower it. Making the container is enough; no document is opened.
        store()->setWhiteboardMaxIndex(3, cls, inst);
        manager()->getOrCreateDocContainer(QStringLiteral("x.blank"), 0);
        QCOMPARE(store()->getWhiteboardMaxIndex(cls, inst), 3);
        manager()->getOrCreateDocContainer(QStringLiteral("7.blank"), 0);
        QCOMPARE(store()->getWhiteboardMaxIndex(cls, inst), 7);
        manager()->getOrCreateDocContainer(QStringLiteral("5.blank"), 0);
        QCOMPARE(store()->getWhiteboardMaxIndex(cls, inst), 7);
    }

    // Closing the document on screen shows the next one of the docked
    // documents, else the one before it, else none.
    void closingShowsTheNeighbour_data()
    {
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("shown");
        const QStringList three{"/d/a.ppt", "/d/b.ppt", "/d/c.ppt"};
        QTest::newRow("the first of three: the next") << three << "/d/a.ppt"
                                                      << "/d/b.ppt";
        QTest::newRow("the middle of three: the next") << three << "/d/b.ppt"
                                                       << "/d/c.ppt";
        QTest::newRow("the last of three: the one before") << three << "/d/c.ppt"
                                                           << "/d/b.ppt";
        QTest::newRow("the only one: none") << QStringList{"/d/b.ppt"} << "/d/b.ppt" << QString();
    }

    // With the middle of a, b and c closed, c is shown, a and c remain in the store in that order,
    // and one removeDoc is sent.
    void closingShowsTheNeighbour()
    {
        QFETCH(QStringList, opened);
        QFETCH(QString, closed);
        QFETCH(QString, shown);
        for (const QString &path : qAsConst(opened)) {
            QVERIFY(manager()->openDoc(path));
        }
        // After the loop the last document is on screen, so the one to be closed is brought there
        // first; otherwise the first two rows would close a document in the background.
        QVERIFY(manager()->openDoc(closed));
        QCOMPARE(manager()->currentDocContainer()->docItem()->filePath(), closed);
        manager()->closeDoc(closed);
        QTRY_COMPARE(manager()->pendingCount(), 0);

        DocContainer *current = manager()->currentDocContainer();
        QCOMPARE(current ? current->docItem()->filePath() : QString(), shown);
        // The board must hear of the change too: a null adapter when nothing is left, the
        // neighbour's otherwise.
        QCOMPARE(bool(m_host->active), !shown.isEmpty());
        QStringList left = opened;
        left.removeOne(closed);
        QStringList stored;
        for (const MutiDocManager::DocRecord &record : storedList()) {
            stored << record.url;
        }
        QCOMPARE(stored, left);
        QCOMPARE(sent(QStringLiteral("removeDoc")).size(), 1);
    }

    void floatingDocumentsStayApart()
    {
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        QVERIFY(manager()->openDoc(QStringLiteral("/d/v.mp4")));
        DocContainer *deck = manager()->findDocContainer(manager()->docContainers().at(0)->key());
        DocContainer *video = manager()->docContainers().at(1);
        // The video was opened last, yet the deck stays current: a floating document is displayed
        // beside the docked one and does not replace it.
        QCOMPARE(manager()->currentDocContainer(), deck);
        QCOMPARE(manager()->displayedDocContainers(), (QList<DocContainer *>{deck, video}));
        // Reopening the shown floating document only brings its window up.
        const int opens = m_host->opened.size();
        QVERIFY(manager()->openDoc(QStringLiteral("/d/v.mp4")));
        QCOMPARE(m_host->opened.size(), opens);
        // This item has no window of its own, so the test reports the hiding itself.
        manager()->onPlayerHidden(video->docItem().get());
        QCOMPARE(manager()->displayedDocContainers(), QList<DocContainer *>{deck});
    }

    // A floating document whose window was hidden (minimised: the class was
    // told to remove it) opens again for the class when it is opened again.
    void aMinimisedFloatingDocumentOpensAgainForTheClass()
    {
        QVERIFY(manager()->openDoc(QStringLiteral("/w/v.mp4")));
        QTRY_COMPARE(manager()->pendingCount(), 0);
        DocContainer *video = manager()->docContainers().constFirst();
        // Stays valid through the reopening below because the item owns the window and the
        // container is reused.
        QWidget *window = video->docItem()->floatingWidget();
        QVERIFY(window && window->isVisible());
        QCOMPARE(sent(QStringLiteral("openDoc")).size(), 1);
        // On screen: only brought up.
        QVERIFY(manager()->openDoc(QStringLiteral("/w/v.mp4")));
        QTRY_COMPARE(manager()->pendingCount(), 0);
        QCOMPARE(sent(QStringLiteral("openDoc")).size(), 1);
        // The test makes no onPlayerHidden call here. The next open must still count as a new one
        // for the class, raising openDoc from 1 to 2, while the container count stays at 1.
        window->hide();
        QVERIFY(manager()->openDoc(QStringLiteral("/w/v.mp4")));
        QTRY_COMPARE(manager()->pendingCount(), 0);
        QVERIFY(window->isVisible());
        QCOMPARE(sent(QStringLiteral("openDoc")).size(), 2);
        QCOMPARE(manager()->docContainers().size(), 1);
    }

    void theStoredListComesBackAfterAttachingAgain()
    {
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt"), QStringLiteral("Deck A")));
        QVERIFY(manager()->openDoc(QStringLiteral("9.blank")));
        // The whiteboard's opening finishes through the event loop, so the queue is drained before
        // the next deck is opened.
        QTRY_COMPARE(manager()->pendingCount(), 0);
        QVERIFY(manager()->openDoc(QStringLiteral("/d/b.ppt"), QStringLiteral("Deck B")));
        // reset empties the manager but must leave the stored list alone, since the attach below
        // rebuilds from it.
        manager()->reset();
        QVERIFY(manager()->docContainers().isEmpty());

        attach();
        QCOMPARE(pathsOf(manager()->docContainers()), (QStringList{"/d/a.ppt", "9.blank", "/d/b.ppt"}));
        QCOMPARE(manager()->docContainers().at(0)->docItem()->displayName(), QStringLiteral("Deck A"));
        QCOMPARE(manager()->docContainers().at(2)->docItem()->displayName(), QStringLiteral("Deck B"));
        QVERIFY(!manager()->currentDocContainer()); // nothing is opened by the rebuild
    }

    void aDamagedListKeepsItsLeadingRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("damaged");
        const QList<MutiDocManager::DocRecord> two{{"/d/a.ppt", "A", 1}, {"/d/b.ppt", "B", 1}};
        QTest::newRow("whole") << listBytes(2, two) << QStringList{"/d/a.ppt", "/d/b.ppt"} << false;
        // As a signed 32-bit number 0x80000000 is negative, and 0x7fffffff in the next row is the
        // largest positive one. Both lists hold two records, which must survive whatever the count
        // claims.
        QTest::newRow("count 2^31") << listBytes(0x80000000u, two) << QStringList{"/d/a.ppt", "/d/b.ppt"}
                                    << true;
        QTest::newRow("count 2^31-1") << listBytes(0x7fffffffu, two) << QStringList{"/d/a.ppt", "/d/b.ppt"}
                                      << true;
        QByteArray cut = listBytes(2, two, false);
        // Without the current index the list takes 4 + 30 + 30 = 64 bytes. Losing 7 removes the
        // second record's type and half of its 6-byte name, so one whole record remains.
        cut.chop(7);
        QTest::newRow("cut record") << cut << QStringList{"/d/a.ppt"} << true;
        // The bytes are intact here, so leaving out types 10 and 13 must not be reported as
        // damage.
        QTest::newRow("types without item skipped")
            << listBytes(3, {{"/d/a.ppt", "A", 1}, {"/d/i.png", "I", 10}, {"/d/z.zz", "Z", 13}})
            << QStringList{"/d/a.ppt"} << false;
    }

    void aDamagedListKeepsItsLeadingRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, kept);
        QFETCH(bool, damaged);
        // init has already attached the manager to an empty list, so it is detached before the
        // bytes are stored and read by a fresh attach.
        manager()->reset();
        store()->saveDocList(bytes, cls, inst);
        // Started before attach, because the damage is logged while the list is being read there.
        LogCapture log;
        attach();
        QCOMPARE(pathsOf(manager()->docContainers()), kept);
        QCOMPARE(log.countContaining("the stored document list is damaged"), damaged ? 1 : 0);
        // Written back, the list holds only what came back.
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        // Starts as true, so the check below passes only if parseDocList itself writes false.
        bool broken = true;
        QCOMPARE(storedList(&broken).size(), kept.size());
        QVERIFY(!broken);
    }

    void recoveryWithoutDrawingLayerGivesUpAndTheQueueGoesOn()
    {
        // A stored page of strokes for the class's default document, and no
        // drawing context ever appearing for it.
        store()->setSerializeMode(1);
        // The mode is 1 while the stored page is written and 0 when recovery starts; its return to
        // 1 is checked at the end.
        store()->setDefaultDocUrl(QStringLiteral("4.blank"), cls, inst);
        store()->setDefaultDocName(QString(), cls, inst);
        store()->savePageScribble(QByteArray("strokes"), QStringLiteral("0"), QString(), QStringLiteral("4.blank"),
                                  cls, inst);
        store()->setClassJoinTime(QStringLiteral("1"), cls, inst);
        store()->setSerializeMode(0);
        store()->setRecoverFinished(false, false);
        LogCapture log;
        QVERIFY(store()->recoverClassDefaultDoc());
        // Queued behind the whiteboard that recovery opens, so right after this call opened holds
        // just "4.blank".
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        QCOMPARE(m_host->opened, QStringList{"4.blank"});
        // Waits until the retries run out. Giving up has to release the queue, or the deck would
        // stay pending.
        QTRY_COMPARE(m_host->opened, (QStringList{"4.blank", "/d/a.ppt"}));
        QCOMPARE(log.countContaining("to recover scribble failed"), 1);
        // Giving up counts as finished, unlike the skipped page in the next test.
        QVERIFY(store()->isRecoverFinished());
        QCOMPARE(store()->serializeMode(), 1);
    }

    void aPageRestoredInThisSessionIsSkipped()
    {
        store()->setSerializeMode(1);
        store()->setDefaultDocUrl(QStringLiteral("6.blank"), cls, inst);
        store()->savePageScribble(QByteArray("strokes"), QStringLiteral("0"), QString(), QStringLiteral("6.blank"),
                                  cls, inst);
        store()->setClassJoinTime(QStringLiteral("1"), cls, inst);
        // Marks page 0 as already restored, which sets this case apart: the strokes are stored as
        // before, but no attempt is made on them and so no failure is logged.
        store()->setPageLastUnserialTime(QString(), QStringLiteral("0"), QString(), QStringLiteral("6.blank"), cls,
                                         inst);
        store()->setSerializeMode(0);
        store()->setRecoverFinished(false, false);
        LogCapture log;
        QVERIFY(store()->recoverClassDefaultDoc());
        QVERIFY(manager()->openDoc(QStringLiteral("/d/a.ppt")));
        // A skipped page must release the queue just as a failed recovery does.
        QTRY_COMPARE(m_host->opened, (QStringList{"6.blank", "/d/a.ppt"}));
        QCOMPARE(log.countContaining("to recover scribble failed"), 0);
        QCOMPARE(store()->serializeMode(), 1);
        // Skipped, not recovered: the store's recovery is still to finish.
        QVERIFY(!store()->isRecoverFinished());
    }
};

// Provides the QApplication that the widgets need. The moc output is included after it because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMutiDocManager)
#include "tst_mutidocmanager.moc"
