// The whiteboard's painting: 1000 strokes of 50 points each, held by the
// scribble engine's area of one document and shown through the whiteboard
// panel over a 1280x720 slide area (the panel's translucent layers, the
// context's host frame and the engine's canvas, as the class board sets
// them), repainted whole; beside the floor of the same strokes painted with
// the same QPainter calls into a plain widget of that size.
//
// Needs an X display for the figures that matter: run with
// QT_QPA_PLATFORM=xcb (scripts/bench provides an Xvfb screen when there is
// none).
#include "benchmain.h"
#include "clientcontextscope.h"
#include "scribble/scribbleserver.h"

#include "model/clientcontext.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "platform/scribble/scribbleprotocol.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

constexpr int Strokes = 1000;
constexpr int Points = 50;
constexpr QSize Area(1280, 720);

struct Stroke
{
    QRgb color;
    int width;
    QVector<QPointF> points;
};

// The same strokes every run: random walks across the slide.
const std::vector<Stroke> &strokes()
{
    static const std::vector<Stroke> all = [] {
        QRandomGenerator random(20240301);
        const QRgb colors[] = {0xffd20000, 0xff00afe9, 0xffffc600, 0xff00d122, 0xff000000};
        std::vector<Stroke> made;
        for (int i = 0; i < Strokes; ++i) {
            Stroke stroke{colors[i % 5], 3 * (1 + i % 4), {}};
            QPointF at(random.bounded(Area.width()), random.bounded(Area.height()));
            for (int p = 0; p < Points; ++p) {
                stroke.points.append(at);
                at += QPointF(random.bounded(21) - 10, random.bounded(21) - 10);
            }
            made.push_back(stroke);
        }
        return made;
    }();
    return all;
}

// The engine's stroke stream of the page.
QByteArray strokeStream()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(ScribbleProtocol::kStrokeStreamMagic) << quint32(ScribbleProtocol::kStrokeStreamVersion)
        << quint32(strokes().size());
    int id = 0;
    for (const Stroke &stroke : strokes()) {
        out << QString::number(++id) << qint64(7001) << qint32(2) << quint32(stroke.color) << qint32(stroke.width)
            << stroke.points << QString() << qint32(24) << QString();
    }
    return bytes;
}

void paintStrokes(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Stroke &stroke : strokes()) {
        painter.setPen(QPen(QColor::fromRgba(stroke.color), stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(stroke.points.constData(), stroke.points.size());
    }
}

// The floor: a plain widget painting the strokes itself over the slide's white.
class PlainCanvas : public QWidget
{
public:
    PlainCanvas()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(Area);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        paintStrokes(painter);
    }
};

// A teacher's whiteboard over a white slide, its room entered on a scribble
// server of this process, the page's strokes loaded into the document's area.
class Whiteboard
{
public:
    Whiteboard()
    {
        ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
        if (!m_server.start())
            return;
        const QJsonObject config{{QStringLiteral("newScribble"), QStringLiteral("true")},
                                 {QStringLiteral("newScribbleServerUrl"), m_server.url()}};
        m_context = std::make_unique<ClientContextScope>(QJsonDocument(config).toJson());
        ClientContext::instance()->setCurrentUser(
            QStringLiteral("{\"id\":\"7001\",\"name\":\"Wu\",\"type\":\"teacher\",\"token\":\"t\"}"));
        ClientContext::instance()->setCurrentClass(
            QStringLiteral("{\"id\":\"L9\",\"category\":\"0\",\"status\":2,\"institutionId\":12}"));
        m_board.setStyleSheet(QStringLiteral("background: white;"));
        m_board.setFixedSize(Area);
        m_panel = new WhiteBoardPanel(&m_board);
        m_panel->resize(Area.width(), Area.height(), QRect(QPoint(0, 0), Area));
        if (!m_room.initialize())
            return;
        m_panel->setScribbleRoom(&m_room);
        QEventLoop loop;
        QObject::connect(&m_room, &ScribbleRoom::EnterRoomResult, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        m_room.EnterRoom(1, QStringLiteral("L9"), QStringLiteral("7001"), 1);
        loop.exec();
        m_panel->showPanel();
        m_panel->setCurrentDoc(QStringLiteral("wb-1"), 0);
        m_panel->setScribbleMode(true);
        ScribbleContext *context = m_room.contextByDocId(QStringLiteral("wb-1"));
        if (!context)
            return;
        QByteArray bytes = strokeStream();
        QDataStream in(&bytes, QIODevice::ReadOnly);
        m_ready = context->area()->LoadStrokes(&in, 0, false);
        m_board.show();
    }
    ~Whiteboard()
    {
        m_room.uninitialize();
        ClientContext::instance()->clearCurrentClass();
    }

    bool isReady() const { return m_ready; }
    QWidget &board() { return m_board; }

private:
    ScribbleServer m_server;
    std::unique_ptr<ClientContextScope> m_context;
    QWidget m_board;
    WhiteBoardPanel *m_panel = nullptr;
    ScribbleRoom m_room;
    bool m_ready = false;
};

void repaintWhole(benchmark::State &state, QWidget &widget)
{
    widget.show();
    QCoreApplication::processEvents();
    for (auto _ : state)
        widget.repaint();
    state.counters["strokes"] = Strokes;
}

void whiteboardRepaint(benchmark::State &state)
{
    Whiteboard whiteboard;
    if (!whiteboard.isReady()) {
        state.SkipWithError("the whiteboard did not come up");
        return;
    }
    repaintWhole(state, whiteboard.board());
}

void whiteboardRepaintFloor(benchmark::State &state)
{
    PlainCanvas canvas;
    repaintWhole(state, canvas);
}

} // namespace

BENCHMARK(whiteboardRepaint)->Name("Whiteboard/1000x50")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(whiteboardRepaintFloor)->Name("Whiteboard/1000x50/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
