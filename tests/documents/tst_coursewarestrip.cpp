// The teacher's strip of page thumbnails on a real screen: the cards it
// makes from the pages information, the page it highlights and the page a
// click turns to.
#include "hostilepictures.h"
#include "logcapture.h"
#include "residentmemory.h"

#include "documents/bars/coursewarepreviewframe.h"
#include "documents/bars/qypagecontrolbar.h"
#include "documents/model/slideadapter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

namespace {

// Draws a one-colour picture, encodes it as JPEG and puts the prefix before its Base64 text. With
// the prefix "data:image/jpeg;base64," the result is a data URL.
QString jpegDataUrl(const QSize &size, const QColor &colour, const QString &prefix)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return prefix + QString::fromLatin1(bytes.toBase64());
}

// Pages as web courseware reports them; records the pages it is turned to.
class PagesAdapter : public SlideAdapter
{
public:
    using SlideAdapter::SlideAdapter;
    QString info;
    // Two entries for a turn, the page and then the step, so one click on page 5 leaves {5, 0}.
    QList<int> turnedTo;
    // Counts the calls of slidesInfo(), by which a test sees whether binding an adapter again
    // reads the pages again.
    int infoReads = 0;
    // Counted from 1. A test may set it directly, which turns the page without a signal or a
    // gotoSlide() call.
    int page = 1;

    // This override would hide the base class's other overloads of the name, so the using line
    // below brings them back.
    bool openPresentation(const QString &) override { return true; }
    using SlideAdapter::openPresentation;
    QString slidesInfo() override
    {
        ++infoReads;
        return info;
    }
    bool gotoSlide(int to, int step) override
    {
        turnedTo << to << step;
        // The turn takes effect at once: currentSlideIndex() tells the new page as soon as this
        // returns.
        page = to;
        return true;
    }
    int currentSlideIndex() override { return page; }
    // Stays 12 even where a test's info lists fewer pages.
    int slidesCount() override { return 12; }
    bool isOpened() override { return true; }
};

// Makes the JSON array that slidesInfo() hands out, one object with a "thum" data URL for a page.
// The hue is i * 30, so twelve pages run from 0 to 330; a thirteenth would ask for 360, beyond
// QColor's range of 0 to 359.
QString pagesInfo(int count, const QSize &size)
{
    QJsonArray pages;
    for (int i = 0; i < count; ++i) {
        pages.append(QJsonObject{{QStringLiteral("thum"), jpegDataUrl(size, QColor::fromHsv(i * 30, 200, 200),
                                                                      QStringLiteral("data:image/jpeg;base64,"))}});
    }
    return QString::fromUtf8(QJsonDocument(pages).toJson(QJsonDocument::Compact));
}

// Twelve cards with only the one at row lit.
QList<bool> onlyLit(int row)
{
    QList<bool> lit;
    for (int i = 0; i < 12; ++i) {
        lit << (i == row);
    }
    return lit;
}

// Reads the lit state in card order, so that comparing it with onlyLit() also fails when a second
// card has stayed lit.
QList<bool> highlights(const CourseWarePreviewFrame &strip)
{
    QList<bool> lit;
    for (CourseWareItemView *card : strip.cards()) {
        lit << card->isHighlighted();
    }
    return lit;
}

} // namespace

class TestCourseWareStrip : public QObject
{
    Q_OBJECT

private:
    // Owns the strip as its Qt parent; resetting it deletes both.
    std::unique_ptr<QWidget> m_board;
    // Not owned here, and valid from init() to cleanup().
    CourseWarePreviewFrame *m_strip = nullptr;

private slots:
    void initTestCase()
    {
        // The thumbnails are decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    }

    // Gives each test a new board and strip, so that no card, highlight or bound adapter carries
    // over from the test before.
    void init()
    {
        m_board = std::make_unique<QWidget>();
        m_board->resize(1000, 600);
        m_board->show();
        m_strip = new CourseWarePreviewFrame(m_board.get());
        m_strip->setupUi();
        m_strip->setFixedWidth(900);
        // Hidden on purpose: a later isVisible() then shows that loading the pages brought the
        // strip up, not the board's own show().
        m_strip->hide();
    }

    void cleanup() { m_board.reset(); }

    void twelveWidePagesMakeTwelveCardsAndAClickTurnsThePage()
    {
        PagesAdapter adapter(QStringLiteral("web"), nullptr);
        adapter.info = pagesInfo(12, QSize(320, 180));
        // The spy has to exist before the adapter is bound, or a signal sent during the binding
        // would go unrecorded.
        QSignalSpy loaded(m_strip, &CourseWarePreviewFrame::signal_loaded);
        m_strip->setSlideAdapter(&adapter);
        // wait() reports a signal that arrives while it runs, so this also requires loading to end
        // after setSlideAdapter() has returned. The long limit leaves time for twelve pictures to
        // be decoded in another program.
        QVERIFY(loaded.wait(60000));
        // One signal for the whole strip, not one for a page.
        QCOMPARE(loaded.count(), 1);
        QVERIFY(m_strip->isVisible());
        QCOMPARE(m_strip->cards().size(), 12);
        for (CourseWareItemView *card : m_strip->cards()) {
            // The thumbnails are 320 px wide, so the card's width is its own and not the
            // picture's.
            QCOMPARE(card->width(), 160);
        }
        QCOMPARE(m_strip->itemWidth(), 160);
        // Whole cards count: the integer division gives 5 for a list of 850 to 1019 px and 4 for
        // one of 849 px.
        QCOMPARE(m_strip->capacity(), m_strip->listWidget()->width() / 170);

        QListWidget *list = m_strip->listWidget();
        // Scrolling comes first because the click below goes to a point in the viewport, and a
        // card out of sight has its centre outside it.
        list->scrollToItem(list->item(4));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(4)).center());
        // Row 4 is page 5, since rows count from 0 and pages from 1. The exact list also rules out
        // a second turn from the same click.
        QCOMPARE(adapter.turnedTo, QList<int>({5, 0}));
        QCOMPARE(m_strip->currentPage(), 5);
        QCOMPARE(highlights(*m_strip), onlyLit(4));

