// The blackboard cache of a written 1280 x 720 picture page through the
// teacher's board (saveBlackBoardToCache: the slide grabbed, the strokes
// captured and painted over it, the PNG written and the page added to the
// index) beside the floor of the same grab, stroke capture, composition, PNG
// write and index write done directly.
#include "benchmain.h"
#include "rtcservicescope.h"
#include "scribbleclient.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// With starts 30 pixels apart from x = 20, the last stroke begins at x = 890 and ends at x = 1090,
// y = 620, so all of them fit a 1280 x 720 page.
constexpr int Strokes = 30;

// A teacher's board in an ongoing class showing a 1280 x 720 picture with
// strokes drawn over it.
class WrittenPicture
{
public:
    // Every failed step returns early and leaves m_ready false, so a caller must check isReady()
    // before using board() or scribble(), which may still be null.
    WrittenPicture()
    {
        m_client = std::make_unique<ScribbleClient>(QStringLiteral("teacher"), 2, QStringLiteral("1vs1"));
        if (!m_client->isReady()) {
            return;
        }
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        ClientContext::instance()->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1920, 1080);
        m_page->setup();
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        if (!m_board) {
            return;
        }
        m_page->show();
        // The joined signal is raised by hand. The wait then runs the event loop for up to 10 s
        // until the board has its document manager, and the room is entered only once that exists.
        emit DefaultImSession::instance()->signal_joined(ClientContext::instance()->currentClass()->lessonId());
        if (!QTest::qWaitFor([this] { return m_board->docManager() != nullptr; }, 10000)
            || !ScribbleClient::enter(*m_board->scribbleRoom(), QStringLiteral("7001"), 1)) {
            return;
        }
        m_board->whiteBoardPanel()->setScribbleRoom(m_board->scribbleRoom());
        m_board->scribbleRoom()->setDrawEnabled(true);
        m_board->scribbleRoom()->setDrawMode(2);
        m_board->setSlideSize(1280, 720);
        QImage picture(1280, 720, QImage::Format_RGB32);
        picture.fill(qRgb(0, 120, 200));
        const QString path = m_dir.filePath(QStringLiteral("page.png"));
        if (!picture.save(path)) {
            return;
        }
        m_board->openDoc(path);
        // A current item alone is not enough: its path must be the picture's, and the active slide
        // adapter must belong to the same document, or the strokes could go to another page.
        if (!QTest::qWaitFor(
                [&] {
                    DocItem *item = m_board->currentDocItem();
                    return item && item->filePath() == path && m_board->activeSlideAdapter()
                           && m_board->activeSlideAdapter()->docId() == item->docId();
                },
                10000)) {
            return;
        }
        const QString docId = m_board->currentDocItem()->docId();
        if (m_board->whiteBoardPanel()->currentDocId() != docId) {
            m_board->whiteBoardPanel()->setCurrentDoc(docId, 0);
        }
        m_scribble = m_board->scribbleRoom()->contextByDocId(docId);
        QWidget *canvas = m_scribble && m_scribble->hostFrame()
                              ? m_scribble->hostFrame()->findChild<QWidget *>(QStringLiteral("scribbleCanvas"))
                              : nullptr;
        if (!canvas) {
            return;
        }
        // Each stroke is a press, one move and a release: the first runs from (20, 20) through
        // (120, 320) to (220, 620).
        for (int i = 0; i < Strokes; ++i) {
            const QPoint from(20 + i * 30, 20);
            QTest::mousePress(canvas, Qt::LeftButton, {}, from);
            QTest::mouseMove(canvas, from + QPoint(100, 300));
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(200, 600));
        }
        // Sending mouse events does not prove that they drew, so the context itself is asked
        // whether it holds strokes.
        m_ready = m_scribble->haveStoke();
    }

    // The members' own destruction would not reset the document manager, which has to happen after
    // the page is gone and while the rtc service and the client still exist.
    ~WrittenPicture()
    {
        m_page.reset();
        MutiDocManager::instance()->reset();
        m_rtc.reset();
        m_client.reset();
    }

    bool isReady() const { return m_ready; }
    TeacherClassBoard *board() const { return m_board; }
    ScribbleContext *scribble() const { return m_scribble; }
    QString folder() const { return m_dir.path(); }

private:
    // Declared first and so destroyed last: the folder with the picture outlives the page that
    // opened it.
    QTemporaryDir m_dir;
    std::unique_ptr<ScribbleClient> m_client;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<TeacherClassBoard> m_board;
    // Not owned; it comes from the board's scribble room and is used only while the page lives.
    ScribbleContext *m_scribble = nullptr;
    bool m_ready = false;
};

void cacheThroughTheBoard(benchmark::State &state)
{
    WrittenPicture page;
    if (!page.isReady()) {
        state.SkipWithError("the written picture did not come up");
        return;
    }
    for (auto _ : state) {
        page.board()->saveBlackBoardToCache();
    }
    // Every iteration saves the same page, so the index must hold just page 0 however many times
    // the loop ran.
    if (page.board()->blackboardCachedPages() != QList<int>{0}) {
        state.SkipWithError("the page did not reach the index");
    }
    state.SetItemsProcessed(state.iterations());
}

void cacheFloor(benchmark::State &state)
{
    WrittenPicture page;
    if (!page.isReady()) {
        state.SkipWithError("the written picture did not come up");
        return;
    }
    QWidget *slide = page.board()->sliderFrameWidget();
    // Both files go into the fixture's temporary folder, beside page.png, and are overwritten on
    // each iteration.
    const QString image = page.folder() + QStringLiteral("/0.png");
    const QString index = page.folder() + QStringLiteral("/data.txt");
    for (auto _ : state) {
        QPixmap strokes;
        page.scribble()->capture(&strokes);
        QImage picture = slide->grab(slide->rect()).toImage();
        {
            // The inner scope ends the painter before the image is saved.
            QPainter painter(&picture);
            painter.drawPixmap(0, 0, strokes);
        }
        picture.save(image);
        QSaveFile file(index);
        file.open(QIODevice::WriteOnly);
        {
            QDataStream out(&file);
            out << QList<int>{0};
        }
        // QSaveFile writes to a temporary file, and only commit() puts it in place of the previous
        // index.
        file.commit();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Real time is used because waiting on file writes would not show in the CPU time.
BENCHMARK(cacheThroughTheBoard)->Name("BlackboardCache/1280x720")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cacheFloor)->Name("BlackboardCache/1280x720/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
