// A whiteboard page as a class document (its container row, item and
// adapter) and the panel's scrolling through the document's scroll bar.
#include "scribbleclient.h"

#include "documents/bars/scrollbarframe.h"
#include "documents/bars/slidescrollbar.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/whiteboardpanel.h"
#include "store/serializationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

namespace {

// A scroll bar that only counts what it is asked to scroll.
class CountingScrollBar : public SlideScrollBar
{
public:
    CountingScrollBar() : SlideScrollBar(QStringLiteral("wb-1"), nullptr) {}
    // Keeps the order and sign of the calls, so a test can compare the whole list and see an extra
    // or reversed step.
    void scroll(int steps) override { scrolled.append(steps); }
    void slideOpened(bool) override {}
    void slideWillEnd() override {}
    QList<int> scrolled;
};

} // namespace

// Each test builds its own widgets and room over the client from init(). The first follows one
// page from opening to stored picture, the second follows wheel and key input to the scroll bar.
class TestWhiteBoardDoc : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleClient> m_client;

private slots:
    void init()
    {
        m_client = std::make_unique<ScribbleClient>();
        QVERIFY(m_client->isReady());
    }

    void cleanup() { m_client.reset(); }

    void whiteboardDocumentIsNamedByTimeAndStoredWithItsStrokes()
    {
        // The store is a shared instance, so the settings made here outlast this test's widgets;
        // the last line switches it off again. The ids must be in place before updateSnapshot(),
        // because the lookup below uses the same "L9" and "12".
        serializationCenter *store = serializationCenter::instance();
        QVERIFY(store->initialize());
        store->setEnabled(true);
        store->setInstitutionId(QStringLiteral("12"));
        store->setClassId(QStringLiteral("L9"));

        QWidget content;
        content.resize(1280, 720);
        content.setStyleSheet(QStringLiteral("background: white;"));
        QWidget controls;
        // The snapshot is later fetched by the name "1.blank", while the panel and the room find
        // the page by "wb-1".
        DocContainer container(QStringLiteral("wb-1"), &content, &controls, nullptr, QStringLiteral("1.blank"), 4);
        const std::shared_ptr<DocItem> item = container.docItem();
        QVERIFY(item);
        QCOMPARE(item->docType(), 4);
        QVERIFY(item->open());
        QVERIFY(item->isOpened());
        const QString caption = UiResourceManager::instance()->getString(QStringLiteral("whiteboard"));
        // The caption is escaped because it is resource text and may hold pattern characters. With
        // a caption "Board", "Board093015" matches and "Board93015" does not: exactly six digits
        // must follow.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1\\d{6}$").arg(QRegularExpression::escape(caption)))
                     .match(item->displayName())
                     .hasMatch(),
                 qPrintable(item->displayName()));
        SlideAdapter *adapter = item->adapter();
        QVERIFY(adapter);
        QCOMPARE(adapter->docType(), 4);
        QVERIFY(adapter->openPresentation(QStringLiteral("1.blank")));
        QVERIFY(adapter->view());
        QCOMPARE(adapter->view()->parentWidget(), &content);

        // A stroke on the whiteboard's panel over the page.
        WhiteBoardPanel panel(&content);
        // The drawing area fills the whole page, so canvas points and page points are the same in
        // the stroke below.
        panel.resize(1280, 720, QRect(0, 0, 1280, 720));
        ScribbleRoom room;
        // The room is entered before the document is set, so that its context exists when
        // contextByDocId() is dereferenced below.
        QVERIFY(ScribbleClient::enter(room));
        panel.setScribbleRoom(&room);
        panel.showPanel();
        panel.setCurrentDoc(QStringLiteral("wb-1"), 0);
        content.show();
        adapter->view()->setGeometry(content.rect());
        adapter->activate();
        room.setDrawEnabled(true);
        room.setDrawMode(2);
        room.setPenWidth(12);
        room.setColor(QColor::fromRgba(0xffd20000));
        QWidget *canvas = room.contextByDocId(QStringLiteral("wb-1"))
                              ->hostFrame()
                              ->findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
        QVERIFY(canvas);
        // The three points lie on one line with a slope of 0.6. At x = 640 it passes y = 364,
        // almost the centre of the 1280x720 page.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(200, 100));
        QTest::mouseMove(canvas, QPoint(700, 400));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(1200, 700));

        // The callable asks the panel for its area when it is invoked instead of fixing the
        // rectangle here; it holds a reference, so the panel must be alive at every call.
        container.setWhiteboardPanel(&panel, [&panel] { return panel.drawArea(); });
        container.updateSnapshot();
        const QByteArray bytes =
            store->getDocSnapshot(QString(), QStringLiteral("1.blank"), QStringLiteral("L9"), QStringLiteral("12"));
        QVERIFY(!bytes.isEmpty());
        QPixmap snapshot;
        QDataStream in(bytes);
        in >> snapshot;
        // An eighth of 1280x720 in both directions, so page point (640, 364) lands near (80, 45)
        // in the picture.
        QCOMPARE(snapshot.size(), QSize(160, 90));
        // The diagonal stroke crosses the middle of the picture.
        const QImage image = snapshot.toImage();
        // Looks at the 40x30 pixels around the centre. The stroke colour has red 210 and green 0
        // and counts; white has green 255 and does not. An even mix of the two has green of about
        // 127 and is left out too.
        int red = 0;
        for (int x = 60; x < 100; ++x)
            for (int y = 30; y < 60; ++y)
                red += qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 120;
        QVERIFY(red > 0);
        store->setEnabled(false);
    }

    void wheelAndArrowKeysScrollTheDocument_data()
    {
        // A notch is a delta of 120. The 60 row pins the rounding: plain integer division would
        // give 0 and lose the movement, but one step is expected.
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("steps");
        QTest::newRow("one notch") << 120 << 1;
        QTest::newRow("half a notch") << 60 << 1;
        QTest::newRow("two notches down") << -240 << -2;
    }

    void wheelAndArrowKeysScrollTheDocument()
    {
        QFETCH(int, delta);
        QFETCH(int, steps);
        QWidget board;
        board.resize(1280, 720);
        WhiteBoardPanel panel(&board);
        ScrollBarFrame frame(&board);
        // The test keeps its own share of the bar so that it can read the recorded steps after
        // handing it to the frame.
        auto bar = std::make_shared<CountingScrollBar>();
        frame.setScrollBar(bar);
        panel.setScrollBarFrame(&frame);
        panel.resize(1280, 720, QRect(40, 0, 1200, 720));
        // The frame is 12 wide and sits inside the right edge of the drawing area: it starts at
        // 1228 and ends at 1240, which is 40 + 1200. It is attached before the resize that is
        // checked here.
        QCOMPARE(frame.geometry(), QRect(40 + 1200 - 12, 0, 12, 720));
        ScribbleRoom room;
        QVERIFY(ScribbleClient::enter(room));
        panel.setScribbleRoom(&room);
        panel.showPanel();
        panel.setCurrentDoc(QStringLiteral("wb-1"), 0);
        board.show();
        QWidget *host = room.contextByDocId(QStringLiteral("wb-1"))->hostFrame();
        // The pixel delta is left empty and the angle delta carries the movement. sendEvent()
        // delivers at once, so the list can be compared without waiting.
        QWheelEvent wheel(QPointF(100, 100), QPointF(host->mapToGlobal(QPoint(100, 100))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(host, &wheel);
        QCOMPARE(bar->scrolled, QList<int>{steps});
        // The keys go to the panel, the wheel went to the context's host frame; both must reach
        // the same bar. The list is never cleared, so the wheel's entry stays first.
        QTest::keyClick(&panel, Qt::Key_Up);
        QTest::keyClick(&panel, Qt::Key_Down);
        QCOMPARE(bar->scrolled, (QList<int>{steps, 1, -1}));
    }
};

QTEST_MAIN(TestWhiteBoardDoc)
#include "tst_whiteboarddoc.moc"
