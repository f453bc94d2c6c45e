// Snapshots from a real screen (Xvfb) with the real pointer: a window of
// ours with a known pattern is selected with xdotool on the snapshot window's
// mask, then sent to the chat (the business server's "/file/upload"), sent
// while offline, or saved on the desktop; the stored pictures carry the
// pattern's pixels.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"
#include "privatehome.h"

#include "foundation/fileutils.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "tools/snapshot/snapmaskframe.h"
#include "preview/snappopupview.h"
#include "tools/snapshot/takesnapshootview.h"
#include "widgets/uiresourcemanager.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The id and token come back in the checks: "t9" starts the stored picture's name and is the
// upload's user_id, and "tok9" is its third_token. The class id below, "C77", is the lesson_id.
const char *const UserJson = R"({"type":"teacher","id":"t9","name":"T","token":"tok9"})";
const char *const ClassJson = R"({"id":"C77","category":"1vs1","status":2,"institutionId":5})";
// Where the pattern window sits on the screen, and the part the test selects.
const QRect PatternGeometry(300, 200, 400, 300);
// Relative to the pattern this runs from (50, 30) to (289, 209). The quarters meet at (200, 150),
// so the crop holds parts of all four and of the bar, and a shifted crop shows wrong colours.
const QRect Selection(350, 230, 240, 180);

// Four coloured quarters and a white bar: a crop shows where it was cut.
class PatternWindow : public QWidget
{
public:
    // Staying on top keeps the fixture's main window from covering the pattern when the screen is
    // grabbed.
    PatternWindow() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor(220, 30, 30));
        painter.fillRect(w, 0, w, h, QColor(30, 200, 40));
        painter.fillRect(0, h, w, h, QColor(30, 60, 220));
        painter.fillRect(w, h, w, h, QColor(230, 210, 20));
        // Painted last, over the seam of the upper and lower quarters: rows 140 to 159 in a window
        // 300 high.
        painter.fillRect(0, h - 10, width(), 20, Qt::white);
    }
};

