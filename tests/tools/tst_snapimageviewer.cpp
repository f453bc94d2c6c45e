// The chat's picture viewer on a 1920 x 1080 screen with the main window:
// the fitted sizes, the download into the picture folder from a local
// picture server (once per name, a failure, a slow answer, a picture
// announced without a size), hostile pictures that only the picture program
// reads, names that would lead out of the folder, saving on the desktop and
// sharing to the whiteboard.
#include "animations.h"
#include "clientcontextscope.h"
#include "hostilepictures.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "privatehome.h"

#include "foundation/fileutils.h"
#include "im/snapimageviewer.h"
#include "model/notificationcenter.h"
#include "widgets/downloadmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Encodes a picture of one colour in memory. JPEG is lossy, so the tests that read a pixel back
// compare its green with 160 within a tolerance of 12, never exactly.
QByteArray jpeg(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// Wraps such a picture as a server's answer. With the default delay it is not held back;
// aSlowPictureWithoutASize passes 800 to catch the viewer while it still waits.
HttpFakeReply picture(const QSize &size, int delayMs = 0)
{
    HttpFakeReply reply;
    reply.body = jpeg(size);
    reply.contentType = "image/jpeg";
    reply.delayMs = delayMs;
    return reply;
}

// A valid PNG of that size, one bit a pixel and all black, that takes a few
// tens of kilobytes: its rows are built and compressed, never an image.
QByteArray hugePng(int width, int height)
{
    // The CRC-32 that closes each PNG chunk, worked out bit by bit: it starts with all bits set
    // and ends inverted, as PNG asks.
    const auto crc = [](const QByteArray &bytes) {
        quint32 value = 0xffffffffu;
        for (const char byte : bytes) {
            // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
            // which would disturb the upper 24 bits of the sum.
            value ^= quint8(byte);
            for (int bit = 0; bit < 8; ++bit) {
                // Subtracting the low bit from zero gives a mask of all ones when it is set and of
                // zeros when it is not, so the polynomial is mixed in only for a set bit.
                value = (value >> 1) ^ (0xedb88320u & (0u - (value & 1u)));
            }
        }
        return ~value;
    };
    // PNG stores its integers with the highest byte first. The shifts run 24, 16, 8, 0, so 16000
    // becomes the bytes 00 00 3e 80.
    const auto be32 = [](quint32 value) -> QByteArray {
        QByteArray bytes(4, 0);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = char((value >> (24 - 8 * i)) & 0xff);
        }
        return bytes;
    };
    // Lays out one chunk: length, type, data, checksum. The length counts the data alone, while
    // the checksum covers the type and the data; a reader rejects the chunk if the two are mixed
    // up.
    const auto chunk = [&](const char *type, const QByteArray &data) -> QByteArray {
        const QByteArray typed = QByteArray(type) + data;
        return QByteArray(be32(quint32(data.size())) + typed + be32(crc(typed)));
    };
    // Bit depth 1, grey, no interlace; each row a filter byte and its bits.
    QByteArray header = be32(quint32(width));
    header += be32(quint32(height));
    // The length is given because the bytes hold zeros: built from the bare literal, the array
    // would end after its first byte.
    header += QByteArray("\x01\x00\x00\x00\x00", 5);
    // Each row takes one filter byte plus its bits rounded up to whole bytes. For 16000 x 16000
    // that is 1 + 2000 = 2001 bytes a row and 32016000 in all. Zeros mean both "no filter" and
    // black, and they compress to very little.
    const QByteArray rows(height * (1 + (width + 7) / 8), '\0');
    // qCompress puts the length before the zlib stream that PNG takes.
    const QByteArray data = qCompress(rows, 9).mid(4);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", header);
    png += chunk("IDAT", data);
    // The end chunk has no data but still carries a length of zero and a checksum over its type.
    png += chunk("IEND", QByteArray());
    return png;
}

// The folder the viewer keeps its pictures in. Callers append a bare file name, so the path has to
// end with a separator; they also write there right after init() removed the folder, so they count
// on this call to make it again.
QString pictureFolder()
{
    QString folder;
    ensurePictureDir(folder);
    return folder;
}

} // namespace

