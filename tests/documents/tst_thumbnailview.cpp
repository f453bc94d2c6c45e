// The cards of the document navigation list on a real screen: what each
// shows for its document and what hovering and closing do.
#include "docstestkit.h"
#include "markuptext.h"
#include "tempappdir.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "documents/bars/thumbnailview.h"
#include "documents/model/doccontainer.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// An audio document whose player the test starts and pauses.
class AudioTestItem : public TestDocItem
{
    Q_OBJECT

public:
    // The document type is fixed at 8, the one for which makeItem() chooses this class.
    AudioTestItem(const QString &docId, QWidget *container, const QString &path)
        : TestDocItem(docId, container, path, 8)
    {}

signals:
    // The test emits this itself in place of a player; state 1 brings up the playing picture and
    // state 2 the still one.
    void signal_playStateChanged(int playState, int position);
};

// Factory handed to DocContainer::registerDocKind(), so containers of the registered types get
// test documents. Type 8 gives the audio item. Type 2 passes 5 and 2 as the last two arguments and
// also sets the adapter's subType to 2, while other types pass their own number twice.
DocItem *makeItem(const QString &key, QWidget *content, const QString &path, int type)
{
    if (type == 8) {
        return new AudioTestItem(key, content, path);
    }
    // 2: web courseware read as PDF
    auto *item = new TestDocItem(key, content, path, type == 2 ? 5 : type, type);
    if (type == 2) {
        item->testAdapter()->subType = 2;
    }
    return item;
}

// Draws the badge button's icon at 35 x 20 as an RGB32 image. resourceImage() converts to the same
// format, so comparing the two depends on their pixels and not on how each was stored.
QImage badgeOf(ThumbnailView &card)
{
    auto *type = card.findChild<QPushButton *>(QStringLiteral("type"));
    return type->icon().pixmap(QSize(35, 20)).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage resourceImage(const QString &name)
{
    return QImage(QStringLiteral(":/icon/images/") + name).convertToFormat(QImage::Format_RGB32);
}

QString caption(ThumbnailView &card)
{
    return card.findChild<QLabel *>(QStringLiteral("fileName"))->text();
}

// Returns the picture on the card in RGB32, the format to which the tests convert the container's
// thumbnails before comparing.
QImage shownPicture(ThumbnailView &card)
{
    return card.findChild<QLabel *>(QStringLiteral("img"))->pixmap(Qt::ReturnByValue).toImage().convertToFormat(
        QImage::Format_RGB32);
}

} // namespace

class TestThumbnailView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    // The content widget shared by all containers of this class. QTEST_MAIN creates the
    // application before the test object, as a widget member requires.
    QWidget m_content;

    // Makes a container for one document without bar hosts. Without a path, one is formed from the
    // key: "doc1" becomes "/docs/doc1", the text the closing test expects in its signals.
    std::unique_ptr<DocContainer> container(const QString &key, int type, const QString &path = QString())
    {
        return std::make_unique<DocContainer>(key, &m_content, nullptr, nullptr,
                                              path.isEmpty() ? QStringLiteral("/docs/") + key : path, type);
    }

