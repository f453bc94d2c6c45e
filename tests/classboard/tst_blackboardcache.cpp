// The teacher board's blackboard cache: the index of cached pages that the
// blackboard export reads, damaged or cut by a crash, the cache folders made
// from the class's and the document's ids, and the page images a teacher's
// board on a classroom page writes for a picture with strokes over it.
#include "classpageentry.h"
#include "httpfake.h"
#include "rtcservicescope.h"
#include "scribbleclient.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/blackboardcache.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "documents/web/webpptadapter.h"
#include "foundation/fileutils.h"
#include "im/defaultimsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "model/notificationcenter.h"
#include "platform/scribble/scribbleengine.h"
#include "store/serializationcenter.h"
#include "store/zsqlitemanager.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <memory>

#include <csignal>

namespace {

// The limit in milliseconds for the waits in this program; each wait ends as soon as its condition
// holds.
constexpr int waitMs = 20000;

// The bytes QDataStream writes for a list of int: a 32-bit count, then 4 bytes a value. For {3, 1,
// 7} that is 4 + 3 * 4 = 16 bytes. The tests compare index files with this form byte by byte.
QByteArray qtList(const QList<int> &pages)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << pages;
    return bytes;
}

// A count as the stream writes it, followed by the given values.
QByteArray claimedList(quint32 claimed, const QList<int> &values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << claimed;
    for (int value : values) {
        // Written as 32-bit values, the width the list stream uses for int, so only the count can
        // differ from what qtList() would give.
        stream << qint32(value);
    }
    return bytes;
}

// Replaces whatever the file held; false when it cannot be opened or not every byte was accepted.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<int> firstPages(int count)
{
    // Pages count from 0, so firstPages(3) is {0, 1, 2} and firstPages(0) is empty.
    QList<int> pages;
    for (int i = 0; i < count; ++i) {
        pages << i;
    }
    return pages;
}

bool drawStroke(QWidget *host, QPoint from, QPoint to)
{
    // Both points are in the canvas's own coordinates. The drag has one intermediate stop halfway,
    // so a stroke from (20, 20) to (200, 150) passes through (110, 85). Callers still have to wait
    // for the stroke to register.
    QWidget *canvas = host->findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
    if (!canvas) {
        return false;
    }
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    return true;
}

} // namespace

// The first three tests run a teacher's board on a real classroom page: enterClass() builds it,
// show() opens a document, drawStroke() marks it, and the results are read from the store or from
// cacheFolder(). The others need no class; they call the index and folder functions on a bare
// board or cache with files in a temporary folder. cleanup() serves both groups, as resetting an
// empty pointer does nothing.
class TestBlackboardCache : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScribbleClient> m_client;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    // A guarded pointer, as the board comes from the page: it turns null by itself when the board
    // is deleted.
    QPointer<TeacherClassBoard> m_board;

    // A teacher's board in an ongoing class, its whiteboard room entered.
    void enterClass()
    {
        m_client = std::make_unique<ScribbleClient>(QStringLiteral("teacher"), 2, QStringLiteral("1vs1"));
        QVERIFY(m_client->isReady());
        // The store is enabled and opened before the page is entered, so it is ready for the
        // board's first document.
        serializationCenter::instance()->setEnabled(true);
        QVERIFY(serializationCenter::instance()->initialize());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        m_page = enterClassPage(ClassPageStep::Shown | ClassPageStep::Joined);
        QVERIFY(m_page);
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
        // show() uses the document manager without a null check, so entering is not finished until
        // there is one.
        QTRY_VERIFY_WITH_TIMEOUT(m_board->docManager(), waitMs);
        // The room the board's scribble join enters, given to its panel.
        QVERIFY(ScribbleClient::enter(*m_board->scribbleRoom(), QStringLiteral("7001"), 1));
        m_board->whiteBoardPanel()->setScribbleRoom(m_board->scribbleRoom());
        // Without drawing enabled the simulated mouse moves would leave no strokes, and the waits
        // for them would time out.
        m_board->scribbleRoom()->setDrawEnabled(true);
        m_board->scribbleRoom()->setDrawMode(2);
    }

    // Opens the file and waits until it is the shown document.
    DocItem *show(const QString &path)
    {
        m_board->openDoc(path);
        MutiDocManager *manager = m_board->docManager();
        // Three things must agree: no document is still pending, the current item has the
        // requested path, and the active adapter belongs to that item. The last one rules out the
        // moment when the item has changed but the adapter is still the previous document's.
        const bool shown = QTest::qWaitFor(
            [&] {
                DocItem *item = m_board->currentDocItem();
                return manager->pendingCount() == 0 && item && item->filePath() == path
                       && m_board->activeSlideAdapter() && m_board->activeSlideAdapter()->docId() == item->docId();
            },
            waitMs);
        if (!shown) {
            return nullptr;
        }
        DocItem *item = m_board->currentDocItem();
        // The panel is put on page 0 only when it is not already on this document. Strokes drawn
        // afterwards then belong to the document the board shows.
        if (m_board->whiteBoardPanel()->currentDocId() != item->docId()) {
            m_board->whiteBoardPanel()->setCurrentDoc(item->docId(), 0);
        }
        return item;
    }

    QString cacheFolder(const QString &docId) const
    {
        // Uses the class's own function for the part below the data folder, so tests look where
        // the board writes. That function's result is checked separately in
        // cacheFoldersStayInside().
        return QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QLatin1Char('/')
               + TeacherClassBoard::blackboardCacheSubPath(ClientContext::instance()->currentClass()->lessonId(), docId);
    }