// Runs the viewer against one local server, one client context and one main window that live for
// the whole run, while init() gives each data row an empty picture folder and a request count of
// zero. showImage() blocks in a modal loop, so each test queues its checks or clicks with a zero
// timer before calling it. Whether a picture came from the server, the folder or the chat is told
// by the number of requests.
class TestSnapImageViewer : public QObject
{
    Q_OBJECT

    PrivateHome m_home;
    // The client context the window lives in: made before m_windows and released after it.
    std::unique_ptr<ClientContextScope> m_scope;
    // Reset by hand in cleanupTestCase, so that the window is gone before the context.
    std::unique_ptr<MainWindowFixture> m_windows;
    // Records each request it gets; the counts checked at the end of the tests come from here.
    std::unique_ptr<HttpFake> m_pictures;

    // The path must begin with a slash, since it is appended to the base address as it is.
    QString url(const QString &path) const { return m_pictures->baseUrl() + path; }

    // Opens a viewer and runs the check inside its modal loop; the viewer is
    // closed afterwards unless the check closed it.
    void view(const QString &address, const QString &name, int width, int height,
              const std::function<void(SnapImageViewer &)> &check)
    {
        // The address goes to the constructor and again to showImage(), the same one both times.
        SnapImageViewer viewer(nullptr, address);
        bool ran = false;
        // Has to be queued before showImage(), which does not return until the viewer closes. The
        // viewer is the timer's context, so the callback cannot run once the viewer is destroyed.
        QTimer::singleShot(0, &viewer, [&] {
            check(viewer);
            ran = true;
            // Ends the modal loop. A QVERIFY that fails inside the check returns from the check
            // alone, so this line is still reached and the test fails instead of hanging.
            viewer.close();
        });
        viewer.showImage(address, name, width, height);
        // Had showImage() returned without running its loop, none of the check's assertions would
        // have been made and the test would pass for nothing; this catches that.
        QVERIFY(ran);
    }

private slots:
    // The order matters: the environment is set before any viewer exists, and the texts are loaded
    // before the window is built and before tests compare messages with them.
    void initTestCase()
    {
        // The viewer's pictures are decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        // The desktop the test removes and makes is a folder of its own.
        QVERIFY(m_home.isValid());
        m_pictures = std::make_unique<HttpFake>();
        QVERIFY(m_pictures->start());
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // Some tests grab pixels from the screen, so they may start only when windows really
        // appear on it.
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    // A file left by an earlier test or row would be found by name and shown without a download,
    // which would upset the request counts and the checks that a file is absent.
    void init()
    {
        QDir(pictureFolder()).removeRecursively();
        m_pictures->clearRequests();
    }

    // Takes things down in the reverse of their setup: window, context, then the server.
    void cleanupTestCase()
    {
        m_windows.reset();
        m_scope.reset();
        m_pictures->stop();
    }

    // The dialog is the picture plus 12 across and 120 down, but at least 300 x 400, and stays 2
    // pixels short of the screen. That leaves 1906 x 958 for the picture. 4000 x 1000 is bound by
    // the width: 1906 / 4 gives 476. 1000 x 4000 is bound by the height: 958 / 4 gives 239, and
    // 239 + 12 = 251 is raised to 300.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QSize>("announced");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QSize>("dialog");
        QTest::newRow("wide") << QSize(4000, 1000) << QSize(1906, 476) << QSize(1918, 596);
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(239, 958) << QSize(300, 1078);
        QTest::newRow("small keeps its size") << QSize(200, 150) << QSize(200, 150) << QSize(300, 400);
        QTest::newRow("medium") << QSize(600, 500) << QSize(600, 500) << QSize(612, 620);
    }

    // The size announced by the chat decides the layout, not the file's: the file is only 40 x 30,
    // yet the label takes the announced size fitted to the screen.
    void fitsTheScreen()
    {
        QFETCH(QSize, announced);
        QFETCH(QSize, shown);
        QFETCH(QSize, dialog);
        // Put in place beforehand under the name the viewer is given, so that it has no need to
        // download.
        QVERIFY(QImage(QSize(40, 30), QImage::Format_RGB32).save(pictureFolder() + QStringLiteral("fit.jpg")));
        view(url(QStringLiteral("/fit.jpg")), QStringLiteral("fit.jpg"), announced.width(), announced.height(),
             [&](SnapImageViewer &viewer) {
                 QCOMPARE(viewer.centerLabel()->size(), shown);
                 QCOMPARE(viewer.size(), dialog);
                 // The sizes are right as soon as the loop runs, but the button comes only once
                 // the picture is ready, hence the wait.
                 QTRY_VERIFY_WITH_TIMEOUT(viewer.downloadButton()->isVisible(), 20000);
             });
        QCOMPARE(m_pictures->requestCount(), 0);
    }

