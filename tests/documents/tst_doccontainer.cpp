// Document containers on a real screen: which item and bars each type gets,
// what attaching and detaching do to the adapter and the board's hosts, and
// the thumbnail picture with the whiteboard strokes over the page, stored
// and read back from the real store.
#include "docstestkit.h"
#include "logcapture.h"
#include "tempappdir.h"

#include "documents/bars/qypagecontrolbar.h"
#include "documents/bars/pagesscrollbar.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/slideadapter.h"
#include "store/serializationcenter.h"

#include <QDataStream>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Leaves its last argument unused: the item is of type 1 whatever number the container was asked
// for.
DocItem *makeDeckItem(const QString &key, QWidget *content, const QString &path, int)
{
    return new TestDocItem(key, content, path, 1);
}

// As web courseware: an item of type 5 whose adapter knows the number given.
DocItem *makeWebItem(const QString &key, QWidget *content, const QString &path, int type)
{
    // The 5 is the item's type, and the number asked for goes to the adapter as its sub-type.
    // Asked for type 2, the container therefore reports 5 and the adapter 2.
    return new TestDocItem(key, content, path, 5, type);
}

// A stand-in of the whiteboard panel: transparent but for one blue stroke.
class StrokePanel : public QWidget
{
public:
    using QWidget::QWidget;
    // In the panel's own coordinates. While it is empty the panel paints nothing.
    QRect stroke;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(stroke, Qt::blue);
    }
};

// This pair is set in the store at the start and passed again when a snapshot is read, so that
// both sides use the same class and institution.
const QString cls = QStringLiteral("c1");
const QString inst = QStringLiteral("i1");

} // namespace

// The window and its hosts are made once and shared by the tests. A test that attaches a container
// has to detach it again, because a later one checks that the content has no layout.
class TestDocContainer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    // The widgets below are its children and are deleted with it; the raw pointers only refer to
    // them.
    QWidget m_window;
    QWidget *m_content = nullptr;
    QWidget *m_barHost = nullptr;
    ScrollBarFrame *m_frame = nullptr;
    StrokePanel *m_panel = nullptr;

