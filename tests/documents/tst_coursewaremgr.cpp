// The teacher's courseware manager in the floating control bar: the document
// manager's navigation list laid in beside the buttons, taking the pointer
// there, and closed again by the toggle or by the list hiding itself.
#include "clientcontextscope.h"
#include "docstestkit.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classroom/floatexploreframe.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/bars/verticaldocnavlistframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docmanagerhost.h"
#include "documents/model/mutidocmanager.h"
#include "im/onlinedocsession.h"
#include "store/serializationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace {

// The board side that the document manager asks for its widgets and its class. It offers a bare
// window with three children and a fixed class entry, has no whiteboard panel or scribble room,
// and ignores the notifications about opened documents and slides.
class Host : public QObject, public DocManagerHost
{
public:
    // Declared before the widgets below because their initialisers pass it as parent; as their
    // parent it also deletes them.
    QWidget window;
    QWidget *content = new QWidget(&window);
    QWidget *barHost = new QWidget(&window);
    ScrollBarFrame *frame = new ScrollBarFrame(&window);
    ClassEntry entry{QStringLiteral("{\"id\":\"c1\",\"category\":\"1vs1\",\"status\":2}")};

    QObject *hostObject() override { return this; }
    QWidget *sliderFrameWidget() override { return content; }
    QWidget *pageControlBarHost() override { return barHost; }
    ScrollBarFrame *scrollBarFrame() override { return frame; }
    WhiteBoardPanel *whiteBoardPanel() override { return nullptr; }
    ScribbleRoom *scribbleRoom() override { return nullptr; }
    const ClassEntry *currentClass() override { return &entry; }
    void setActiveSlideAdapter(SlideAdapter *, QyPageControlBar *) override {}
    void onDocOpened(DocItem *) override {}
    void slidePageFlipped(const QString &, int, int) override {}
    void slidePageScrolled(const QString &, int, double) override {}
    void onSlideMouseMove(int, QPoint, QSize) override {}
};

// The item factory handed to registerDocKind(), so opened documents are plain test items around
// the given content widget.
DocItem *makeItem(const QString &key, QWidget *content, const QString &path, int type)
{
    return new TestDocItem(key, content, path, type);
}

} // namespace