        // Binding the same adapter again only shows the strip.
        m_strip->hide();
        // Taken after the first load, so that the comparison below counts reads made by the second
        // binding alone.
        const int reads = adapter.infoReads;
        m_strip->setSlideAdapter(&adapter);
        QVERIFY(m_strip->isVisible());
        QCOMPARE(adapter.infoReads, reads);
    }

    void thePageBarMovesTheHighlightAndShowingScrollsToIt()
    {
        PagesAdapter adapter(QStringLiteral("web"), nullptr);
        adapter.info = pagesInfo(12, QSize(160, 90));
        QyPageControlBar bar(QStringLiteral("web"), nullptr);
        bar.setupUi();
        bar.setSlideAdapter(&adapter);
        // The strip gets the bar before the adapter, and both are bound to the same adapter under
        // the key "web".
        m_strip->setPageBar(&bar);
        QSignalSpy loaded(m_strip, &CourseWarePreviewFrame::signal_loaded);
        m_strip->setSlideAdapter(&adapter);
        QVERIFY(loaded.wait(60000));
        QVERIFY(m_strip->isVisible());

        // No signal goes with this change, so the strip catches up some time later and the check
        // has to wait for it.
        adapter.page = 9;
        QTRY_COMPARE(m_strip->currentPage(), 9);
        QCOMPARE(highlights(*m_strip), onlyLit(8));
        // A page without card changes nothing.
        m_strip->pptadapterPageIndexChanged(QStringLiteral("web"), 13, 0);
        // With twelve cards, page 13 has none; the current page must stay at 9 instead of taking
        // the number without a card.
        QCOMPARE(m_strip->currentPage(), 9);

        QListWidget *list = m_strip->listWidget();
        // Moves the list back to its start, so that the highlighted card at row 8 is brought into
        // view by showing the strip and not by an earlier scroll.
        list->scrollToItem(list->item(0));
        m_strip->hide();
        m_strip->show();
        // The whole card has to lie inside the viewport, not just an edge of it.
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(8))));
    }

    // Five entries go in: 1, 3 and 5 are good, 2 has a damaged picture and 4 has no "thum" at all.
    void entriesWithoutAPictureAreSkipped()
    {
        PagesAdapter adapter(QStringLiteral("web"), nullptr);
        QJsonArray pages = QJsonDocument::fromJson(pagesInfo(3, QSize(160, 120)).toUtf8()).array();
        // Second page: no data-URL prefix, so 23 characters of the picture go.
        QJsonObject second = pages.at(1).toObject();
        // "data:image/jpeg;base64," is 23 characters long. It is cut off here, and the strip then
        // takes another 23 as the prefix, which removes the start of the JPEG itself.
        second[QStringLiteral("thum")] = second.value(QStringLiteral("thum")).toString().mid(23);
        // toObject() gave a copy, so the changed page has to be written back into the array.
        pages[1] = second;
        pages.append(QJsonObject{{QStringLiteral("other"), 1}});
        pages.append(QJsonObject{
            {QStringLiteral("thum"), jpegDataUrl(QSize(160, 90), Qt::red, QStringLiteral("data:image/jpeg;base64,"))}});
        adapter.info = QString::fromUtf8(QJsonDocument(pages).toJson());
        QSignalSpy loaded(m_strip, &CourseWarePreviewFrame::signal_loaded);
        m_strip->setSlideAdapter(&adapter);
        QVERIFY(loaded.wait(60000));
        QList<int> numbers;
        for (CourseWareItemView *card : m_strip->cards()) {
            numbers << card->page();
        }
        // A card keeps its place in the array as its page number; numbering the remaining cards 1,
        // 2, 3 would make a click turn to the wrong page.
        QCOMPARE(numbers, QList<int>({1, 3, 5}));

        // Nothing to show: the strip hides.
        PagesAdapter empty(QStringLiteral("none"), nullptr);
        // Valid JSON, but an object where the strip expects an array.
        empty.info = QStringLiteral("{\"not\":\"an array\"}");
        m_strip->setSlideAdapter(&empty);
        // Checked without waiting: the old cards must be gone by the time setSlideAdapter()
        // returns.
        QVERIFY(m_strip->cards().isEmpty());
        QVERIFY(!m_strip->isVisible());
    }

    // The uploader names the thumbnails: one of 16000 x 16000 px (a
    // gigabyte decoded, 50 KB as a PNG) is left out by its header, and the
    // others still make their cards at a card's size.
    void aThumbnailBeyondTheBoundIsLeftOut()
    {
        PagesAdapter adapter(QStringLiteral("web"), nullptr);
        QJsonArray pages = QJsonDocument::fromJson(pagesInfo(2, QSize(1600, 1200)).toUtf8()).array();
        // One bit a pixel keeps the test's own copy at 16000 * 16000 / 8 = 32,000,000 bytes; at
        // four bytes a pixel it would be 1,024,000,000.
        QImage huge(16000, 16000, QImage::Format_Mono);
        huge.fill(0);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        huge.save(&png, "PNG");
        // The strip takes the 23 characters of a JPEG address as the prefix.
        const QString address = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(png.data().toBase64());
        pages.insert(1, QJsonObject{{QStringLiteral("thum"), address}});
        adapter.info = QString::fromUtf8(QJsonDocument(pages).toJson());
        LogCapture log;
        // Read after the picture has been drawn and encoded. Both stay in memory to the end of the
        // test, so they count in both readings and drop out of the difference.
        const qint64 before = residentMemoryKb();
        QSignalSpy loaded(m_strip, &CourseWarePreviewFrame::signal_loaded);
        m_strip->setSlideAdapter(&adapter);
        QVERIFY(loaded.wait(60000));
        QList<int> numbers;
        for (CourseWareItemView *card : m_strip->cards()) {
            numbers << card->page();
        }
        QCOMPARE(numbers, QList<int>({1, 3}));
        QCOMPARE(log.countContaining(QStringLiteral("page 2 has a picture beyond the bounds: 16000 x 16000 px")), 1);
        // The limit is 64 MiB in KB. A good page needs 1600 * 1200 * 4 bytes, under 8 MB, while
        // the big one decoded would take about 1,000,000 KB.
        QVERIFY2(residentMemoryKb() - before < 64 * 1024, qPrintable(QString::number(residentMemoryKb() - before)));
    }

    void aHostileThumbnailIsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("picture");
        // Each a JPEG or PNG by its first bytes, read only by the picture
        // program, which refuses it.
        QTest::newRow("a PNG signature and its header alone")
            << hostilepictures::pngSignature() + hostilepictures::pngHeader(160, 90, 6);
        // The length is given because the text holds zero bytes: without it QByteArray would stop
        // at the first one, after four bytes.
        QTest::newRow("a JPEG start and no more") << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);
        QTest::newRow("a one-pixel PNG announcing 805,306,371 frames whose IDAT is cut")
            << hostilepictures::apngAnnouncingFrames().left(120);
    }

    // A page's thumbnail that crashes or holds a decoder is left out with
    // one line; the other pages make their cards.
    void aHostileThumbnailIsLeftOut()
    {
        QFETCH(QByteArray, picture);
        PagesAdapter adapter(QStringLiteral("web"), nullptr);
        QJsonArray pages = QJsonDocument::fromJson(pagesInfo(2, QSize(160, 90)).toUtf8()).array();
        // The prefix says JPEG even for the PNG rows, so the label does not tell what the bytes
        // are.
        const QString address = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(picture.toBase64());
        pages.insert(1, QJsonObject{{QStringLiteral("thum"), address}});
        adapter.info = QString::fromUtf8(QJsonDocument(pages).toJson());
        LogCapture log;
        QSignalSpy loaded(m_strip, &CourseWarePreviewFrame::signal_loaded);
        m_strip->setSlideAdapter(&adapter);
        QVERIFY(loaded.wait(60000));
        QList<int> numbers;
        for (CourseWareItemView *card : m_strip->cards()) {
            numbers << card->page();
        }
        QCOMPARE(numbers, QList<int>({1, 3}));
        // A different line from the one for a picture beyond the bounds: here the size was no
        // reason to refuse, and the decoding brought no picture.
        QCOMPARE(log.countContaining(QStringLiteral("page 2 has no picture")), 1);
    }
};

// Makes the QApplication that widgets need and runs the private slots as tests. The moc file is
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCourseWareStrip)
#include "tst_coursewarestrip.moc"