    // The first viewer downloads, the second finds the file: one request.
    void downloadsOncePerName()
    {
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/once.jpg"), picture(QSize(64, 48)));
        // The folder is not emptied between the rounds, so the second viewer meets the file the
        // first one left.
        for (int round = 0; round < 2; ++round) {
            view(url(QStringLiteral("/p/once.jpg")), QStringLiteral("once.jpg"), 64, 48, [](SnapImageViewer &viewer) {
                QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 20000);
                QVERIFY(!viewer.isFailed());
                QVERIFY(viewer.downloadButton()->isVisible());
                const QImage shown = viewer.centerLabel()->pixmap(Qt::ReturnByValue).toImage();
                QCOMPARE(shown.size(), QSize(64, 48));
                QVERIFY(qAbs(qGreen(shown.pixel(30, 20)) - 160) < 12);
            });
        }
        QCOMPARE(m_pictures->requestCount(), 1);
        QVERIFY(QFile::exists(pictureFolder() + QStringLiteral("once.jpg")));
    }

    // A slow server keeps the loading picture until the answer; a picture
    // announced without a size takes the downloaded file's.
    void aSlowPictureWithoutASize()
    {
        // The delay must outlast the checks made at the start of the loop, which look once and do
        // not retry.
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/slow.jpg"), picture(QSize(800, 600), 800));
        view(url(QStringLiteral("/p/slow.jpg")), QStringLiteral("slow.jpg"), 0, 0, [](SnapImageViewer &viewer) {
            QVERIFY(viewer.isDownloading());
            QVERIFY(viewer.loadingFrame()->isVisible());
            QVERIFY(!viewer.downloadButton()->isVisible());
            // With no size to go by, the dialog has its smallest size; after the answer it grows
            // to 800 + 12 by 600 + 120.
            QCOMPARE(viewer.size(), QSize(300, 400));
            QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 20000);
            QVERIFY(!viewer.loadingFrame()->isVisible());
            QCOMPARE(viewer.centerLabel()->size(), QSize(800, 600));
            QCOMPARE(viewer.size(), QSize(812, 720));
            QVERIFY(viewer.downloadButton()->isVisible());
        });
    }

    // The answer has a body as well as the status 404. That body must not be kept as a picture, or
    // the next viewer would find it under this name and ask no server.
    void aMissingPictureShowsTheFailure()
    {
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/gone.jpg"), HttpFakeReply::json("{}", 404));
        view(url(QStringLiteral("/p/gone.jpg")), QStringLiteral("gone.jpg"), 100, 100, [](SnapImageViewer &viewer) {
            QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 20000);
            QVERIFY(viewer.isFailed());
            const QImage shown = viewer.centerLabel()->pixmap(Qt::ReturnByValue).toImage();
            // Images of different formats can compare as unequal, so the expected one is brought
            // to the format the label's pixmap gave.
            QCOMPARE(shown,
                     QImage(QStringLiteral(":/icon/images/large_download_failed.png")).convertToFormat(shown.format()));
            QVERIFY(!viewer.downloadButton()->isVisible());
            QVERIFY(!viewer.shareButton()->isVisible());
        });
        QVERIFY(!QFile::exists(pictureFolder() + QStringLiteral("gone.jpg")));
    }

    // The announced sizes differ on purpose: 0 x 0 takes the path where the size has to come from
    // the file itself, which here cannot give one.
    void aHostilePictureIsRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QSize>("announced");

        QTest::newRow("a 30-byte ICO whose PNG is cut short") << hostilepictures::iconWithCutPng() << QSize(16, 16);
        QTest::newRow("an ICO that claims 2 GB for its entry") << hostilepictures::iconClaimingBytes() << QSize(0, 0);
        QTest::newRow("a 55-byte ICO whose PNG is a header alone")
            << hostilepictures::iconWithWholeHeader() << QSize(16, 16);
        QTest::newRow("text") << QByteArray("not a picture at all") << QSize(100, 100);
    }

    // A chat picture built to crash or hold a decoder: the picture program
    // reads it and the viewer shows the failure, without the save button;
    // the client lives on.
    void aHostilePictureIsRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QSize, announced);
        HttpFakeReply reply;
        reply.body = body;
        reply.contentType = "image/png";
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/hostile.png"), reply);
        // Must be in place before the viewer opens, or the line counted at the end could be
        // missed.
        LogCapture log;
        view(url(QStringLiteral("/p/hostile.png")), QStringLiteral("hostile.png"), announced.width(),
             announced.height(), [](SnapImageViewer &viewer) {
                 // The download state covers the decoding too: the failure is checked right after
                 // it ends, without another wait.
                 QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 60000);
                 QVERIFY(viewer.isFailed());
                 const QImage shown = viewer.centerLabel()->pixmap(Qt::ReturnByValue).toImage();
                 QCOMPARE(
                     shown,
                     QImage(QStringLiteral(":/icon/images/large_download_failed.png")).convertToFormat(shown.format()));
                 QVERIFY(!viewer.downloadButton()->isVisible());
             });
        // Exactly one line: a picture that was tried twice, or whose failure was reported twice,
        // would give more.
        QCOMPARE(log.countContaining(QStringLiteral("SnapImageViewer::refreshPicture:")), 1);
    }

    void anAnimationMoves_data()
    {
        QTest::addColumn<bool>("keptByTheChat");
        QTest::newRow("downloaded") << false;
        QTest::newRow("the bytes the chat got") << true;
    }

    // An animated GIF moves in the viewer as in the chat: the screen under
    // its label shows each of its frames' colours in turn, at the size the
    // viewer gives it.
    void anAnimationMoves()
    {
        // Does not use view(), because the kept bytes have to be handed over between making the
        // viewer and showing it.
        QFETCH(bool, keptByTheChat);
        const QSize size(240, 180);
        const QList<QColor> colours{QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 60, 200),
                                    QColor(220, 200, 40)};
        QList<QImage> frames;
        for (const QColor &colour : colours) {
            frames.append(animations::filled(size, colour));
        }
        // One delay for each frame, all alike, so each colour is on the screen equally long.
        const QByteArray gif = animations::gif(frames, QVector<int>(frames.size(), 150).toList());
        HttpFakeReply reply;
        reply.body = gif;
        reply.contentType = "image/gif";
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/moving.gif"), reply);
        SnapImageViewer viewer(nullptr, url(QStringLiteral("/p/moving.gif")));
        if (keptByTheChat) {
            viewer.setKeptPicture(gif);
        }
        bool ran = false;
        const auto check = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading() && viewer.downloadButton()->isVisible(), 20000);
            QVERIFY(!viewer.isFailed());
            QCOMPARE(viewer.centerLabel()->size(), size * 2);
            // The label's middle as the screen shows it, over and over.
            const QRect label(viewer.centerLabel()->mapToGlobal(QPoint(0, 0)), viewer.centerLabel()->size());
            // A 20 x 20 square round the label's centre is enough, since each frame is a single
            // colour.
            const QRect middle(label.center() - QPoint(10, 10), QSize(20, 20));
            QSet<int> seen;
            // One grab shows one frame. The set lives outside the polled lambda, so each retry
            // adds the colour it met until all four have been seen.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QImage grabbed = viewer.screen()
                                               ->grabWindow(0, middle.x(), middle.y(), middle.width(), middle.height())
                                               .toImage();
                    for (int i = 0; i < colours.size(); ++i) {
                        const QColor shown(grabbed.pixel(middle.width() / 2, middle.height() / 2));
                        // Any two of the four colours differ by at least 100 in some channel, so
                        // with a tolerance of 16 a grab can match one of them at most.
                        if (qAbs(shown.red() - colours.at(i).red()) < 16 &&
                            qAbs(shown.green() - colours.at(i).green()) < 16 &&
                            qAbs(shown.blue() - colours.at(i).blue()) < 16) {
                            seen.insert(i);
                        }
                    }
                    return seen.size() == colours.size();
                }(),
                20000);
        };
        QTimer::singleShot(0, &viewer, [&] {
            ran = true;
            // The check is a lambda of its own, so a failed assertion leaves only that lambda and
            // the viewer is still closed.
            check();
            viewer.close();
        });
        viewer.showImage(url(QStringLiteral("/p/moving.gif")), QStringLiteral("moving.gif"), 2 * size.width(),
                         2 * size.height());
        QVERIFY(ran);
        // The kept bytes make the download needless; without them the GIF is fetched once, however
        // often it loops.
        QCOMPARE(m_pictures->requestCount(), keptByTheChat ? 0 : 1);
    }

    void thePictureTheChatGot_data()
    {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a picture") << jpeg(QSize(64, 48)) << true;
        QTest::newRow("a 30-byte ICO whose PNG is cut short") << hostilepictures::iconWithCutPng() << false;
    }

    // Given the bytes the chat showed, the viewer asks no server (which may
    // answer another picture the second time): it shows the program's
    // picture of those bytes, and saves them.
    void thePictureTheChatGot()
    {
        QFETCH(QByteArray, kept);
        QFETCH(bool, shown);
        // The server offers a different picture under the same address. If the viewer asked it,
        // the pixel would be red 255 instead of 40 and its green 0 instead of 160.
        QImage other(64, 48, QImage::Format_RGB32);
        other.fill(Qt::red);
        HttpFakeReply reply;
        QBuffer buffer(&reply.body);
        buffer.open(QIODevice::WriteOnly);
        other.save(&buffer, "PNG");
        reply.contentType = "image/png";
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/kept.jpg"), reply);
        SnapImageViewer viewer(nullptr, url(QStringLiteral("/p/kept.jpg")));
        viewer.setKeptPicture(kept);
        bool ran = false;
        QTimer::singleShot(0, &viewer, [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 60000);
            QCOMPARE(viewer.isFailed(), !shown);
            const QImage picture = viewer.centerLabel()->pixmap(Qt::ReturnByValue).toImage();
            if (shown) {
                QCOMPARE(picture.size(), QSize(64, 48));
                QVERIFY(qAbs(qGreen(picture.pixel(30, 20)) - 160) < 12);
                QVERIFY(qRed(picture.pixel(30, 20)) < 100);
            } else {
                QCOMPARE(picture, QImage(QStringLiteral(":/icon/images/large_download_failed.png"))
                                      .convertToFormat(picture.format()));
            }
            ran = true;
            viewer.close();
        });
        viewer.showImage(url(QStringLiteral("/p/kept.jpg")), QStringLiteral("kept.jpg"), 64, 48);
        QVERIFY(ran);
        // Holds for both rows: even when the kept bytes cannot be shown, the viewer does not turn
        // to the server.
        QCOMPARE(m_pictures->requestCount(), 0);
        QFile saved(pictureFolder() + QStringLiteral("kept.jpg"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the bytes are saved as they came and not encoded again,
        // including those that could not be decoded.
        QCOMPARE(saved.readAll(), kept);
    }

    // A picture larger than the viewer shows comes from the picture program
    // within its bound, its proportions kept.
    void aLargePictureComesScaled()
    {
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/large.jpg"), picture(QSize(6000, 3000)));
        view(url(QStringLiteral("/p/large.jpg")), QStringLiteral("large.jpg"), 0, 0, [](SnapImageViewer &viewer) {
            QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 60000);
            QVERIFY(!viewer.isFailed());
            // 4073 x 2036 px from the program, fitted to the screen.
            QCOMPARE(viewer.centerLabel()->width(), 1906);
            // 4073 x 2036 is not quite two to one: 1906 * 2036 / 4073 is about 952.8, which is 952
            // or 953 depending on the rounding.
            QVERIFY2(qAbs(viewer.centerLabel()->height() - 953) <= 1,
                     qPrintable(QString::number(viewer.centerLabel()->height())));
            const QImage shown = viewer.centerLabel()->pixmap(Qt::ReturnByValue).toImage();
            QCOMPARE(shown.size(), viewer.centerLabel()->size());
            QVERIFY(qAbs(qGreen(shown.pixel(900, 400)) - 160) < 12);
        });
    }

    // A picture larger than any class needs, in bytes as it downloads or in
    // pixels before it is decoded, is refused: the failure picture with the
    // hint, no save button, one log line; nothing is decoded.
    void tooLargePicturesAreRefusedWithAHint_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logged");
        QTest::newRow("32 MiB and a byte") << "/p/heavy.jpg"
                                           << "DownloadManager:Download refused";
        QTest::newRow("16000 x 16000 px") << "/p/wide.png"
                                          << "SnapImageViewer::refreshPicture:refused a picture of 16000 x 16000 px";
    }

    void tooLargePicturesAreRefusedWithAHint()
    {
        QFETCH(QString, path);
        QFETCH(QString, logged);
        // One byte over the limit, the smallest body that must be refused.
        HttpFakeReply heavy = HttpFakeReply::streamed(DownloadManager::DefaultMaximumSize + 1);
        heavy.contentType = "image/jpeg";
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/heavy.jpg"), heavy);
        HttpFakeReply wide;
        wide.body = hugePng(16000, 16000);
        // Keeps the two rows apart: this body is far below the byte limit, so only its pixel count
        // can get it refused.
        QVERIFY(wide.body.size() < 100 * 1024);
        {
            // A picture of that size by its header, which is all the viewer reads.
            QBuffer bytes(&wide.body);
            QCOMPARE(QImageReader(&bytes).size(), QSize(16000, 16000));
        }
        wide.contentType = "image/png";
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/wide.png"), wide);
        // Drops the leading "/p/", so "/p/wide.png" is stored as "wide.png".
        const QString name = path.mid(3);
        LogCapture log;
        // Refusal must not depend on the announced size. The second pass also meets the PNG the
        // first one left in the folder and has to refuse it again.
        for (const QSize &announced : {QSize(800, 600), QSize(0, 0)}) {
            view(url(path), name, announced.width(), announced.height(), [&](SnapImageViewer &viewer) {
                QTRY_VERIFY_WITH_TIMEOUT(!viewer.isDownloading(), 20000);
                QVERIFY(viewer.isFailed());
                QVERIFY(viewer.isTooLarge());
                const QImage shown = viewer.centerLabel()->pixmap(Qt::ReturnByValue).toImage();
                QCOMPARE(
                    shown,
                    QImage(QStringLiteral(":/icon/images/large_download_failed.png")).convertToFormat(shown.format()));
                QVERIFY(!viewer.downloadButton()->isVisible());
                QVERIFY(viewer.hintLabel()->isVisible());
                QCOMPARE(viewer.hintLabel()->text(), QStringLiteral("This picture is too large to show."));
                // The hint's white text is on the screen, in the viewer's lower part.
                const QRect hint(viewer.hintLabel()->mapToGlobal(QPoint(0, 0)), viewer.hintLabel()->size());
                QVERIFY(hint.top() > viewer.geometry().center().y());
                // Reads the screen and not the widget, so a hint that is visible to Qt but covered
                // or never painted would be noticed.
                const auto whiteInHint = [&] {
                    const QImage grabbed =
                        viewer.screen()->grabWindow(0, hint.x(), hint.y(), hint.width(), hint.height()).toImage();
                    int white = 0;
                    for (int y = 0; y < grabbed.height(); ++y) {
                        for (int x = 0; x < grabbed.width(); ++x) {
                            white += qGray(grabbed.pixel(x, y)) > 200 ? 1 : 0;
                        }
                    }
                    return white;
                };
                // Painting reaches the screen some time after the label counts as visible, so the
                // grab is repeated.
                QTRY_VERIFY_WITH_TIMEOUT(whiteInHint() > 50, 20000);
            });
        }
        // One line for each of the two announced sizes.
        QCOMPARE(log.countContaining(logged), 2);
        // The refused body left no file; the refused picture is never shown.
        QCOMPARE(QFile::exists(pictureFolder() + name), path.endsWith(QLatin1String(".png")));
    }

    // The chat page's name is a member's text: one that is not a plain file
    // name is refused, nothing is fetched or written.
    void namesThatLeaveTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../x.jpg";
        QTest::newRow("absolute") << "ABSOLUTE";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("nested") << "a/b.jpg";
        QTest::newRow("backslash") << "..\\x.jpg";
        QTest::newRow("empty") << "";
    }

    void namesThatLeaveTheFolderAreRefused()
    {
        QFETCH(QString, name);
        QTemporaryDir elsewhere;
        // The absolute path lies in a temporary folder that is known only at run time, so the data
        // row cannot hold it.
        if (name == QLatin1String("ABSOLUTE")) {
            name = elsewhere.filePath(QStringLiteral("x.jpg"));
        }
        // The address does lead to a good picture, so a viewer that went on to fetch it would show
        // up in the request count.
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/p/x.jpg"), picture(QSize(20, 20)));
        // Checked without waiting: the refusal is already settled when the modal loop starts.
        view(url(QStringLiteral("/p/x.jpg")), name, 20, 20, [](SnapImageViewer &viewer) {
            QVERIFY(viewer.isFailed());
            QVERIFY(!viewer.isDownloading());
            QVERIFY(!viewer.downloadButton()->isVisible());
        });
        QCOMPARE(m_pictures->requestCount(), 0);
        // Each place a file could have landed is looked at: the absolute path, the folder's parent
        // and the folder itself.
        QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("x.jpg"))));
        QVERIFY(!QFile::exists(pictureFolder() + QStringLiteral("../x.jpg")));
        QCOMPARE(QDir(pictureFolder()).entryList(QDir::Files), QStringList());
    }

    void savingCopiesToTheDesktop_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("no desktop folder") << false;
    }

    void savingCopiesToTheDesktop()
    {
        QFETCH(bool, desktop);
        const QString desktopPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Removed in both rows, so that a snapshot from an earlier row is not counted and the
        // second row really has no desktop folder.
        QDir(desktopPath).removeRecursively();
        if (desktop) {
            QVERIFY(QDir().mkpath(desktopPath));
        }
        const QByteArray bytes = jpeg(QSize(30, 20));
        QFile local(pictureFolder() + QStringLiteral("keep.jpg"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(bytes);
        // Closing flushes the bytes to the disk before the viewer reads the file.
        local.close();
        // Made before the viewer opens, because the message about saving is read from its list of
        // texts.
        DialogAnswerer answerer;
        SnapImageViewer viewer(nullptr, url(QStringLiteral("/keep.jpg")));
        QTimer::singleShot(0, &viewer, [&] { viewer.downloadButton()->click(); });
        viewer.showImage(url(QStringLiteral("/keep.jpg")), QStringLiteral("keep.jpg"), 30, 20);
        // The message may still be on its way when showImage() returns.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, 20000);
        const QStringList saved = QDir(desktopPath).entryList({QStringLiteral("snapshot_*.jpg")});
        if (!desktop) {
            QCOMPARE(answerer.texts.first(),
                     UiResourceManager::instance()->getString(QStringLiteral("snapsavedfailed")));
            QVERIFY(saved.isEmpty());
            return;
        }
        QCOMPARE(saved.size(), 1);
        // Stricter than the wildcard used to find the file: the name must have exactly fourteen
        // digits and nothing else between prefix and suffix.
        QVERIFY(QRegularExpression(QStringLiteral("^snapshot_\\d{14}\\.jpg$")).match(saved.first()).hasMatch());
        const QString target = desktopPath + QLatin1Char('/') + saved.first();
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The saved file is a plain copy of the local one; a picture encoded again would differ in
        // its bytes.
        QCOMPARE(copy.readAll(), bytes);
        QCOMPARE(answerer.texts.first(),
                 UiResourceManager::instance()->getString(QStringLiteral("snapsavedsucess")).arg(target));
    }

    // Sharing sends the remote address, not the path of the local file, and also ends the modal
    // loop: nothing else here closes the viewer, yet showImage() returns and the window is hidden.
    void sharingPutsTheAddressOnTheWhiteboard()
    {
        QVERIFY(QImage(QSize(10, 10), QImage::Format_RGB32).save(pictureFolder() + QStringLiteral("share.jpg")));
        // Has to listen before the viewer opens, since the signal is sent while showImage() is
        // still running.
        QSignalSpy inserted(NotificationCenter::instance(), &NotificationCenter::signal_scribbleInsertRemoteImage);
        SnapImageViewer viewer(nullptr, url(QStringLiteral("/share.jpg")));
        QTimer::singleShot(0, &viewer, [&] { viewer.selectshare(); });
        viewer.showImage(url(QStringLiteral("/share.jpg")), QStringLiteral("share.jpg"), 10, 10);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().first().toString(), url(QStringLiteral("/share.jpg")));
        QVERIFY(!viewer.isVisible());
    }
};

// The class is declared in a .cpp file, so its moc code must be included below it for the slots to
// be found and the program to link.
QTEST_MAIN(TestSnapImageViewer)
#include "tst_snapimageviewer.moc"