bool xdo(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Takes screen coordinates, and returns once xdotool is done, perhaps before any window has
// handled the move.
bool pointerTo(const QPoint &p)
{
    return xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// The pattern as the screen shows it at a global point.
QColor expectedAt(const QPoint &global)
{
    // Must mirror paintEvent(), so the bar is tested before the quarters it covers. Global (350,
    // 230) is (50, 30) in the pattern, red; (500, 350) is (200, 150), white. Points outside the
    // pattern are not detected.
    const QPoint p = global - PatternGeometry.topLeft();
    const int w = PatternGeometry.width() / 2;
    const int h = PatternGeometry.height() / 2;
    if (p.y() >= h - 10 && p.y() < h + 10) {
        return Qt::white;
    }
    if (p.y() < h) {
        return p.x() < w ? QColor(220, 30, 30) : QColor(30, 200, 40);
    }
    return p.x() < w ? QColor(30, 60, 220) : QColor(230, 210, 20);
}

// Every 7th pixel of the picture matches the pattern under the selection,
// within the tolerance, away from the colour borders where JPEG blurs.
bool showsThePattern(const QImage &picture, int tolerance)
{
    // Comes first because the loops walk the picture by its own size. An image that could not be
    // loaded is 0 x 0 and fails here instead of passing with nothing compared.
    if (picture.size() != Selection.size()) {
        qWarning() << "size" << picture.size();
        return false;
    }
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7) {
            const QPoint global = Selection.topLeft() + QPoint(x, y);
            // A point is skipped when the colour 4 pixels away in one of the four directions
            // differs. At x = 147 the pattern column is 197, and 201 is already across the seam,
            // so it is skipped; x = 154 is column 204, and 200 is still on the same side, so the
            // seam does not exclude it.
            bool nearBorder = false;
            for (const QPoint &d : {QPoint(-4, 0), QPoint(4, 0), QPoint(0, -4), QPoint(0, 4)}) {
                nearBorder = nearBorder || expectedAt(global + d) != expectedAt(global);
            }
            if (nearBorder) {
                continue;
            }
            const QColor want = expectedAt(global);
            const QColor got = picture.pixelColor(x, y);
            // The tolerance holds for each colour channel separately.
            if (qAbs(want.red() - got.red()) > tolerance || qAbs(want.green() - got.green()) > tolerance ||
                qAbs(want.blue() - got.blue()) > tolerance) {
                qWarning() << "at" << x << y << "want" << want << "got" << got;
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestSnapshotSharing : public QObject
{
    Q_OBJECT

    PrivateHome m_home;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<MainWindowFixture> m_windows;
    std::unique_ptr<PatternWindow> m_pattern;
    std::unique_ptr<TakeSnapshootView> m_view;

    ClientContext *context() const { return ClientContext::instance(); }

    // The server records other requests too, so they are filtered by path. The list is built anew
    // on each call, which lets the tests poll it.
    QList<HttpFakeRequest> chatUploads()
    {
        QList<HttpFakeRequest> found;
        for (const HttpFakeRequest &request : m_scope->configServer().requests()) {
            if (request.path == QLatin1String("/file/upload")) {
                found.append(request);
            }
        }
        return found;
    }

    // Freezes the screen, drags the selection with the real pointer and
    // presses one of the mask's buttons with it.
    void selectAndPress(QToolButton *(SnapMaskFrame::*button)() const)
    {
        m_view->takeSnapImage();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        SnapMaskFrame *mask = m_view->mask();
        QVERIFY(pointerTo(Selection.topLeft()));
        // The hint at its offset shows that the mask already follows the pointer, so the press
        // that comes next falls on a settled start point.
        QTRY_COMPARE(mask->cursorPopup()->pos(), Selection.topLeft() + QPoint(7, 7));
        QVERIFY(xdo({QStringLiteral("mousedown"), QStringLiteral("1")}));
        QVERIFY(pointerTo(Selection.center()));
        // The end is the top left plus the size, (590, 410), one past the last selected pixel.
        // QRect::bottomRight() would give (589, 409) and a selection one pixel short.
        QVERIFY(pointerTo(Selection.topLeft() + QPoint(Selection.width(), Selection.height())));
        QVERIFY(xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
        // The buttons appear once the release was handled, so from here on the selection and the
        // buttons' positions can be read.
        QTRY_VERIFY(mask->buttonFrame()->isVisible());
        // Taking one pixel off the end turns (590, 410) into the inclusive corner (589, 409) that
        // QRect expects.
        QCOMPARE(QRect(mask->selectionStart(), mask->selectionEnd() - QPoint(1, 1)), Selection);
        QToolButton *target = (mask->*button)();
        const QPoint centre = target->mapToGlobal(target->rect().center());
        QVERIFY(pointerTo(centre));
        QTRY_COMPARE(QCursor::pos(), centre);
        QVERIFY(xdo({QStringLiteral("click"), QStringLiteral("1")}));
        // The view is hidden, but storing, uploading or a dialog may still be to come, so the
        // callers poll for those results.
        QTRY_VERIFY(!m_view->isVisible());
    }

    QStringList storedPictures() const
    {
        QString folder;
        ensurePictureDir(folder);
        return QDir(folder).entryList({QStringLiteral("*.jpg")});
    }

private slots:
    void initTestCase()
    {
        // The desktop the test removes and makes is a folder of its own.
        QVERIFY(m_home.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        // The reply is set before any test can send a picture, and it stays for all of them.
        m_scope->configServer().setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"),
                                         HttpFakeReply::json("{\"status\":1,\"data\":{\"oss\":\"http://x/p.jpg\"}}"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void init()
    {
        // The class is dropped and set again so that each test starts from the same context. The
        // channel is put online here because the offline test turns it off.
        context()->clearCurrentClass();
        context()->setCurrentUser(QString::fromUtf8(UserJson));
        context()->setCurrentClass(QString::fromUtf8(ClassJson));
        QVERIFY(context()->currentClass());
        context()->runtimeInfo()->setChannelOnline(true);
        // Cleared after the context was set up, so the tests count uploads from zero.
        m_scope->configServer().clearRequests();
        QString folder;
        QVERIFY(ensurePictureDir(folder));
        // Pictures of an earlier test would break the checks for exactly one stored file. The call
        // above supplies the folder's path.
        QDir(folder).removeRecursively();
        m_pattern = std::make_unique<PatternWindow>();
        m_pattern->setGeometry(PatternGeometry);
        m_pattern->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pattern.get()));
        QTRY_COMPARE(m_pattern->mapToGlobal(QPoint(0, 0)), PatternGeometry.topLeft());
        // The pattern is on the screen before anything grabs it.
        const QPoint probe = PatternGeometry.topLeft() + QPoint(40, 40);
        // An exposed window may not be painted yet. This polls one screen pixel, (340, 240), in
        // the red quarter, until the pattern is really there.
        QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage().pixelColor(0, 0),
                     QColor(220, 30, 30));
        m_view = std::make_unique<TakeSnapshootView>();
    }

    void cleanup()
    {
        // Releases a button that a failed drag left held, since the X server would keep it down
        // for the next test.
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        m_view.reset();
        m_pattern.reset();
    }

    // The main window goes while the context scope still exists. The scope and the private home
    // are left to the destructor, which takes members in reverse order, so the home goes last.
    void cleanupTestCase() { m_windows.reset(); }

    void sendingStoresAndUploadsTheCrop()
    {
        // Taken before the selection, so the number in the picture's name, read as milliseconds
        // since the epoch, cannot be smaller.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        selectAndPress(&SnapMaskFrame::sendButton);
        // The arrived upload is the sign that the picture is stored; the folder is read only after
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(chatUploads().size(), 1, 20000);
        const QStringList stored = storedPictures();
        QCOMPARE(stored.size(), 1);
        const QRegularExpressionMatch name = QRegularExpression(QStringLiteral("^t9_(\\d+)\\.jpg$")).match(stored.first());
        QVERIFY2(name.hasMatch(), qPrintable(stored.first()));
        QVERIFY(name.captured(1).toLongLong() >= before);
        QString folder;
        ensurePictureDir(folder);
        // The name is appended directly, so the folder's path has to end with a separator. The
        // wide tolerance allows for JPEG loss.
        QVERIFY(showsThePattern(QImage(folder + stored.first()), 40));

        const HttpFakeRequest upload = chatUploads().first();
        QCOMPARE(upload.part("provider"), QByteArray("im"));
        QCOMPARE(upload.part("institution_id"), context()->appId().toUtf8());
        QCOMPARE(upload.part("user_id"), QByteArray("t9"));
        QCOMPARE(upload.part("lesson_id"), QByteArray("C77"));
        QCOMPARE(upload.part("lesson_type"), QByteArray("0"));
        QCOMPARE(upload.part("third_token"), QByteArray("tok9"));
        // Stays empty if the upload has no "image" part, and then the file name check below fails.
        HttpFakePart file;
        for (const HttpFakePart &part : upload.parts) {
            if (part.name == "image") {
                file = part;
            }
        }
        QCOMPARE(file.fileName, stored.first().toUtf8());
        QCOMPARE(file.contentType, QByteArray("image/jpeg"));
        // Decodes the bytes that were sent, so a right name with wrong content does not pass.
        QVERIFY(showsThePattern(QImage::fromData(file.content), 40));
    }

    void offlineTheTipShowsAndThePictureStays()
    {
        // Has to follow init(), which puts the channel online, and precede the press on the send
        // button.
        context()->runtimeInfo()->setChannelOnline(false);
        // Created before the press so that it is ready when the tip opens; its list of texts is
        // what the test polls.
        DialogAnswerer answerer;
        selectAndPress(&SnapMaskFrame::sendButton);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, 20000);
        QCOMPARE(answerer.texts.first(), UiResourceManager::instance()->getString(QStringLiteral("snapcannotsend")));
        // Going offline stops the upload, not the storing. Both are checked after the tip, when
        // the sending has been decided.
        QCOMPARE(storedPictures().size(), 1);
        QCOMPARE(chatUploads().size(), 0);
    }

    void savingPutsTheCropOnTheDesktop_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("no desktop folder") << false;
    }

    void savingPutsTheCropOnTheDesktop()
    {
        QFETCH(bool, desktop);
        const QString desktopPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Removed in both rows: one tests the missing folder, and the other needs an empty one so
        // that the single saved file can be counted.
        QDir(desktopPath).removeRecursively();
        if (desktop) {
            QVERIFY(QDir().mkpath(desktopPath));
        }
        DialogAnswerer answerer;
        selectAndPress(&SnapMaskFrame::saveButton);
        // One dialog is expected whether the saving works or fails, so its arrival marks the end
        // of the attempt in both rows.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.texts.size(), 1, 20000);
        QCOMPARE(chatUploads().size(), 0);
        // Without the folder there is no file to look for, so this row ends with the failure text.
        if (!desktop) {
            QCOMPARE(answerer.texts.first(), UiResourceManager::instance()->getString(QStringLiteral("snapsavedfailed")));
            return;
        }
        const QStringList saved = QDir(desktopPath).entryList({QStringLiteral("*.jpg")});
        QCOMPARE(saved.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^snapshot_\\d{14}\\.jpg$")).match(saved.first()).hasMatch(),
                 qPrintable(saved.first()));
        // Joined with a slash because the success text checked below must contain this very path.
        const QString path = desktopPath + QLatin1Char('/') + saved.first();
        // Quality 100: much closer to the screen than the chat's copy.
        QVERIFY(showsThePattern(QImage(path), 8));
        QCOMPARE(answerer.texts.first(),
                 UiResourceManager::instance()->getString(QStringLiteral("snapsavedsucess")).arg(path));
    }
};

QTEST_MAIN(TestSnapshotSharing)
#include "tst_snapshotsharing.moc"