private slots:
    void cleanup()
    {
        // The page goes before the manager, service and context it works with. The document
        // manager is a singleton, so it must be emptied or the next test would begin with this
        // one's documents.
        m_page.reset();
        MutiDocManager::instance()->reset();
        m_rtc.reset();
        m_client.reset();
    }

    // The shown page's strokes reach the store when the store asks, only
    // while it writes through (mode 1), and load back as that page's strokes.
    void strokesAreStoredInWriteThroughModeOnly()
    {
        enterClass();
        // The store keeps strokes for the scribble server of the old kind.
        ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), QStringLiteral("false"));
        DocItem *item = show(QStringLiteral("0.blank"));
        QVERIFY(item);
        ScribbleContext *scribble = m_board->scribbleRoom()->contextByDocId(item->docId());
        QVERIFY(scribble && scribble->hostFrame());
        QVERIFY(drawStroke(scribble->hostFrame(), QPoint(20, 20), QPoint(200, 150)));
        QTRY_VERIFY_WITH_TIMEOUT(scribble->haveStoke(), waitMs);

        serializationCenter *store = serializationCenter::instance();
        // The query below takes its document values from the store, so the store must be on the
        // shown document, or the test would read another document's row.
        QCOMPARE(store->docKey(), item->docId());
        store->setSerializeMode(0);
        store->setPageId(QStringLiteral("0"));
        // Reads the row straight from the database under the page and the store's four identifying
        // values, so it shows what was really written, not what the store holds in memory.
        const auto stored = [store] {
            return zSqliteManager::instance()->getPageScribble(QStringLiteral("0"), store->docName(), store->docUrl(),
                                                               store->classId(), store->institutionId());
        };
        // The database may hold bytes from an earlier run, so the results are compared with this
        // state and not with an empty one.
        const QByteArray before = stored();
        emit NotificationCenter::instance()->signal_saveSerializedScribbleData();
        QCOMPARE(stored(), before);

        // The same signal as before now has to write; the mode is the only thing that changed.
        store->setSerializeMode(1);
        emit NotificationCenter::instance()->signal_saveSerializedScribbleData();
        QByteArray bytes = stored();
        QVERIFY(!bytes.isEmpty() && bytes != before);

        // Read back as another page's strokes.
        QDataStream in(&bytes, QIODevice::ReadOnly);
        // Page 7 has had nothing drawn on it, so the strokes found after going there can come only
        // from the loaded bytes. Checking on page 0 would prove nothing, as its own strokes are
        // still there.
        QVERIFY(scribble->area()->LoadStrokes(&in, 7, false));
        scribble->gotoPage(7);
        QVERIFY(scribble->haveStoke());
        ClientContext::instance()->setConfigParam(QStringLiteral("newScribble"), QStringLiteral("true"));
    }

    // A written picture page: its image is the picture with the strokes
    // over it, listed once however often it is saved; a page without
    // strokes keeps the image it has; a whiteboard is never cached.
    void writtenPagesAreCached()
    {
        enterClass();
        QTemporaryDir dir;
        QImage picture(400, 300, QImage::Format_RGB32);
        // A single plain colour, so any pixel that differs from it can be told as a stroke when
        // the cached image is read.
        picture.fill(qRgb(0, 200, 0));
        const QString written = dir.filePath(QStringLiteral("written.png"));
        const QString plain = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(picture.save(written) && picture.save(plain));

        DocItem *item = show(written);
        QVERIFY(item);
        QCOMPARE(item->docType(), 3);
        // The picture comes from the picture program, after the document shows.
        auto *shown = qobject_cast<QLabel *>(item->adapter()->view());
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(!shown->pixmap(Qt::ReturnByValue).isNull(), waitMs);
        ScribbleContext *scribble = m_board->scribbleRoom()->contextByDocId(item->docId());
        QVERIFY(scribble && scribble->hostFrame());
        QVERIFY(drawStroke(scribble->hostFrame(), QPoint(10, 10), QPoint(400, 300)));
        QTRY_VERIFY_WITH_TIMEOUT(scribble->haveStoke(), waitMs);

        // Saved twice without a change in between: the index read further down must still hold
        // page 0 once.
        m_board->saveBlackBoardToCache();
        m_board->saveBlackBoardToCache();
        const QString folder = cacheFolder(item->docId());
        QImage image(folder + QStringLiteral("/0.png"));
        QVERIFY2(!image.isNull(), qPrintable(folder));
        // The image has the size of the slide frame, not of the 400 x 300 picture.
        QCOMPARE(image.size(), m_board->sliderFrameWidget()->size());
        // The picture shows where no stroke runs; the stroke lies over it,
        // where the stroke layer has it.
        int green = 0;
        int stroke = 0;
        for (int i = 1; i < 20; ++i) {
            // Nineteen points along the line with both ends left out; i = 10, for example, gives
            // (205, 155).
            const QPoint onStroke = QPoint(10, 10) + (QPoint(390, 290) * i) / 20;
            // The stroke is a few pixels wide: any pixel near the line.
            bool marked = false;
            for (int dy = -3; dy <= 3 && !marked; ++dy) {
                for (int dx = -3; dx <= 3 && !marked; ++dx) {
                    const QRgb pixel = image.pixel(onStroke + QPoint(dx, dy));
                    // The picture itself has green 200 and red 0, so it meets neither condition; a
                    // pixel counts only where something lies over it.
                    marked = qGreen(pixel) < 150 || qRed(pixel) > 100;
                }
            }
            // Adds 1 for each point with a mark near it, 19 at most. The limit of 15 below allows
            // four misses.
            stroke += marked;
        }
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                // Takes every seventh pixel both ways and asks for the exact colour, so the count
                // shows that the picture came through unchanged between the strokes.
                green += image.pixel(x, y) == qRgb(0, 200, 0);
            }
        }
        QVERIFY2(stroke >= 15, qPrintable(QString::number(stroke)));
        QVERIFY(green > 100);
        QFile index(folder + QStringLiteral("/data.txt"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QCOMPARE(index.readAll(), qtList({0}));

        // A page without strokes: written once, then left as it is.
        DocItem *other = show(plain);
        QVERIFY(other);
        // With no image there yet, the page is written even without strokes; the second save below
        // finds the file and must leave it.
        m_board->saveBlackBoardToCache();
        const QString plainImage = cacheFolder(other->docId()) + QStringLiteral("/0.png");
        QVERIFY(QFileInfo::exists(plainImage));
        {
            QFile file(plainImage);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Set back by a day because two saves in quick succession could carry the same time,
            // and a rewrite would go unnoticed. The file is opened for reading and writing, which
            // keeps its content.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        // Read back from the file system instead of reusing the value just set, since the stored
        // time may be rounded.
        const QDateTime stamp = QFileInfo(plainImage).lastModified();
        m_board->saveBlackBoardToCache();
        QCOMPARE(QFileInfo(plainImage).lastModified(), stamp);

        DocItem *board = show(QStringLiteral("0.blank"));
        QVERIFY(board);
        m_board->saveBlackBoardToCache();
        // Not only the image but the whole folder must be absent for a whiteboard.
        QVERIFY(!QFileInfo::exists(cacheFolder(board->docId())));
    }

    // A PDF courseware page longer than the view: its image is the whole
    // page, top to bottom, with the strokes over it; the view the teacher
    // sees keeps its size and place.
    void aPdfPageIsCachedWhole()
    {
        HttpFake pages;
        QVERIFY(pages.start());
        HttpFakeReply page;
        {
            QFile source(QStringLiteral(LUMORA_COURSEWARE_PAGE));
            QVERIFY(source.open(QIODevice::ReadOnly));
            page.body = source.readAll();
        }
        page.contentType = "text/html; charset=utf-8";
        // Every request gets this page, whatever its path, so the url below matters only for how
        // the board classifies the document.
        pages.setDefaultReply(page);
        enterClass();
        const QString url = pages.baseUrl() + QStringLiteral("/course/unit/doc.html?kind=pdf");
        DocItem *item = show(url);
        QVERIFY(item);
        QCOMPARE(item->docType(), 5);
        auto *adapter = qobject_cast<WebPPTAdapter *>(item->adapter());
        QVERIFY(adapter);
        auto *view = qobject_cast<QWebView *>(adapter->view());
        QVERIFY(view);
        QWebFrame *frame = view->page()->mainFrame();
        // The page lays out its five blocks once it has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(frame->contentsSize().height() > 5000, waitMs);
        const int pageHeight = frame->contentsSize().height();
        const QRect shown = view->geometry();
        // The premise of the test: if the page fitted in the view, an image of the visible part
        // alone would pass as well.
        QVERIFY(shown.height() < pageHeight);

        ScribbleContext *scribble = m_board->scribbleRoom()->contextByDocId(item->docId());
        QVERIFY(scribble && scribble->hostFrame());
        QVERIFY(drawStroke(scribble->hostFrame(), QPoint(20, 20), QPoint(300, 200)));
        QTRY_VERIFY_WITH_TIMEOUT(scribble->haveStoke(), waitMs);

        m_board->saveBlackBoardToCache();
        // The file is named after the slide index the item reports, like "0.png" in the picture
        // test.
        const QImage image(cacheFolder(item->docId()) + QStringLiteral("/%1.png").arg(item->currentSlideIndex()));
        QVERIFY(!image.isNull());
        QCOMPARE(image.height(), pageHeight);
        // The last block's lower border, far below the view, is in the image.
        int border = 0;
        for (int x = 0; x < image.width(); x += 5) {
            // Reads every fifth pixel of the bottom row, width / 5 samples. The check below wants
            // more than width / 10, so over half must have the border colour: for a width of 1000,
            // more than 100 of 200.
            border += image.pixel(x, pageHeight - 1) == qRgb(0x88, 0x88, 0x88);
        }
        QVERIFY2(border > image.width() / 10, qPrintable(QString::number(border)));
        // The stroke lies over the top of the page.
        bool marked = false;
        // The midpoint of the stroke from (20, 20) to (300, 200), where the drag makes its
        // intermediate stop. Any pixel in the 9 x 9 square around it that is not white counts as
        // the stroke.
        const QPoint onStroke(160, 110);
        for (int dy = -4; dy <= 4 && !marked; ++dy) {
            for (int dx = -4; dx <= 4 && !marked; ++dx) {
                marked = image.pixel(onStroke + QPoint(dx, dy)) != qRgb(255, 255, 255);
            }
        }
        QVERIFY(marked);
        // Taking the whole page must not leave the view stretched or moved.
        QCOMPARE(view->geometry(), shown);
    }

    void indexKeepsThePagesItHolds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("pages");

        const QList<int> ten = firstPages(10);
        // Ten pages take 4 + 10 * 4 = 44 bytes; the cut rows below are pieces of this.
        const QByteArray whole = qtList(ten);
        QTest::newRow("whole") << qtList({3, 1, 7}) << QList<int>{3, 1, 7};
        QTest::newRow("empty file") << QByteArray() << QList<int>();
        // The count is far larger than the data. The loader has to go by the values that are
        // really there, so these rows fail if it trusts the claimed number.
        QTest::newRow("claims 2^31 - 1") << claimedList(0x7fffffff, {3, 1, 7}) << QList<int>{3, 1, 7};
        QTest::newRow("claims 2^32 - 1") << claimedList(0xffffffff, {5, 6}) << QList<int>{5, 6};
        // Half is 22 bytes: the count and 18 bytes of values, which make (22 - 4) / 4 = 4 whole
        // pages. The two bytes left over are dropped.
        QTest::newRow("cut in half") << whole.left(whole.size() / 2) << firstPages((whole.size() / 2 - 4) / 4);
        // The count, three whole values and two bytes of a fourth: 18 bytes, from which three
        // pages must come back.
        QTest::newRow("cut inside a value") << whole.left(4 + 3 * 4 + 2) << firstPages(3);
        // Three bytes do not even make up the count, so the list is empty.
        QTest::newRow("cut inside the count") << whole.left(3) << QList<int>();
        // The opposite case: three values under a count of 2, and the third is not taken.
        QTest::newRow("more than claimed") << claimedList(2, {4, 5, 6}) << QList<int>{4, 5};
    }

    void indexKeepsThePagesItHolds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, pages);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        QVERIFY(writeFile(path, bytes));

        TeacherClassBoard board;
        // Loading reports success for every row, the damaged and the empty file included; only a
        // file that does not exist gives false, as aMissingIndexEmptiesTheList() shows.
        QVERIFY(board.loadBlackboardIndexFromFile(path));
        QCOMPARE(board.blackboardCachedPages(), pages);

        // The next page joins what was there, in the format the export reads.
        QVERIFY(board.addBlackboardCachedPage(path, 99));
        // Read with a plain QDataStream, which reports an error when the count and the data
        // disagree. The added page must therefore have rewritten the damaged index as a whole one.
        QDataStream stream(readFile(path));
        QList<int> written;
        stream >> written;
        QCOMPARE(stream.status(), QDataStream::Ok);
        QCOMPARE(written, pages + QList<int>{99});
    }

    void aMissingIndexEmptiesTheList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        QVERIFY(writeFile(path, qtList({1, 2})));
        TeacherClassBoard board;
        // Puts pages 1 and 2 in the list, so that the empty list at the end shows the failed load
        // cleared them.
        QVERIFY(board.loadBlackboardIndexFromFile(path));
        QVERIFY(!board.loadBlackboardIndexFromFile(dir.filePath(QStringLiteral("none.txt"))));
        QVERIFY(board.blackboardCachedPages().isEmpty());
    }

    void aPageIsListedOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        TeacherClassBoard board;
        for (int page : {2, 0, 2, 5, 0}) {
            // There is no index file at first, and the first call creates it. Adding a page that
            // is already listed still returns true.
            QVERIFY(board.addBlackboardCachedPage(path, page));
        }
        // Pages keep the order of their first adding: 2, 0, 2, 5, 0 leaves 2, 0, 5.
        QCOMPARE(readFile(path), qtList({2, 0, 5}));
    }

    // A child adds page after page to the board's cache and is killed at any
    // moment of a write: every index it leaves reads, and holds every page it
    // reported saved.
    void theIndexOutlivesKilledWriters()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        // Carried over all rounds, like the index file itself: each child goes on from what the
        // killed ones left, so no later round may hold fewer pages than were once reported.
        int reported = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess child;
            child.setProgram(QStringLiteral(BLACKBOARDINDEX_CHILD));
            child.setArguments({path});
            child.start();
            QVERIFY2(child.waitForStarted(waitMs), qPrintable(child.errorString()));
            // Killed after one to four completed writes: lands anywhere in
            // the next one.
            const int writes = 1 + round % 4;
            // Counts this round's completed writes only; the kill follows as soon as the wanted
            // number has been read.
            int seen = 0;
            while (seen < writes) {
                // Output can arrive in pieces, so a line is read only when it is complete;
                // otherwise the loop waits for more.
                if (!child.canReadLine()) {
                    QVERIFY2(child.waitForReadyRead(waitMs), "the child saves nothing");
                    continue;
                }
                const QByteArray line = child.readLine().trimmed();
                QVERIFY(line.startsWith("saved "));
                // "saved " is six characters long, so "saved 12" gives 12, the number of pages the
                // child says are in the file.
                reported = qMax(reported, line.mid(6).toInt());
                ++seen;
            }
            ::kill(pid_t(child.processId()), SIGKILL);
            // The killed child must be gone before the index is read, or it could still be
            // changing the file.
            QVERIFY(child.waitForFinished(waitMs));

            BlackboardCache cache;
            QVERIFY(cache.loadIndex(path));
            const QList<int> pages = cache.pages();
            // More pages than reported is allowed: a write may have finished just before the kill,
            // without its line being read. Fewer would mean that a page reported as saved was
            // lost.
            QVERIFY2(pages.size() >= reported, qPrintable(QStringLiteral("round %1: %2 pages of %3 reported")
                                                              .arg(round)
                                                              .arg(pages.size())
                                                              .arg(reported)));
            // The pages must run from 0 without a gap or a repeat, so a torn or mixed-up index
            // fails even if it is long enough.
            QCOMPARE(pages, firstPages(pages.size()));
        }
    }

    void cacheFoldersStayInside_data()
    {
        // An empty expected value means that the row fixes no exact name; such rows are judged
        // only by where the folder ends up.
        QTest::addColumn<QString>("lessonId");
        QTest::addColumn<QString>("docId");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain ids") << "L100"
                                   << "doc-7" << QStringLiteral("blackboard_writing/L100/doc-7/images");
        QTest::newRow("parent") << "../x"
                                << "d" << QString();
        QTest::newRow("only dots") << ".."
                                   << "." << QString();
        QTest::newRow("absolute") << "/etc"
                                  << "d" << QString();
        QTest::newRow("backslash") << "..\\..\\x"
                                   << "d" << QString();
        QTest::newRow("control characters") << QStringLiteral("a\nb\x01")
                                            << "d" << QString();
        QTest::newRow("encoded separator") << "a%2Fb"
                                           << "../../d" << QString();
    }

    void cacheFoldersStayInside()
    {
        QFETCH(QString, lessonId);
        QFETCH(QString, docId);
        QFETCH(QString, expected);

        const QString sub = TeacherClassBoard::blackboardCacheSubPath(lessonId, docId);
        if (!expected.isEmpty()) {
            QCOMPARE(sub, expected);
        }
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("blackboard_writing"));
        // The root is made first because canonicalPath() gives an empty string for a folder that
        // does not exist, and every path would then seem to begin with it.
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QDir(dir.path()).mkpath(sub));
        // The canonical path has "..", "." and links resolved, so a name that climbs out of the
        // root is seen where it really leads.
        const QString made = QDir(dir.filePath(sub)).canonicalPath();
        // The added slash keeps a sibling folder whose name merely begins with the root's name
        // from passing.
        QVERIFY2(made.startsWith(QDir(root).canonicalPath() + QLatin1Char('/')), qPrintable(made));
        // Lesson, document and "images": three levels below the root.
        QCOMPARE(made.mid(QDir(root).canonicalPath().size() + 1).split(QLatin1Char('/')).size(), 3);
    }

    void distinctIdsNeverShareAFolder()
    {
        // Chosen to collide under simple schemes: removing separators would merge "a/b" with "ab",
        // and escaping them without escaping the percent sign would merge "a/b" with "a%2Fb". The
        // same holds for ".." and "%2E%2E".
        const QStringList ids{"a/b", "a%2Fb", "a\\b", "ab", "..", "%2E%2E", ".", "a\nb"};
        QSet<QString> folders;
        for (const QString &id : ids) {
            folders.insert(TeacherClassBoard::blackboardCacheSubPath(id, QStringLiteral("d")));
        }
        // The set drops equal paths, so its size matches the number of ids only if all eight
        // differ.
        QCOMPARE(folders.size(), ids.size());
        // An empty lesson id gives no path at all, not a folder that several classes could share.
        QVERIFY(TeacherClassBoard::blackboardCacheSubPath(QString(), QStringLiteral("d")).isEmpty());
    }
};

QTEST_MAIN(TestBlackboardCache)
#include "tst_blackboardcache.moc"