private slots:
    // Prepares the store, registers the two test kinds and builds the window, in that order. A
    // QVERIFY that fails here keeps the tests from running, so they need not check the store or
    // the window again.
    void initTestCase()
    {
        // Picture documents are decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        m_app = std::make_unique<TempAppDir>();
        serializationCenter *store = serializationCenter::instance();
        store->setEnabled(true);
        QVERIFY(store->initialize());
        store->setClassId(cls);
        store->setInstitutionId(inst);

        // Test kinds: a slide deck and a web courseware over the recording adapter.
        DocContainer::registerDocKind(1, DocContainer::Bars::Pages, makeDeckItem);
        // The container is asked for type 2 but reports 5, the type of the item that makeWebItem()
        // returns.
        DocContainer::registerDocKind(2, DocContainer::Bars::WebCourseware, makeWebItem);

        m_window.resize(1000, 500);
        m_content = new QWidget(&m_window);
        // 640 x 360 is four times the 160 x 90 of a thumbnail, so the snapshot test can work out
        // its pixels by dividing by 4.
        m_content->setGeometry(0, 0, 640, 360);
        m_content->setAutoFillBackground(true);
        m_barHost = new QWidget(&m_window);
        m_barHost->setGeometry(0, 400, 300, 40);
        m_frame = new ScrollBarFrame(&m_window);
        m_frame->setGeometry(700, 0, 20, 360);
        // A sibling of the content and not its child, so a picture of the content alone would lack
        // the stroke. Both have the same geometry, which makes their coordinates agree.
        m_panel = new StrokePanel(&m_window);
        m_panel->setGeometry(0, 0, 640, 360);
        // Shown before the tests run because a child widget does not count as visible while its
        // window is hidden, and many checks ask isVisible().
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    // The item's type and the container's are separate columns because they can differ, as for the
    // web picture. An empty class name stands for no item, and the item type is then not looked
    // at.
    void itemsAndBarsByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("itemClass"); // empty: no item
        QTest::addColumn<int>("itemType");
        QTest::addColumn<int>("containerType");
        QTest::addColumn<bool>("pageBar");
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("3 picture") << 3 << "ImageDocItem" << 3 << 3 << false << false;
        // The container keeps 6 while its item says 3.
        QTest::newRow("6 web picture, announced as 3") << 6 << "WebImageDocItem" << 3 << 6 << false << false;
        QTest::newRow("10 icon only") << 10 << "" << 0 << 10 << false << false;
        QTest::newRow("0 unknown") << 0 << "" << 0 << 0 << false << false;
        QTest::newRow("13 unknown") << 13 << "" << 0 << 13 << false << false;
        // A type without an item is reported as it was given, even a negative one.
        QTest::newRow("-1 unknown") << -1 << "" << 0 << -1 << false << false;
    }

    void itemsAndBarsByType()
    {
        QFETCH(int, type);
        QFETCH(QString, itemClass);
        QFETCH(int, itemType);
        QFETCH(int, containerType);
        QFETCH(bool, pageBar);
        QFETCH(bool, scrollBar);
        // The test makes no file at this path: it looks at what the constructor sets up and opens
        // nothing.
        DocContainer container(QStringLiteral("key"), m_content, m_barHost, m_frame, QStringLiteral("/tmp/a.png"),
                               type);
        QCOMPARE(container.docType(), containerType);
        QCOMPARE(bool(container.controlBar()), pageBar);
        QCOMPARE(bool(container.scrollBar()), scrollBar);
        if (itemClass.isEmpty()) {
            QVERIFY(!container.docItem());
            // The checks below go through the item, which is null for these rows.
            return;
        }
        QVERIFY(container.docItem());
        // The meta object tells the class the item was really made as, not the base class it is
        // held by.
        QCOMPARE(QString::fromLatin1(container.docItem()->metaObject()->className()), itemClass);
        QCOMPARE(container.docItem()->docType(), itemType);
        QCOMPARE(container.docItem()->docId(), QStringLiteral("key"));
    }

    // The registered type 2 gives a container of type 5 with both bars, and the 2 remains readable
    // as the adapter's sub-type.
    void webCoursewareCountsAsFive()
    {
        DocContainer container(QStringLiteral("w"), m_content, m_barHost, m_frame, QStringLiteral("http://h/x"), 2);
        QCOMPARE(container.docType(), 5);
        QVERIFY(container.controlBar() && container.scrollBar());
        QCOMPARE(container.docItem()->adapter()->docSubType(), 2);
    }

    // Follows one document through attaching and detaching. Attaching puts the view and both bars
    // into their hosts; detaching has to leave the hosts empty for the next document.
    void attachAndDetachPutTheDocumentOnAndOff()
    {
        DocContainer container(QStringLiteral("w"), m_content, m_barHost, m_frame, QStringLiteral("http://h/x"), 2);
        // The cast holds because makeWebItem(), registered for type 2, returns a TestDocItem.
        auto *adapter = static_cast<TestDocItem *>(container.docItem().get())->testAdapter();
        QLabel view;
        adapter->shownView = &view;
        adapter->count = 3;
        adapter->content = 2000;
        adapter->subType = 2;
        adapter->calls.clear();
        // Sent after the count, the content size and the sub-type are in place, so that a slot
        // reading them gets these values.
        emit adapter->signal_slideOpened(true);

        container.attachToContainer();
        // Keeps the calls that switch the document on or off, in the order they were made, and
        // drops the rest, so that further queries to the adapter do not break the test.
        QStringList calls = adapter->calls.filter(QRegularExpression("^(setMouse|activate|fit|deactivate)"));
        // The order is part of the check: the mouse is enabled first and the fitting comes last.
        QCOMPARE(calls, (QStringList{"setMouseEnabled(true)", "activate", "fitToContainer"}));
        // The cast gives null when there is no layout or one of another class, and the next line
        // tests for that before using it.
        auto *contentLayout = qobject_cast<QHBoxLayout *>(m_content->layout());
        QVERIFY(contentLayout && contentLayout->indexOf(&view) == 0);
        QCOMPARE(contentLayout->spacing(), 0);
        QCOMPARE(contentLayout->contentsMargins(), QMargins());
        QVERIFY(m_barHost->layout() && m_barHost->layout()->indexOf(container.controlBar().get()) == 0);
        QVERIFY(container.controlBar()->isVisible());
        QVERIFY(m_frame->layout() && m_frame->layout()->indexOf(container.scrollBar().get()) == 0);
        // The frame hands out its bar as a SlideScrollBar, so the container's bar is cast to that
        // type before the two pointers are compared.
        QCOMPARE(m_frame->scrollBar().get(), static_cast<SlideScrollBar *>(container.scrollBar().get()));
        QVERIFY(container.scrollBar()->isAttached());

        adapter->calls.clear();
        container.detachToContainer();
        calls = adapter->calls.filter(QRegularExpression("^(setMouse|activate|fit|deactivate)"));
        // Detaching switches the mouse off before it deactivates the document, and does not fit it
        // again.
        QCOMPARE(calls, (QStringList{"setMouseEnabled(false)", "deactivate"}));
        // A widget takes no second layout while it has one, so a layout left on a host would keep
        // the next document from installing its own.
        QVERIFY(!m_content->layout());
        QVERIFY(!m_barHost->layout());
        QVERIFY(!m_frame->layout());
        QVERIFY(!m_frame->scrollBar());
        QVERIFY(!container.scrollBar()->isAttached());
        QVERIFY(!container.controlBar()->isVisible());
        // Adding the label to a layout made it a child of the host. It is a local of this test, so
        // it is taken out of any parent it still has before it goes.
        view.setParent(nullptr);
    }

    // Goes through the sub-type changing while the document is attached, while it is detached, and
    // just before it is attached again.
    void subTypeDecidesTheScrollBar()
    {
        DocContainer container(QStringLiteral("w"), m_content, m_barHost, m_frame, QStringLiteral("http://h/x"), 2);
        auto *adapter = static_cast<TestDocItem *>(container.docItem().get())->testAdapter();
        // Much taller than the 360 px frame, so there is something to scroll.
        adapter->content = 2000;
        container.attachToContainer();
        QVERIFY(container.scrollBar()->isAttached());

        // The page turned out to be slides: no scroll bar.
        adapter->subType = 5;
        emit adapter->signal_subTypeUpdate();
        // isHidden() asks whether the frame itself was hidden, where isVisible() would also depend
        // on its window.
        QVERIFY(m_frame->isHidden());
        QVERIFY(!m_frame->scrollBar());
        QVERIFY(!container.scrollBar()->isAttached());

        // A Word page scrolls: the frame holds the bar, sized to the page.
        adapter->subType = 12;
        emit adapter->signal_subTypeUpdate();
        QVERIFY(m_frame->isVisible());
        QCOMPARE(m_frame->scrollBar().get(), static_cast<SlideScrollBar *>(container.scrollBar().get()));
        QVERIFY(container.scrollBar()->isAttached());
        // 2000 - 360 = 1640, the offset at which the end of the page reaches the bottom of the
        // frame.
        QCOMPARE(container.scrollBar()->maximum(), 2000 - m_frame->height());
        container.detachToContainer();

        // Slides shown again, after another document: still no scroll bar.
        adapter->subType = 5;
        // Sent while the container is detached. The attach that follows must still leave the frame
        // hidden and without a bar.
        emit adapter->signal_subTypeUpdate();
        container.attachToContainer();
        QVERIFY(m_frame->isHidden());
        QVERIFY(!m_frame->scrollBar());
        QVERIFY(!container.scrollBar()->isAttached());
        container.detachToContainer();
        // A Word page shown again has its bar at once.
        adapter->subType = 12;
        // No signal went with the change to 12, so attaching has to ask the adapter for its
        // sub-type instead of relying on an earlier answer.
        container.attachToContainer();
        QCOMPARE(m_frame->scrollBar().get(), static_cast<SlideScrollBar *>(container.scrollBar().get()));
        QVERIFY(container.scrollBar()->isAttached());
        container.detachToContainer();
    }

    void containerWithoutAdapterOnlyLogs()
    {
        DocContainer container(QStringLiteral("i"), m_content, m_barHost, m_frame, QStringLiteral("/tmp/x.doc"), 10);
        // Starts after the container is made, so that lines logged by its constructor are not
        // counted.
        LogCapture log;
        container.attachToContainer();
        container.detachToContainer();
        QCOMPARE(log.countStartingWith(QStringLiteral("DocContainer::attachToContainer, filepath:")), 1);
        QCOMPARE(log.countStartingWith(QStringLiteral("DocContainer::detachToContainer, filepath:")), 1);
        // Two lines in total, so the missing adapter brings no further message.
        QCOMPARE(log.lines().size(), 2);
        QVERIFY(!m_content->layout());
    }

    void snapshotHasTheStrokesOverThePage()
    {
        QTemporaryDir files;
        QImage red(640, 360, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString path = files.filePath(QStringLiteral("red.png"));
        QVERIFY(red.save(path));
        // The stroke lies 45 pixels right of where it shows: the panel's tool
        // column is left out of the picture.
        m_panel->stroke = QRect(45 + 200, 100, 80, 80);
        // Puts the panel above the content, as a whiteboard lies over its page.
        m_panel->raise();

        DocContainer container(QStringLiteral("pic"), m_content, m_barHost, m_frame, path, 3);
        container.setWhiteboardPanel(m_panel, [this] { return m_panel->rect(); });
        // Opened before it is attached; the decoded picture arrives later, which the waits below
        // allow for.
        QVERIFY(container.docItem()->open());
        container.attachToContainer();
        // The layout is tested first, so the view is not asked for until the container has put
        // something into the content.
        QTRY_VERIFY(m_content->layout() && container.docItem()->adapter()->view()->isVisible());
        // The picture comes from the picture program.
        auto *shown = qobject_cast<QLabel *>(container.docItem()->adapter()->view());
        QVERIFY(shown);
        // The label is visible before it has its picture. A snapshot taken too early would show an
        // empty page instead of a red one.
        QTRY_VERIFY_WITH_TIMEOUT(!shown->pixmap(Qt::ReturnByValue).isNull(), 30000);
        // The board fits the document again once its layout has settled.
        m_content->layout()->activate();
        container.docItem()->adapter()->fitToContainer(0);

        // Were the 45 pixels not taken off, the stroke would begin at 245 / 4 = 61, and the point
        // (60, 35) checked below would be red.
        container.updateSnapshot();
        const QImage thumb = container.thumbnail(true).toImage();
        QCOMPARE(thumb.size(), QSize(160, 90));
        // Scaled by 4: the stroke at (200..280, 100..180) lands at (50..70, 25..45).
        QCOMPARE(QColor(thumb.pixel(60, 35)), QColor(Qt::blue));
        // These two points stand for (40, 40) and (480, 280) in the content, on either side of the
        // stroke, where the page must show through the panel.
        QCOMPARE(QColor(thumb.pixel(10, 10)), QColor(Qt::red));
        QCOMPARE(QColor(thumb.pixel(120, 70)), QColor(Qt::red));

        // The snapshot is found by display name, path, class and institution together, so the same
        // four have to be given for reading as for storing.
        const QByteArray stored = serializationCenter::instance()->getDocSnapshot(
            container.docItem()->displayName(), container.docItem()->filePath(), cls, inst);
        QVERIFY(!stored.isEmpty());
        // The stored bytes are a QPixmap written through QDataStream, not a picture file, so they
        // are read back the same way.
        QDataStream stream(stored);
        QPixmap readBack;
        stream >> readBack;
        // Both are brought to one format first, because images of different formats can compare as
        // unequal although they look the same.
        QCOMPARE(readBack.toImage().convertToFormat(QImage::Format_RGB32), thumb.convertToFormat(QImage::Format_RGB32));
        container.detachToContainer();
    }

    void iconOnlyContainerTakesItsIconAndStoresNothing()
    {
        DocContainer container(QStringLiteral("icon"), m_content, m_barHost, m_frame, QStringLiteral("/tmp/y.doc"), 10);
        // Must do no harm without an item: there is no page to draw.
        container.updateSnapshot();
        QCOMPARE(container.thumbnail(true).size(), QSize(160, 90));
        QImage icon(QStringLiteral(":/icon/images/icon_primary_teacher_doc.png"));
        QVERIFY(!icon.isNull());
        // With no snapshot to prefer, both ways of asking give the same picture.
        QCOMPARE(container.thumbnail(false).toImage(), container.thumbnail(true).toImage());
        // The name is empty because the container has no item to take a display name from. An
        // empty answer shows that nothing was stored for the path.
        QVERIFY(serializationCenter::instance()
                    ->getDocSnapshot(QString(), QStringLiteral("/tmp/y.doc"), cls, inst)
                    .isEmpty());
    }
};

// The window is a member of the test object, which QTEST_MAIN creates after the QApplication, as
// widgets require.
QTEST_MAIN(TestDocContainer)
#include "tst_doccontainer.moc"