// The cases share one document manager, host and bar, built in initTestCase(), and run in the
// order they are declared. Two documents are open at the start, and the second case adds a third
// and counts three cards, so opening or closing a document in an earlier case shifts its numbers.
// Each case also ends with the list closed, since the first toggle of the next one has to open it.
class TestCoursewareMgr : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<FloatExploreFrame> m_bar;

    MutiDocManager *manager() { return MutiDocManager::instance(); }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\",\"name\":\"T\",\"token\":\"tok\"}"));
        QVERIFY(context->currentUser());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        auto *im = new RecordingImSession;
        im->open(QString());
        QVERIFY(im->join(QStringLiteral("t1"), QStringLiteral("T"), QStringLiteral("teacher"), QStringLiteral("app1"),
                         QStringLiteral("room")));
        im->enableSend(true);
        im->startSession();
        OnlineDocSession::create();
        serializationCenter *store = serializationCenter::instance();
        store->setEnabled(true);
        QVERIFY(store->initialize());
        store->setClassId(QStringLiteral("c1"));
        store->setInstitutionId(QStringLiteral("i1"));
        store->setSerializeMode(1);
        // The item factory and the list maker below are set before init() and the first openDoc(),
        // so that both are in place when the manager needs them.
        DocContainer::registerDocKind(4, DocContainer::Bars::None, makeItem);
        manager()->setRecoveryRetryInterval(5);
        MutiDocManager::setDocNavListMaker([] {
            auto *list = new VerticalDocNavListFrame;
            list->setupUi();
            // The sources ask the manager on each call instead of capturing its containers, so a
            // list made after a reset reads the documents of that moment.
            list->setContainerSource([] { return MutiDocManager::instance()->docContainers(); },
                                     [] { return MutiDocManager::instance()->currentDocContainer(); });
            return list;
        });
        m_host = std::make_unique<Host>();
        m_host->window.resize(800, 500);
        m_host->content->setGeometry(0, 0, 640, 360);
        m_host->window.show();
        manager()->init(m_host.get());
        for (const char *path : {"1.blank", "2.blank"}) {
            QVERIFY(manager()->openDoc(QLatin1String(path)));
        }
        // Opening goes through a queue; the containers are counted once it has run empty.
        QTRY_COMPARE(manager()->pendingCount(), 0);
        QCOMPARE(manager()->docContainers().size(), 2);

        m_bar = std::make_unique<FloatExploreFrame>();
        m_bar->setup();
        m_bar->resize(m_bar->width(), 700);
        m_bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
    }

    // The manager was given a plain pointer to the host in init(), so it is reset while the host
    // still exists, and the host goes last.
    void cleanupTestCase()
    {
        m_bar.reset();
        manager()->reset();
        m_host.reset();
    }

    void theListSitsBesideTheButtons()
    {
        auto *list = qobject_cast<VerticalDocNavListFrame *>(manager()->docNavListFrame());
        QVERIFY(list);
        m_bar->toggleCoursewareMgr();
        QVERIFY(m_bar->isCoursewareMgrShown());
        // The manager hands out the list, but the bar takes it in as a descendant while it is
        // shown.
        QVERIFY(m_bar->isAncestorOf(list));
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->listWidget()->count(), 2);
        // Rows count from 0: row 1 is "2.blank", opened last and therefore current.
        QCOMPARE(list->listWidget()->currentRow(), 1);
        // The panel slides in from the right before it rests.
        QTRY_VERIFY(!m_bar->isSliding());
        // Right of the button column, in the panel the container slid in
        // with, and part of the window's shape.
        const QRect listRect(list->mapTo(m_bar.get(), QPoint(0, 0)), list->size());
        QFrame *buttons = m_bar->buttonRow();
        // Maps the point just past the buttons' last pixel. With buttons from x 0 to 59 this gives
        // 60, and a list starting at 60 touches them without overlapping.
        const int buttonColumnRight = buttons->mapTo(m_bar.get(), QPoint(buttons->width(), 0)).x();
        QVERIFY(listRect.left() >= buttonColumnRight);
        // QRect::right() is the last pixel inside, so in a bar 300 wide 299 still fits and 300
        // does not.
        QVERIFY(listRect.right() < m_bar->width());
        QVERIFY(listRect.width() >= 176);
        // The mask is in the bar's own coordinates, which is why the list's rectangle was mapped
        // to the bar. Outside the mask the window neither paints nor takes the pointer.
        QTRY_VERIFY(m_bar->mask().contains(listRect.center()));

        // The toggle closes it, and the shape gives the place back to the board.
        m_bar->toggleCoursewareMgr();
        QVERIFY(!m_bar->isCoursewareMgrShown());
        QVERIFY(list->isHidden());
        // Tests the rectangle saved while the list was open, as the hidden list's own geometry may
        // no longer tell that place.
        QTRY_VERIFY(!m_bar->mask().contains(listRect.center()));
    }

    // The list hiding itself (a document picked) closes the manager; the next
    // toggle shows it again with fresh cards.
    void theListHidingItselfClosesTheManager()
    {
        auto *list = qobject_cast<VerticalDocNavListFrame *>(manager()->docNavListFrame());
        QVERIFY(list);
        m_bar->toggleCoursewareMgr();
        QTRY_VERIFY(list->isVisible());
        list->hide();
        // Checked without waiting: the bar has to follow the list's hiding within the hide() call
        // itself.
        QVERIFY(!m_bar->isCoursewareMgrShown());
        QVERIFY(list->isHidden());
        // Opened while the list is hidden, so the cards counted below show that the next toggle
        // brings them up to date.
        QVERIFY(manager()->openDoc(QStringLiteral("3.blank")));
        QTRY_COMPARE(manager()->pendingCount(), 0);
        m_bar->toggleCoursewareMgr();
        QVERIFY(m_bar->isCoursewareMgrShown());
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->listWidget()->count(), 3);
        QCOMPARE(list->listWidget()->currentRow(), 2);
        m_bar->toggleCoursewareMgr();
        QVERIFY(list->isHidden());
    }

    // The manager's reset deletes the list the frame shows; the next toggle
    // shows the new list at once.
    void aListReplacedByTheManagerShowsAtTheNextToggle()
    {
        m_bar->toggleCoursewareMgr();
        // A QPointer turns null when its widget is deleted, which lets the check after reset()
        // prove the deletion without touching a dangling pointer.
        QPointer<QWidget> old = manager()->docNavListFrame();
        QVERIFY(old);
        QTRY_VERIFY(old->isVisible());
        // Resets while the list is still open in the bar, with no toggle to close it first.
        manager()->reset();
        QVERIFY(!old);
        manager()->init(m_host.get());
        auto *list = qobject_cast<VerticalDocNavListFrame *>(manager()->docNavListFrame());
        QVERIFY(list);
        // A single toggle must open the new list. Had the bar still counted itself as open after
        // the old list was deleted, this call would close it instead.
        m_bar->toggleCoursewareMgr();
        QVERIFY(m_bar->isCoursewareMgrShown());
        QVERIFY(m_bar->isAncestorOf(list));
        QTRY_VERIFY(list->isVisible());
        m_bar->toggleCoursewareMgr();
        QVERIFY(list->isHidden());
    }
};

QTEST_MAIN(TestCoursewareMgr)
#include "tst_coursewaremgr.moc"