private slots:
    void initTestCase()
    {
        // The directory and its app.ini come first, so the client context finds them when it
        // starts. The document kinds must be registered before a test makes a container.
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), "{\"configServerUrl\":\"http://127.0.0.1:1\"}"));
        QVERIFY(initializeClientContext());
        for (int type : {2, 3, 4, 8}) {
            DocContainer::registerDocKind(type, DocContainer::Bars::None, makeItem);
        }
    }

    void cleanupTestCase() { uninitializeClientContext(); }

    void theFirstCardNeverShowsItsCloseButton()
    {
        QFrame frame;
        auto first = container(QStringLiteral("a"), 3);
        auto second = container(QStringLiteral("b"), 3);
        auto *layout = new QVBoxLayout(&frame);
        auto *card0 = new ThumbnailView(first.get(), 0, &frame, true);
        auto *card1 = new ThumbnailView(second.get(), 1, &frame, false);
        layout->addWidget(card0);
        layout->addWidget(card1);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        for (ThumbnailView *card : {card0, card1}) {
            auto *img = card->findChild<QLabel *>(QStringLiteral("img"));
            // The move is built by hand and sent straight to each card's picture, so hovering does
            // not depend on where the real pointer is.
            QMouseEvent move(QEvent::MouseMove, QPointF(80, 40), img->mapToGlobal(QPoint(80, 40)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(img, &move);
        }
        // Waits for the second card's button before looking at the first. The first card got its
        // move earlier, so by now its button would have had its chance to appear.
        QTRY_VERIFY(card1->findChild<QPushButton *>(QStringLiteral("close"))->isVisible());
        QVERIFY(!card0->findChild<QPushButton *>(QStringLiteral("close"))->isVisible());
    }

    void aPdfCardShowsItsNumberNameAndBadge()
    {
        QWidget parent;
        auto pdf = container(QStringLiteral("pdf"), 2, QStringLiteral("http://127.0.0.1/lesson%20one.pdf"));
        pdf->docItem()->setSaveName(QStringLiteral("Lesson one.pdf"));
        ThumbnailView card(pdf.get(), 2, &parent, false);
        // Index 2 is shown as number 3, followed by the save name and not the name in the address.
        // A display name set later replaces the whole caption, number included.
        QCOMPARE(caption(card), QStringLiteral("3.Lesson one.pdf"));
        QCOMPARE(badgeOf(card), resourceImage(QStringLiteral("doc_item_pdf.png")));
        pdf->docItem()->setDisplayName(QStringLiteral("Renamed"));
        QCOMPARE(caption(card), QStringLiteral("Renamed"));
    }

    // A document's name (the teacher's, a document service's) shows as the
    // text it is, not as the markup it may hold.
    void aCaptionShowsTheNameAsWritten()
    {
        QWidget parent;
        auto picture = container(QStringLiteral("named"), 3);
        ThumbnailView card(picture.get(), 0, &parent, false);
        picture->docItem()->setDisplayName(markuptext::text());
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(caption(card).startsWith(QStringLiteral("<b>Unit</b>")));
        // text() returns the tags in either text format, so the check above cannot show how the
        // label draws them; this one looks at the drawing.
        QVERIFY(markuptext::drawnAsPlainText(card.findChild<QLabel *>(QStringLiteral("fileName"))));
    }

    void anAudioCardShowsItsPlayingPictureWhilePlaying()
    {
        QWidget parent;
        auto audio = container(QStringLiteral("song"), 8);
        // The snapshot is made before the card and before both reference pictures are taken.
        audio->updateSnapshot();
        ThumbnailView card(audio.get(), 1, &parent, false);
        const QImage still = audio->thumbnail(true).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage playing = audio->thumbnail(false).toImage().convertToFormat(QImage::Format_RGB32);
        // If the two pictures were equal, the comparisons below would pass without the card
        // changing anything.
        QVERIFY(still != playing);
        QCOMPARE(shownPicture(card), still);
        // The cast relies on makeItem() having created an AudioTestItem for type 8.
        auto *item = static_cast<AudioTestItem *>(audio->docItem().get());
        emit item->signal_playStateChanged(1, 12);
        QCOMPARE(shownPicture(card), playing);
        emit item->signal_playStateChanged(2, 13);
        QCOMPARE(shownPicture(card), still);
    }

    void theWhiteboardBadgeFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("badge");
        // Only "en" has a badge of its own; "ch" and "jp" share the other one.
        QTest::newRow("en") << "en" << "doc_item_board_en.png";
        QTest::newRow("ch") << "ch" << "doc_item_board.png";
        QTest::newRow("jp") << "jp" << "doc_item_board.png";
    }

    void theWhiteboardBadgeFollowsTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, badge);
        // Set before the card is built, as the badge is read right after construction. The
        // language stays in the shared context after the test.
        ClientContext::instance()->setLanguage(language);
        QWidget parent;
        auto board = container(QStringLiteral("board"), 4);
        ThumbnailView card(board.get(), 1, &parent, false);
        QCOMPARE(badgeOf(card), resourceImage(badge));
    }

    void closingACardClosesItsDocumentAndOpensTheCurrentOne()
    {
        // Declared before the frame and so destroyed after it: the cards in the frame were given
        // bare pointers to these containers.
        std::vector<std::unique_ptr<DocContainer>> containers;
        QFrame frame;
        frame.resize(200, 600);
        auto *list = new QListWidget(&frame);
        list->setGeometry(0, 0, 200, 600);
        QList<ThumbnailView *> cards;
        for (int row = 0; row < 3; ++row) {
            containers.push_back(container(QStringLiteral("doc%1").arg(row), 3));
            auto *card = new ThumbnailView(containers.back().get(), row, &frame, row == 1);
            // Finds the container for a row and gives null outside the range. The vector is
            // captured by reference, so containers added by later rounds of the loop are found
            // too.
            card->setContainerLookup([&containers](int at) {
                return at >= 0 && at < int(containers.size()) ? containers[size_t(at)].get() : nullptr;
            });
            auto *item = new QListWidgetItem(list);
            item->setSizeHint(QSize(176, 136));
            list->setItemWidget(item, card);
            cards << card;
        }
        // Row 0 is current while the card of row 1 is closed, so the closed card is not the list's
        // current one.
        list->setCurrentRow(0);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        QSignalSpy closed(cards[1], &ThumbnailView::signal_closeDoc);
        QSignalSpy opened(cards[1], &ThumbnailView::signal_openDoc);
        QSignalSpy removed(cards[1], &ThumbnailView::signal_itemRemoved);
        auto *close = cards[1]->findChild<QPushButton *>(QStringLiteral("close"));
        // Puts the real pointer over the button and waits until the position is reported, since a
        // platform may apply the move late.
        QCursor::setPos(close->mapToGlobal(QPoint(10, 10)));
        QTRY_COMPARE(QCursor::pos(), close->mapToGlobal(QPoint(10, 10)));
        // The button normally appears on hovering; showing it directly makes the click independent
        // of that.
        close->show();
        close->click();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("/docs/doc1"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(list->count(), 2);
        QCOMPARE(opened.count(), 1);
        // The row that is current after the removal is read from the list instead of assumed. The
        // vector still holds all three containers, so the row indexes it directly: row 0 must open
        // "/docs/doc0".
        const int current = list->currentRow();
        QCOMPARE(opened.first().first().toString(), QStringLiteral("/docs/doc%1").arg(current));
        QCOMPARE(opened.first().at(1).toString(), QString());
    }
};

QTEST_MAIN(TestThumbnailView)
#include "tst_thumbnailview.moc"
