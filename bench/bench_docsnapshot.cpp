// A document's thumbnail: DocContainer::updateSnapshot of a 1280x720 picture
// with a painted whiteboard panel over it, beside its floor in the same run:
// the same two widget grabs, the strokes painted over the page, the smooth
// scaling to 160 x 90, the pixmap streamed into bytes and one raw SQLite
// update-or-insert of those bytes in its own commit.
#include "benchmain.h"
#include "tempappdir.h"

#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/slideadapter.h"
#include "store/serializationcenter.h"

#include <QDataStream>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

// Both sides use these ids, set on the center in one and bound straight into the row in the other.
const QString Inst = QStringLiteral("1001");
const QString Cls = QStringLiteral("c1");

// A whiteboard panel with a few hundred strokes on a transparent ground.
class StrokePanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Stroke ends are computed from i without any randomness, so each grab paints the same
    // picture. For i = 40 the line runs from (325, 20) to (85, 460); x starts at 45, which keeps
    // the panel's left strip free of end points.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::blue, 3));
        for (int i = 0; i < 300; ++i) {
            painter.drawLine(45 + (i * 37) % 1200, (i * 53) % 700, 45 + (i * 61) % 1200, (i * 29) % 700);
        }
    }
};

// The board's content area showing a picture document, the panel over it.
struct Board
{
    TempAppDir app;
    QTemporaryDir files;
    QWidget window;
    // Both raw pointers belong to window as their Qt parent, so window has to be declared before
    // them.
    QWidget *content = new QWidget(&window);
    StrokePanel *panel = new StrokePanel(&window);
    // Declared after window, so it is destroyed first, while content and panel still exist.
    std::unique_ptr<DocContainer> container;
    QString path;

    // Returns false when the page cannot be saved or opened; the caller then skips its benchmark.
    bool setUp()
    {
        QImage page(1280, 720, QImage::Format_RGB32);
        QPainter painter(&page);
        painter.fillRect(page.rect(), QLinearGradient(0, 0, 1280, 720));
        painter.fillRect(QRect(100, 100, 600, 300), Qt::darkGreen);
        painter.end();
        path = files.filePath(QStringLiteral("page.png"));
        if (!page.save(path)) {
            return false;
        }
        window.resize(1280 + 45, 720);
        content->setGeometry(0, 0, 1280, 720);
        // The panel is 45 px wider than the content, so a grab of it needs its left 45 px cut off
        // to match the page's 1280.
        panel->setGeometry(0, 0, 1280 + 45, 720);
        container = std::make_unique<DocContainer>(QStringLiteral("pic"), content, nullptr, nullptr, path, 3);
        // The callback keeps this Board's address, so the Board must stay where it is for as long
        // as the container may call it.
        container->setWhiteboardPanel(panel, [this] { return panel->rect(); });
        if (!container->docItem()->open()) {
            return false;
        }
        container->attachToContainer();
        window.show();
        // Applies the layout now instead of in a later event loop pass, so the fit below works
        // with final sizes.
        content->layout()->activate();
        container->docItem()->adapter()->fitToContainer(0);
        return true;
    }
};

void snapshot(benchmark::State &state)
{
    Board board;
    serializationCenter *center = serializationCenter::instance();
    // The center is initialized first; if that fails, the board is never set up.
    if (!center->initialize() || !board.setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    center->setEnabled(true);
    center->setInstitutionId(Inst);
    center->setClassId(Cls);
    for (auto _ : state) {
        board.container->updateSnapshot();
    }
    board.container->detachToContainer();
}

void floor(benchmark::State &state)
{
    Board board;
    if (!board.setUp()) {
        state.SkipWithError("set-up failed");
        return;
    }
    const QString connection = QStringLiteral("floor");
    {
        // The inner scope destroys the queries and this handle before removeDatabase, which needs
        // the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(board.files.filePath(QStringLiteral("floor.data")));
        if (!db.open()) {
            state.SkipWithError("database did not open");
            return;
        }
        QSqlQuery create(db);
        create.exec(QStringLiteral("CREATE TABLE t_scribble_doc_1_1 (c_institution_id TEXT NOT NULL, "
                                   "c_class_id TEXT NOT NULL, c_doc_url TEXT NOT NULL, c_doc_name TEXT NOT NULL, "
                                   "c_page_id_last TEXT, c_doc_snapshot BLOB, PRIMARY KEY (c_institution_id ASC, "
                                   "c_class_id ASC, c_doc_url ASC, c_doc_name ASC));"));
        QSqlQuery write(db);
        write.prepare(QStringLiteral("INSERT INTO t_scribble_doc_1_1 (c_institution_id,c_class_id,c_doc_url,"
                                     "c_doc_name,c_doc_snapshot) VALUES (?, ?, ?, ?, ?) "
                                     "ON CONFLICT DO UPDATE SET c_doc_snapshot=excluded.c_doc_snapshot;"));
        // The key is the same in every round: the first one inserts the row, later ones meet the
        // conflict and update it.
        for (auto _ : state) {
            QPixmap picture = board.content->grab(board.content->rect());
            const QPixmap strokes = board.panel->grab(board.panel->rect().adjusted(45, 0, 0, 0));
            {
                QPainter painter(&picture);
                painter.drawPixmap(0, 0, strokes);
            }
            // An eighth of each side (1280 / 8 = 160, 720 / 8 = 90), so ignoring the aspect ratio
            // distorts nothing.
            const QPixmap thumb = picture.scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QByteArray bytes;
            {
                QDataStream stream(&bytes, QIODevice::WriteOnly);
                stream << thumb;
            }
            // Values bind by position, so their order must follow the column list; after exec the
            // next round starts again at the first placeholder.
            write.addBindValue(Inst);
            write.addBindValue(Cls);
            write.addBindValue(board.path);
            write.addBindValue(QStringLiteral("page.png"));
            write.addBindValue(bytes);
            // No transaction is open, so SQLite commits each execution by itself.
            write.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    board.container->detachToContainer();
}

} // namespace

BENCHMARK(snapshot)->Name("DocSnapshot/picture1280x720")->Unit(benchmark::kMillisecond);
BENCHMARK(floor)->Name("DocSnapshot/picture1280x720/floor")->Unit(benchmark::kMillisecond);
