// Our stand-in of the outside scribble engine. Built three times from this
// source: "libdoodle.so" (SCRIBBLE_NEW_ENGINE: DllInit without a port),
// "libscribble.so", and a build without DllCreateInstance
// (SCRIBBLE_NO_CREATE_INSTANCE) for a library that lacks an entry point.
//
// Rooms talk to the scribble server over the wire of scribbleprotocol.h;
// areas draw the strokes of their document's current page into a canvas
// widget inside the client's host widget and take mouse input while drawing
// is enabled. Every object is reference counted for real and checks at each
// call that it is still alive; unloading the library while objects live
// aborts, so that ownership faults show at once.

#include "platform/scribble/scribbleengine.h"
#include "platform/scribble/scribbleprotocol.h"
#include "platform/scribble/scribbletesthooks.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The client finds these functions by name at run time, so C linkage keeps the names unmangled and
// default visibility keeps them exported even when the rest of the library is hidden. With C
// linkage a changed parameter list still resolves, so both sides must agree on it by hand.
#define SCRIBBLE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Scribble;

namespace {

// The values index g_live and kKindNames and are also the kind argument of
// ScribbleEngine_liveObjects, so a new kind goes in before KindCount and needs a name at the same
// position in the table below.
enum Kind { RoomKind = 0, AreaKind = 1, UploadKind = 2, KindCount = 3 };
const char *const kKindNames[] = {"room", "area", "upload callback"};

// Counts objects from construction to their last release, not to the freeing of their memory: one
// waiting in the graveyard no longer counts as live.
std::atomic<int> g_live[KindCount];

struct InitState
{
    // Goes up with each DllInit and nothing here lowers it. DllCreateInstance refuses to make
    // objects while it is 0.
    int count = 0;
    QString url;
    QString bucket;
    // The port as DllInit received it, 0 in the build without a port argument, kept so that a test
    // can read it back. The port actually dialled is serverPort, worked out in parseServer.
    int port = 0;
    QString host;
    int serverPort = 0;
};

// A function-local static is built on first use, so an exported function can reach the state
// whatever the order in which the library's other statics are set up.
InitState &initState()
{
    static InitState state;
    return state;
}

int g_enterDelayMs = 0;
int g_leaveDelayMs = 0;

// Set as the process ends (exit(), a return from main): the handlers that
// exit() runs, this object's destructor among them, all come before the
// libraries' destructor functions. A dlclose runs the library's destructor
// functions first and its static objects' destructors after them, so the flag
// is still clear when the guard below looks at an unload.
std::atomic<bool> g_processEnding{false};

struct EndingNote
{
    ~EndingNote() { g_processEnding.store(true); }
} g_endingNote;

// Unloading the library while the client still holds its objects leaves the
// client with pointers into unmapped code: fail here, loudly, instead. A
// process that is ending with objects alive (one that exit() ended from
// inside its event loop, as a library does when the display goes) unmaps
// nothing the client still runs: that is reported and the end goes on.
__attribute__((destructor)) void checkUnload()
{
    // Without an application object nothing is checked: a client that has already taken down its
    // QCoreApplication may unload with objects alive.
    if (!QCoreApplication::instance())
        return;
    for (int kind = 0; kind < KindCount; ++kind) {
        const int live = g_live[kind].load();
        if (live <= 0)
            continue;
        if (g_processEnding.load()) {
            std::fprintf(stderr, "scribble engine: the process ends while %d %s object(s) live\n", live,
                         kKindNames[kind]);
            continue;
        }
        std::fprintf(stderr, "scribble engine: library unloaded while %d %s object(s) live\n", live, kKindNames[kind]);
        std::abort();
    }
}

// A live object carries the first mark and a released one the second. The check compares with
// kAlive alone, so memory overwritten with something else fails it as well.
constexpr uint32_t kAlive = 0x5c1bb1e5;
constexpr uint32_t kDead = 0xdeadbeef;

// Null becomes a null QString, so callers can pass an optional argument straight through. Other
// input must end in a zero unit, because no length comes with it.
QString text(const char16_t *value)
{
    return value ? QString::fromUtf16(value) : QString();
}

// The result points into the QString's own buffer and lasts only as long as that string lives
// unchanged. Passing a temporary is fine for the length of one call, but the pointer must not be
// stored.
const char16_t *utf16(const QString &value)
{
    return reinterpret_cast<const char16_t *>(value.utf16());
}

// Every engine object, for the graveyard below.
class EngineObject
{
public:
    virtual ~EngineObject() = default;
};

// Released objects of a build without AddressSanitizer: their storage is kept
// (marked dead) until the library goes, so that a later call through a stale
// pointer meets the liveness check and aborts with a message instead of
// running on reused memory. With AddressSanitizer they are freed at once and
// the sanitizer reports the use.
std::vector<EngineObject *> g_graveyard;

std::vector<EngineObject *> &graveyard()
{
    return g_graveyard;
}

class EngineArea;

// Every created area of the process, for the test hook that plays a smart
// pen or an activation server. An area in the graveyard leaves this list when
// the keeper below deletes it at unload: defined before the keeper, the list
// is made before it and destroyed after it.
QList<EngineArea *> g_createdAreas;

QList<EngineArea *> &createdAreas()
{
    return g_createdAreas;
}

// Deleting a kept object runs its destructor, which goes through retire() a second time. That
// finds its links already null, so nothing is released twice.
struct GraveyardKeeper
{
    ~GraveyardKeeper()
    {
        for (EngineObject *object : graveyard())
            delete object;
        graveyard().clear();
    }
} g_graveyardKeeper;

// Reference counting and the liveness check shared by every engine object.
template<Kind K> class Counted : public EngineObject
{
public:
    Counted() { ++g_live[K]; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

protected:
    ~Counted() override
    {
        m_magic = kDead;
        // An object that went through the graveyard was taken off the count in release(). Lowering
        // it here again would push g_live below the true number and hide another object that is
        // still alive.
        if (!m_retired)
            --g_live[K];
    }

    // What the object lets go of at its last release: its links to other
    // objects, its widgets and sockets. Runs once.
    virtual void retire() = 0;

    void check(const char *operation) const
    {
        if (m_magic != kAlive) {
            std::fprintf(stderr, "scribble engine: %s called on a released %s\n", operation, kKindNames[K]);
            std::abort();
        }
    }
    // The count is a plain int, so AddRef and Release on one object must not run on two threads at
    // once.
    int addRef()
    {
        check("AddRef");
        return ++m_refs;
    }
    int release()
    {
        check("Release");
        const int refs = --m_refs;
        if (refs == 0) {
#if defined(__SANITIZE_ADDRESS__)
            delete this;
#else
            // The mark changes only after retire(), so calls that come back into this object while
            // it lets go of its links still pass check(). From the next line on they abort.
            retire();
            m_magic = kDead;
            m_retired = true;
            --g_live[K];
            graveyard().push_back(this);
#endif
        }
        return refs;
    }

private:
    // Volatile, because the store of kDead in the destructor is never read by valid code and a
    // compiler could otherwise drop it as dead.
    volatile uint32_t m_magic = kAlive;
    // A new object starts with one reference, which belongs to whoever created it.
    // DllCreateInstance hands that one to the client without a further AddRef.
    int m_refs = 1;
    bool m_retired = false;
};

// One drawn item. What the points mean depends on the mode: a path for freehand modes, two
// opposite corners or end points for shapes and images, a single position for text. Mode -1 marks
// an image and has no name among the Draw values.
struct Stroke
{
    QString id;
    // User id of the member who drew the stroke, set in newStroke and carried along by both the
    // wire and the saved stream.
    qint64 owner = 0;
    int mode = DrawPen;
    QRgb color = 0xffd20000;
    int width = 3;
    QVector<QPointF> points;
    QString text;
    int fontSize = 24;
    QString url;
    QImage image; // local only: the picture of an image stroke, when at hand

    QJsonObject toJson() const
    {
        QJsonArray coordinates;
        for (const QPointF &point : points) {
            coordinates.append(point.x());
            coordinates.append(point.y());
        }
        // The colour goes out as a 64-bit number because an opaque ARGB value does not fit a
        // signed int: the default 0xffd20000 is 4291952640, above 2147483647. The picture itself
        // is not sent, only its URL.
        return QJsonObject{{QStringLiteral("id"), id},       {QStringLiteral("owner"), owner},
                           {QStringLiteral("mode"), mode},   {QStringLiteral("color"), static_cast<qint64>(color)},
                           {QStringLiteral("width"), width}, {QStringLiteral("points"), coordinates},
                           {QStringLiteral("text"), text},   {QStringLiteral("fontSize"), fontSize},
                           {QStringLiteral("url"), url}};
    }

    static Stroke fromJson(const QJsonObject &object)
    {
        Stroke stroke;
        stroke.id = object.value(QStringLiteral("id")).toString();
        stroke.owner = object.value(QStringLiteral("owner")).toVariant().toLongLong();
        stroke.mode = object.value(QStringLiteral("mode")).toInt(DrawPen);
        // Read through a 64-bit value, since toInt() would fall back to its default for a number
        // beyond the int range, which an opaque colour is.
        stroke.color = static_cast<QRgb>(object.value(QStringLiteral("color")).toVariant().toLongLong());
        // What arrives is bounded before use: a missing width becomes 3, a width of 0 becomes 1
        // and one of 500 becomes 200. The font size below is held to 1 to 400 in the same way.
        stroke.width = qBound(1, object.value(QStringLiteral("width")).toInt(3), 200);
        const QJsonArray coordinates = object.value(QStringLiteral("points")).toArray();
        // Coordinates come as a flat list of x and y. The i + 1 test drops a last x without a y,
        // so five numbers give two points.
        for (int i = 0; i + 1 < coordinates.size(); i += 2)
            stroke.points.append(QPointF(coordinates.at(i).toDouble(), coordinates.at(i + 1).toDouble()));
        stroke.text = object.value(QStringLiteral("text")).toString();
        stroke.fontSize = qBound(1, object.value(QStringLiteral("fontSize")).toInt(24), 400);
        stroke.url = object.value(QStringLiteral("url")).toString();
        return stroke;
    }
};

// The casts fix each field's size in the stream, and the order must match operator>> and the
// layout in scribbleprotocol.h. Changing either calls for a new kStrokeStreamVersion. The encoding
// of the points also follows the settings of the stream the caller passes, as nothing here sets
// its version.
QDataStream &operator<<(QDataStream &out, const Stroke &stroke)
{
    return out << stroke.id << stroke.owner << qint32(stroke.mode) << quint32(stroke.color) << qint32(stroke.width)
               << stroke.points << stroke.text << qint32(stroke.fontSize) << stroke.url;
}

QDataStream &operator>>(QDataStream &in, Stroke &stroke)
{
    // Locals of the exact stream types are read first and then assigned, because the members have
    // other types. After a short read they hold zeros that the bounds turn into 1, so a caller
    // must look at the stream's status and not at the values.
    qint32 mode = 0;
    quint32 color = 0;
    qint32 width = 0;
    qint32 fontSize = 0;
    in >> stroke.id >> stroke.owner >> mode >> color >> width >> stroke.points >> stroke.text >> fontSize >> stroke.url;
    stroke.mode = mode;
    stroke.color = color;
    stroke.width = qBound(1, int(width), 200);
    stroke.fontSize = qBound(1, int(fontSize), 400);
    return in;
}

using Page = QVector<Stroke>;

// The strokes of one document, page by page; shared by the room's areas of
// that document.
struct DocStrokes
{
    // Keyed by page number. Pages come into being on first access through operator[], so an entry
    // may well be empty and its presence does not mean that something was drawn.
    QHash<int, Page> pages;
};

// Draws one stroke in canvas coordinates; the caller applies scrolling to the painter beforehand.
// Text and images return from the first switch because they need their own pen and point count.
// The other modes share a round pen and no fill, and the second switch picks the shape.
void paintStroke(QPainter &painter, const Stroke &stroke)
{
    const QColor color = QColor::fromRgba(stroke.color);
    switch (stroke.mode) {
    case DrawText: {
        if (stroke.points.isEmpty())
            return;
        QFont font = painter.font();
        font.setPixelSize(stroke.fontSize);
        painter.setFont(font);
        painter.setPen(color);
        // The point is the left end of the text's baseline, so the letters stand above the place
        // that was clicked.
        painter.drawText(stroke.points.first(), stroke.text);
        return;
    }
    case -1: { // image
        if (stroke.points.size() < 2)
            return;
        const QRectF rect(stroke.points.at(0), stroke.points.at(1));
        // The grey frame below is drawn with or without a picture. A member that has only the URL,
        // such as one who received the stroke over the wire, sees the frame alone.
        if (!stroke.image.isNull())
            painter.drawImage(rect, stroke.image);
        painter.setPen(QPen(Qt::gray, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        return;
    }
    default:
        break;
    }
    painter.setPen(QPen(color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (stroke.points.size() < 2) {
        // A path of one point has no segment to draw. The round pen turns it into a dot as wide as
        // the stroke.
        if (!stroke.points.isEmpty())
            painter.drawPoint(stroke.points.first());
        return;
    }
    const QPointF a = stroke.points.first();
    const QPointF b = stroke.points.last();
    switch (stroke.mode) {
    case DrawLine:
        painter.drawLine(a, b);
        break;
    case DrawArrow: {
        painter.drawLine(a, b);
        const double angle = std::atan2(b.y() - a.y(), b.x() - a.x());
        // The two barbs run back from b at 0.5 radians on either side of the shaft and grow with
        // the pen. For width 3 the head is 12 long: with a at (0,0) and b at (100,0) the barbs end
        // near (89.5, 5.8) and (89.5, -5.8).
        const double head = 6.0 + stroke.width * 2.0;
        painter.drawLine(b, b - QPointF(std::cos(angle - 0.5) * head, std::sin(angle - 0.5) * head));
        painter.drawLine(b, b - QPointF(std::cos(angle + 0.5) * head, std::sin(angle + 0.5) * head));
        break;
    }
    case DrawRectangle:
        // Dragging up or to the left gives a rectangle of negative size; normalized() swaps the
        // corners so that the shape is the same whichever way it was drawn.
        painter.drawRect(QRectF(a, b).normalized());
        break;
    case DrawCircle:
        painter.drawEllipse(QRectF(a, b).normalized());
        break;
    case DrawTriangle: {
        const QRectF r = QRectF(a, b).normalized();
        // The tip is the middle of the upper edge and the base is the lower edge. Corners (10,10)
        // and (50,40) give a tip at (30,10) and a base from (50,40) to (10,40).
        const QPointF triangle[3] = {QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()};
        painter.drawPolygon(triangle, 3);
        break;
    }
    default:
        // Pen strokes end up here, and so do the laser's and the eraser's trails while they are
        // being drawn.
        painter.drawPolyline(stroke.points.constData(), stroke.points.size());
        break;
    }
}

// Hit test for selecting and erasing, in canvas coordinates. An image is hit anywhere inside its
// rectangle grown by the radius; other strokes are hit when the point is within radius plus stroke
// width of the path through their points. A stroke without points is never hit.
bool strokeNear(const Stroke &stroke, const QPointF &point, double radius)
{
    if (stroke.mode == -1 && stroke.points.size() >= 2)
        return QRectF(stroke.points.at(0), stroke.points.at(1))
            .normalized()
            .adjusted(-radius, -radius, radius, radius)
            .contains(point);
    const double reach = radius + stroke.width;
    if (stroke.points.size() == 1)
        return QLineF(stroke.points.first(), point).length() <= reach;
    // Distance to each segment of the stroke's path.
    for (int i = 1; i < stroke.points.size(); ++i) {
        const QPointF a = stroke.points.at(i - 1);
        const QPointF b = stroke.points.at(i);
        const QPointF ab = b - a;
        const double length = QPointF::dotProduct(ab, ab);
        // t is the place of the nearest point along the segment, held between its ends. For (0,0)
        // to (10,0), the point (5,3) gives t = 0.5 and distance 3, a hit for a reach of 7; (20,0)
        // gives 2, held to 1, and distance 10, a miss. Two equal points have length 0, and t = 0
        // then avoids a division by zero.
        const double t = length > 0 ? qBound(0.0, QPointF::dotProduct(point - a, ab) / length, 1.0) : 0.0;
        if (QLineF(a + t * ab, point).length() <= reach)
            return true;
    }
    return false;
}

class EngineArea;
class EngineRoom;

// The QObject side of a room: its socket and timers, on the thread that
// made the room.
class RoomLink : public QObject
{
public:
    explicit RoomLink(EngineRoom *room)
        : m_room(room)
    {}
    EngineRoom *room() const { return m_room; }

    // Runs the call after ms on this thread's event loop, unless the link
    // goes first. The timer is the link's child: the room's pending calls
    // (and their code, which lives in this library) go with the room, never
    // after the library was unloaded.
    template<typename Call> void later(int ms, Call call)
    {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, this, [timer, call] {
            // The timer is deleted later, not here, because this code runs inside its own timeout
            // signal.
            timer->deleteLater();
            call();
        });
        timer->start(ms);
    }

private:
    EngineRoom *m_room;
};

class AreaCanvas;

// One member's connection to a room, together with the tools the client picked and the strokes of
// every document met so far. Areas hold a reference to the room and the room keeps plain pointers
// back to them, which teardown removes, so no cycle of references keeps both alive.
class EngineRoom final : public IRoom, public Counted<RoomKind>
{
public:
    EngineRoom()
        : m_link(new RoomLink(this))
    {}
    ~EngineRoom() override { retire(); }

    bool QueryInterface(int id, void **out) override
    {
        check("QueryInterface");
        if (id != IdRoom)
            return false;
        // A null out only asks whether the interface is supported. Otherwise the caller receives a
        // reference it must release, and the cast makes the void pointer hold the address of the
        // IRoom part, as the client will read it.
        if (out) {
            *out = static_cast<IRoom *>(this);
            addRef();
        }
        return true;
    }
    int AddRef() override { return addRef(); }
    int Release() override { return release(); }
    void Reserved3() override { check("Reserved3"); }

    bool Init(int role, IRoomNotifyCallBack *notify, IRoomOperateCallBack *operate, int, int, bool) override
    {
        check("Init");
        // This lets go of the delegate as well as the two callbacks, so SetDelegate has to come
        // after Init or its delegate is lost.
        dropCallbacks();
        m_role = role;
        m_notify = notify;
        m_operate = operate;
        if (m_notify)
            m_notify->AddRef();
        if (m_operate)
            m_operate->AddRef();
        return true;
    }
    void Uninit() override
    {
        check("Uninit");
        disconnectFromServer();
        dropCallbacks();
    }
    void SetDelegate(IRoomDelegate *delegate) override
    {
        check("SetDelegate");
        // The new delegate gains its reference before the old one loses it. Setting the same
        // delegate again therefore cannot free it in between.
        if (delegate)
            delegate->AddRef();
        if (m_delegate)
            m_delegate->Release();
        m_delegate = delegate;
    }
    bool EnterRoom(int64_t userId, const char16_t *roomId, int roomType, const char16_t *userName) override
    {
        check("EnterRoom");
        m_userId = userId;
        m_roomId = text(roomId);
        m_roomType = roomType;
        m_userName = text(userName);
        // Says that the client wants to be in the room, while m_entered says that the server has
        // let it in. Automatic reconnection goes by the first, publishing by the second.
        m_wantEntered = true;
        m_rejoin = false;
        connectToServer();
        // True means only that the attempt has begun. The outcome comes later through the operate
        // callback, as OnEnterSuccess or OnEnterFailed.
        return true;
    }
    // The comma runs the liveness check before the member is touched, here and in the accessors
    // that follow. Areas read the width, colour and font size when a stroke starts, so a change
    // leaves strokes already begun as they are.
    void SetPenWidth(int width) override { check("SetPenWidth"), m_penWidth = width; }
    int GetPenWidth() override { return check("GetPenWidth"), m_penWidth; }
    void SetEraserSize(int size) override { check("SetEraserSize"), m_eraserSize = size; }
    int GetEraserSize() override { return check("GetEraserSize"), m_eraserSize; }
    void SetColor(uint32_t argb) override { check("SetColor"), m_color = argb; }
    uint32_t GetColor() override { return check("GetColor"), m_color; }
    void SetDrawMode(int mode) override { check("SetDrawMode"), m_drawMode = mode; }
    int GetDrawMode() override { return check("GetDrawMode"), m_drawMode; }
    void SetFontSize(int size) override { check("SetFontSize"), m_fontSize = size; }
    int GetFontSize() override { return check("GetFontSize"), m_fontSize; }
    void LeaveRoom() override
    {
        check("LeaveRoom");
        // Cleared first, so that a reconnection timer already running finds it false and does
        // nothing.
        m_wantEntered = false;
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            send(QJsonObject{{QStringLiteral("op"), QStringLiteral("leave")}});
            // Hands the message to the system at once. The delayed step below ends in abort(),
            // which throws away whatever is still in the socket's buffer.
            m_socket->flush();
        }
        m_entered = false;
        // A room that was left tells the client nothing more of the others:
        // its notify callback goes back now, so that a client may free it
        // once LeaveRoom returns. The leave's own answer still comes (through
        // the operate callback, until Uninit).
        if (m_notify)
            std::exchange(m_notify, nullptr)->Release();
        // Even a delay of 0 goes through the event loop, so OnLeaveSuccess never arrives from
        // inside LeaveRoom itself.
        m_link->later(g_leaveDelayMs, [this] {
            disconnectFromServer();
            if (m_operate)
                m_operate->OnLeaveSuccess();
        });
    }
    void Reserved19() override { check("Reserved19"); }
    void Reserved20() override { check("Reserved20"); }
    void Reserved21() override { check("Reserved21"); }
    void SetDrawEnabled(bool enabled) override;
    void SetLargeClass(bool large) override { check("SetLargeClass"), m_largeClass = large; }
    void SetLanguage(const char16_t *language) override { check("SetLanguage"), m_language = text(language); }
    void Reserved25() override { check("Reserved25"); }
    void SetPreClassMode(bool preClass) override { check("SetPreClassMode"), m_preClass = preClass; }
    void Reserved27() override { check("Reserved27"); }
    void Reserved28() override { check("Reserved28"); }
    void SetManyMembers(bool many) override { check("SetManyMembers"), m_manyMembers = many; }

    // For the areas.
    bool drawEnabled() const { return m_drawEnabled; }
    int role() const { return m_role; }
    qint64 userId() const { return m_userId; }
    // Creates the entry for a document not met before. Areas of the same document get the same
    // strokes, so what one of them draws is there for the others at their next repaint.
    DocStrokes &doc(const QString &docId) { return m_docs[docId]; }
    void registerArea(EngineArea *area) { m_areas.append(area); }
    void unregisterArea(EngineArea *area) { m_areas.removeAll(area); }
    // Outside the room the message is dropped, not queued. The caller has already changed the
    // local strokes by then, so drawing works without a connection but stays on this side.
    void publish(const QJsonObject &message)
    {
        if (m_entered)
            send(message);
    }
    IRoomDelegate *delegate() const { return m_delegate; }
    IRoomOperateCallBack *operate() const { return m_operate; }

private:
    void retire() override
    {
        dropCallbacks();
        // Deleting the link takes its children with it, the socket and any waiting timers, so no
        // callback can reach the room afterwards. m_socket is cleared because it pointed at one of
        // those children.
        delete std::exchange(m_link, nullptr);
        m_socket = nullptr;
    }

    void dropCallbacks()
    {
        // The member is nulled before Release runs, so if the client's object calls back into the
        // room while it is being freed, the room no longer uses it.
        if (m_notify)
            std::exchange(m_notify, nullptr)->Release();
        if (m_operate)
            std::exchange(m_operate, nullptr)->Release();
        if (m_delegate)
            std::exchange(m_delegate, nullptr)->Release();
    }

    void connectToServer()
    {
        // Drops any socket left from an earlier attempt, so that a room has one connection at a
        // time and old signals do not mix with new ones.
        disconnectFromServer();
        const InitState &init = initState();
        m_socket = new QTcpSocket(m_link);
        // The link is the context of all four connections. That lets disconnectFromServer cut them
        // with one call and ends them when the link is deleted.
        QObject::connect(m_socket, &QTcpSocket::connected, m_link, [this] { onConnected(); });
        QObject::connect(m_socket, &QTcpSocket::readyRead, m_link, [this] { onReadyRead(); });
        QObject::connect(m_socket, &QTcpSocket::disconnected, m_link, [this] { onDisconnected(); });
        QObject::connect(m_socket, &QAbstractSocket::errorOccurred, m_link,
                         [this](QAbstractSocket::SocketError) { onSocketError(); });
        m_socket->connectToHost(init.host, static_cast<quint16>(init.serverPort));
    }

    void disconnectFromServer()
    {
        if (!m_socket)
            return;
        QTcpSocket *socket = std::exchange(m_socket, nullptr);
        // Cutting the signals must come before abort(), which would otherwise raise disconnected
        // and make onDisconnected treat a wanted end as a lost connection. The socket is deleted
        // later because this can run inside one of its own signals.
        socket->disconnect(m_link);
        socket->abort();
        socket->deleteLater();
    }

    void send(const QJsonObject &message)
    {
        // Compact JSON contains no line breaks, so the added newline is the one that marks the end
        // of the message.
        if (m_socket)
            m_socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    }

    // The server hears who the member is as soon as the connection stands. m_entered stays as it
    // is until "entered" comes back, so nothing is published in between.
    void onConnected()
    {
        send(QJsonObject{{QStringLiteral("op"), QStringLiteral("enter")},
                         {QStringLiteral("room"), m_roomId},
                         {QStringLiteral("user"), m_userId},
                         {QStringLiteral("name"), m_userName},
                         {QStringLiteral("role"), m_role},
                         {QStringLiteral("type"), m_roomType},
                         {QStringLiteral("rejoin"), m_rejoin}});
    }

    void onSocketError()
    {
        if (!m_socket)
            return;
        if (m_rejoin) {
            // Still away: try again shortly.
            m_link->later(100, [this] {
                // Both flags are looked at again because the client may have left, or an "entered"
                // may have arrived, during the 100 ms. While the server stays away each failed
                // attempt sets up the next one, with no upper limit.
                if (m_wantEntered && m_rejoin)
                    connectToServer();
            });
            return;
        }
        // Reached for a first attempt that could not connect: it is given up, not repeated, and
        // the client gets code -1 with the socket's message. An error after entering is left to
        // onDisconnected.
        if (!m_entered && m_wantEntered && m_socket->state() != QAbstractSocket::ConnectedState) {
            m_wantEntered = false;
            // Copied before disconnectFromServer clears m_socket. The timer's closure then owns
            // the string, which keeps the pointer from utf16() valid during the callback.
            const QString reason = m_socket->errorString();
            disconnectFromServer();
            m_link->later(g_enterDelayMs, [this, reason] {
                if (m_operate)
                    m_operate->OnEnterFailed(-1, utf16(reason));
            });
        }
    }

    void onDisconnected()
    {
        // Leaves without action when the member was not in the room or no longer wants to be.
        // Otherwise m_rejoin is set, which makes the next "enter" message say so and makes
        // "entered" answer with NotifyConnection instead of OnEnterSuccess.
        if (!m_entered || !m_wantEntered)
            return;
        // Lost while in the room: tell the client and come back.
        m_entered = false;
        m_rejoin = true;
        if (m_notify)
            m_notify->NotifyDisconnection();
        m_link->later(100, [this] {
            if (m_wantEntered && m_rejoin)
                connectToServer();
        });
    }

    void onReadyRead()
    {
        // m_socket is tested again on each round because handling a message can run client code
        // that leaves or closes the room, which sets it to null.
        while (m_socket && m_socket->canReadLine()) {
            const QByteArray line = m_socket->readLine(ScribbleProtocol::kMaxLineBytes);
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            // A line that is not valid JSON, or not an object, parses to an empty object and is
            // skipped; the connection goes on.
            if (!message.isEmpty())
                handle(message);
        }
        // Whatever is left here has no line end yet. Beyond 8 MiB it can no longer become an
        // acceptable line, so the connection is cut, and a member who was in the room comes back
        // through onDisconnected.
        if (m_socket && m_socket->bytesAvailable() > ScribbleProtocol::kMaxLineBytes)
            m_socket->abort();
    }

    void handle(const QJsonObject &message);
    void applyToDoc(const QJsonObject &message);

    RoomLink *m_link;
    QTcpSocket *m_socket = nullptr;
    IRoomNotifyCallBack *m_notify = nullptr;
    IRoomOperateCallBack *m_operate = nullptr;
    IRoomDelegate *m_delegate = nullptr;
    int m_role = 2;
    qint64 m_userId = 0;
    QString m_roomId;
    int m_roomType = 1;
    QString m_userName;
    bool m_wantEntered = false;
    bool m_entered = false;
    bool m_rejoin = false;
    int m_penWidth = 3;
    int m_eraserSize = 3;
    uint32_t m_color = 0xffd20000;
    int m_drawMode = DrawPen;
    int m_fontSize = 24;
    bool m_drawEnabled = false;
    bool m_largeClass = false;
    bool m_preClass = false;
    bool m_manyMembers = false;
    QString m_language;
    QHash<QString, DocStrokes> m_docs;
    QList<EngineArea *> m_areas;
};

class EngineArea;

// The surface an area draws into, a child of the client's host widget. Its
// class lives in the library: the area deletes it at Destroy, before the
// library can go.
class AreaCanvas : public QWidget
{
public:
    AreaCanvas(EngineArea *area, QWidget *host)
        : QWidget(host)
        , m_area(area)
    {
        setObjectName(QStringLiteral("scribbleCanvas"));
        // The canvas lies over whatever the host shows, so it paints no background of its own and
        // the host stays visible between the strokes.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(false);
    }
    // Cuts the way back to the area before the canvas is deleted. The event handlers test for
    // null, so an event that still arrives does nothing.
    void forgetArea() { m_area = nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    EngineArea *m_area;
};

class UploadCallBack;

// One view of a document: it turns mouse input into strokes, stores them in the room's pages,
// publishes them and keeps the undo history. Create gives it a room and Destroy takes it away
// again. Between Destroy and the last Release the object still answers calls, but methods that
// need the room return without effect.
class EngineArea final : public IArea, public Counted<AreaKind>
{
public:
    EngineArea() = default;
    ~EngineArea() override { teardown(); }
    void retire() override { teardown(); }

    bool QueryInterface(int id, void **out) override
    {
        check("QueryInterface");
        if (id != IdArea)
            return false;
        if (out) {
            *out = static_cast<IArea *>(this);
            addRef();
        }
        return true;
    }
    int AddRef() override { return addRef(); }
    int Release() override { return release(); }
    void Reserved3() override { check("Reserved3"); }

    bool Create(IAreaCallBack *callback, const char16_t *docId, IRoom *room, QWidget *host) override
    {
        check("Create");
        // Refuses a second Create while the first is in force, and a missing room or host, before
        // anything is stored or referenced.
        if (m_room || !room || !host)
            return false;
        m_callback = callback;
        if (m_callback)
            m_callback->AddRef();
        m_docId = text(docId);
        // The cast does not check, so the room must be one that this library made.
        m_room = static_cast<EngineRoom *>(room);
        m_room->AddRef();
        m_room->registerArea(this);
        createdAreas().append(this);
        m_host = host;
        m_canvas = new AreaCanvas(this, host);
        m_canvas->setGeometry(host->rect());
        m_canvas->show();
        if (m_room->role() == 1)
            m_room->publish(
                QJsonObject{{QStringLiteral("op"), QStringLiteral("area")}, {QStringLiteral("doc"), m_docId}});
        return true;
    }
    void Destroy() override
    {
        check("Destroy");
        teardown();
    }
    void Show() override
    {
        check("Show");
        if (m_canvas) {
            m_canvas->show();
            m_canvas->raise();
        }
    }
    void SetShowRect(int x, int y, int w, int h) override
    {
        check("SetShowRect");
        m_showRect = QRect(x, y, w, h);
        if (m_canvas)
            m_canvas->setGeometry(m_showRect);
        // A canvas given as width 0 (the view's width) and a page's height
        // stays as high as that page when the view is placed again.
        if (m_canvasSize.height() <= 0)
            m_canvasSize = QSize(w, h);
    }
    void SetCanvasSize(int w, int h) override
    {
        check("SetCanvasSize");
        m_canvasSize = QSize(w, h);
    }
    void Reserved9() override { check("Reserved9"); }
    void GotoPage(int page) override
    {
        check("GotoPage");
        m_page = page;
        // Undo and redo act on the current page without storing a page number, so steps from the
        // page being left would be applied to the wrong one.
        m_undo.clear();
        m_redo.clear();
        notifyUndoRedo();
        if (m_room && m_room->role() == 1)
            m_room->publish(QJsonObject{{QStringLiteral("op"), QStringLiteral("show")},
                                        {QStringLiteral("doc"), m_docId},
                                        {QStringLiteral("page"), page}});
        repaint();
    }
    void Reserved11() override { check("Reserved11"); }
    void Reserved12() override { check("Reserved12"); }
    bool SaveStrokes(QDataStream *stream, int page) override
    {
        check("SaveStrokes");
        if (!stream || !m_room)
            return false;
        // value() copies the page without creating it. A page never drawn on is written as a valid
        // header with a count of 0.
        const Page strokes = m_room->doc(m_docId).pages.value(page);
        *stream << quint32(ScribbleProtocol::kStrokeStreamMagic) << quint32(ScribbleProtocol::kStrokeStreamVersion)
                << quint32(strokes.size());
        for (const Stroke &stroke : strokes)
            *stream << stroke;
        return stream->status() == QDataStream::Ok;
    }
    bool LoadStrokes(QDataStream *stream, int page, bool sync) override
    {
        check("LoadStrokes");
        if (!stream || !m_room)
            return false;
        quint32 magic = 0, version = 0, count = 0;
        *stream >> magic >> version >> count;
        if (stream->status() != QDataStream::Ok || magic != ScribbleProtocol::kStrokeStreamMagic ||
            version != ScribbleProtocol::kStrokeStreamVersion)
            return false;
        Page strokes;
        // The count comes from the stream and may be far too large. Strokes are read one at a time
        // and the loop ends at the first failed read, so no memory is set aside on the count's
        // word.
        for (quint32 i = 0; i < count && stream->status() == QDataStream::Ok; ++i) {
            Stroke stroke;
            *stream >> stroke;
            strokes.append(stroke);
        }
        if (stream->status() != QDataStream::Ok)
            return false;
        // The old strokes are replaced only once the whole stream was read. After any earlier
        // failure the page is as it was before.
        m_room->doc(m_docId).pages.insert(page, strokes);
        if (sync) {
            QJsonArray list;
            for (const Stroke &stroke : qAsConst(strokes))
                list.append(stroke.toJson());
            m_room->publish(QJsonObject{{QStringLiteral("op"), QStringLiteral("load")},
                                        {QStringLiteral("doc"), m_docId},
                                        {QStringLiteral("page"), page},
                                        {QStringLiteral("strokes"), list}});
        }
        repaint();
        return true;
    }
    void Closing() override { check("Closing"); }
    void DoCommand(int command) override
    {
        check("DoCommand");
        if (!m_room)
            return;
        Page &page = currentPage();
        switch (command) {
        case CommandDeleteSelection:
            if (!m_selected.isEmpty()) {
                removeStrokes({m_selected}, true);
                m_selected.clear();
            }
            break;
        case CommandClear: {
            if (page.isEmpty())
                break;
            // The whole page goes into the undo list before it is emptied, which is what lets one
            // undo bring all its strokes back.
            m_undo.append({Action::Clear, page});
            m_redo.clear();
            page.clear();
            publishPage(QStringLiteral("clear"));
            break;
        }
        case CommandUndo:
            if (!m_undo.isEmpty()) {
                // A step moves from one list to the other as its effect is reversed. After three
                // strokes and a clear, undo re-adds the three and leaves the clear in the redo
                // list, and a redo empties the page again.
                Action action = m_undo.takeLast();
                revert(action);
                m_redo.append(action);
            }
            break;
        case CommandRedo:
            if (!m_redo.isEmpty()) {
                Action action = m_redo.takeLast();
                apply(action);
                m_undo.append(action);
            }
            break;
        default:
            break;
        }
        // Runs for each command, even one that changed nothing, so the client's buttons match the
        // lists after any call.
        notifyUndoRedo();
        repaint();
    }
    void Reserved17() override { check("Reserved17"); }
    bool CanDo(int command) override
    {
        check("CanDo");
        if (command == CommandUndo)
            return !m_undo.isEmpty();
        if (command == CommandRedo)
            return !m_redo.isEmpty();
        return false;
    }
    void InsertImage(const char16_t *source, bool isLocal) override;
    bool ReconnectSmartPen() override { return check("ReconnectSmartPen"), false; }
    void SetScrollOffset(int offset) override
    {
        check("SetScrollOffset");
        m_scrollOffset = offset;
        repaint();
    }
    int CanvasHeight() override { return check("CanvasHeight"), m_canvasSize.height(); }
    bool Capture(QPixmap *pixmap) override
    {
        check("Capture");
        if (!pixmap || !m_room)
            return false;
        // A null pixmap is created here, transparent and of canvas size, or of the view's size
        // when the canvas size lacks a width or height. One that the client supplies keeps its
        // content and the strokes go on top. The scroll offset is not applied: the picture starts
        // at the top of the canvas.
        if (pixmap->isNull()) {
            const QSize size = m_canvasSize.isEmpty() ? m_showRect.size() : m_canvasSize;
            if (size.isEmpty())
                return false;
            *pixmap = QPixmap(size);
            pixmap->fill(Qt::transparent);
        }
        QPainter painter(pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Stroke &stroke : qAsConst(currentPage()))
            paintStroke(painter, stroke);
        return true;
    }
    bool HaveStroke() override { return check("HaveStroke"), m_room && !currentPage().isEmpty(); }
    void Reattach() override
    {
        check("Reattach");
        if (m_canvas && m_host && m_canvas->parentWidget() != m_host)
            m_canvas->setParent(m_host);
        if (m_canvas)
            m_canvas->show();
    }

    // Canvas side.
    void paint(QPainter &painter)
    {
        if (!m_room)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, -m_scrollOffset);
        for (const Stroke &stroke : qAsConst(currentPage()))
            paintStroke(painter, stroke);
        // The stroke under the mouse is not part of the page until the button is released, so it
        // is drawn separately and last.
        if (!m_drawing.points.isEmpty())
            paintStroke(painter, m_drawing);
    }
    void press(const QPointF &pos);
    void move(const QPointF &pos);
    void releaseAt(const QPointF &pos);

    // Room side.
    QString docId() const { return m_docId; }
    void remoteChanged() { repaint(); }
    // Plays one event of the test hook on the client's callback. Slots other than 6 to 11 do
    // nothing, as does an area without a callback.
    void fireCallback(int slot, const QString &name)
    {
        if (!m_callback)
            return;
        switch (slot) {
        case 6:
            m_callback->OnSmartPenConnected(utf16(name));
            break;
        case 7:
            m_callback->OnSmartPenConnectFailed();
            break;
        case 8:
            m_callback->OnSmartPenDisconnected(utf16(name));
            break;
        case 9:
            m_callback->OnActivateSucceeded();
            break;
        case 10:
            m_callback->OnActivateFailed();
            break;
        case 11:
            m_callback->OnActivateFailedAgain();
            break;
        default:
            break;
        }
    }
    void placeImage(const QString &url, const QImage &image)
    {
        if (!m_room)
            return;
        Stroke stroke = newStroke(-1);
        stroke.url = url;
        stroke.image = image;
        QSizeF size = image.isNull() ? QSizeF(160, 120) : QSizeF(image.size());
        // Fits the picture into 320 by 240 without enlarging it. 1600 by 800 becomes 320 by 160,
        // 200 by 1000 becomes 48 by 240, and 100 by 50 stays as it is. Without a picture the frame
        // is 160 by 120.
        size.scale(QSizeF(320, 240).boundedTo(size), Qt::KeepAspectRatio);
        // The scroll offset is added so that the image appears 20 below the top of what is visible
        // now, not of the whole canvas.
        stroke.points = {QPointF(20, 20 + m_scrollOffset),
                         QPointF(20 + size.width(), 20 + m_scrollOffset + size.height())};
        addStroke(stroke);
    }

private:
    // One step of the history. It holds full copies of the strokes and not just their ids, because
    // a removed stroke has to be rebuilt from here.
    struct Action
    {
        enum Type { Add, Remove, Clear } type;
        Page strokes;
    };

    // Needs a room, so callers test m_room first. A page not seen before is created empty by the
    // access.
    Page &currentPage() { return m_room->doc(m_docId).pages[m_page]; }

    void repaint()
    {
        if (m_canvas)
            m_canvas->update();
    }

    Stroke newStroke(int mode)
    {
        Stroke stroke;
        // Members create strokes without asking the server, so the id has to be unique among all
        // of them: remove messages, the selection and undo name strokes by it alone.
        stroke.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        stroke.owner = m_room->userId();
        stroke.mode = mode;
        stroke.color = m_room ? static_cast<EngineRoom *>(m_room)->GetColor() : 0xffd20000;
        stroke.width = m_room->GetPenWidth();
        stroke.fontSize = m_room->GetFontSize();
        return stroke;
    }

    // Builds a message about the current page from the common members plus the extra ones. An
    // extra member of the same name would replace the common one.
    void publishPage(const QString &op, const QJsonObject &extra = {})
    {
        QJsonObject message{
            {QStringLiteral("op"), op}, {QStringLiteral("doc"), m_docId}, {QStringLiteral("page"), m_page}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            message.insert(it.key(), it.value());
        m_room->publish(message);
    }

    // The stroke counts locally at once, without waiting for the server. Any new step empties the
    // redo list, since the undone steps belonged to a state of the page that no longer exists.
    void addStroke(const Stroke &stroke)
    {
        currentPage().append(stroke);
        m_undo.append({Action::Add, {stroke}});
        m_redo.clear();
        publishPage(QStringLiteral("add"), {{QStringLiteral("stroke"), stroke.toJson()}});
        notifyUndoRedo();
        repaint();
    }

    void removeStrokes(const QStringList &ids, bool record)
    {
        Page &page = currentPage();
        Page removed;
        // Going from the back keeps the indexes still to be visited valid after takeAt, and
        // prepend restores page order. From A, B, C with ids A and C it takes C, then A, and
        // removed becomes A, C.
        for (int i = page.size() - 1; i >= 0; --i) {
            if (ids.contains(page.at(i).id))
                removed.prepend(page.takeAt(i));
        }
        // Ids that are no longer on the page, perhaps removed by another member meanwhile, are
        // passed over. If none is left there is no message and no undo step.
        if (removed.isEmpty())
            return;
        if (record) {
            m_undo.append({Action::Remove, removed});
            m_redo.clear();
        }
        publishPage(QStringLiteral("remove"), {{QStringLiteral("ids"), QJsonArray::fromStringList(ids)}});
    }

    void apply(const Action &action)
    {
        Page &page = currentPage();
        switch (action.type) {
        case Action::Add:
            for (const Stroke &stroke : action.strokes) {
                page.append(stroke);
                publishPage(QStringLiteral("add"), {{QStringLiteral("stroke"), stroke.toJson()}});
            }
            break;
        case Action::Remove: {
            QStringList ids;
            for (const Stroke &stroke : action.strokes)
                ids.append(stroke.id);
            // Not recorded, because DoCommand itself moves the step between the lists. Recording
            // would add a second step and empty the redo list halfway through.
            removeStrokes(ids, false);
            break;
        }
        case Action::Clear:
            page.clear();
            publishPage(QStringLiteral("clear"));
            break;
        }
    }

    void revert(const Action &action)
    {
        switch (action.type) {
        case Action::Add: {
            QStringList ids;
            for (const Stroke &stroke : action.strokes)
                ids.append(stroke.id);
            removeStrokes(ids, false);
            break;
        }
        case Action::Remove:
        case Action::Clear:
            for (const Stroke &stroke : action.strokes) {
                // Restored strokes go to the end of the page. The other members append them on the
                // "add" message too, so the painting order follows the same rule on both sides.
                currentPage().append(stroke);
                publishPage(QStringLiteral("add"), {{QStringLiteral("stroke"), stroke.toJson()}});
            }
            break;
        }
    }

    void notifyUndoRedo()
    {
        // Both values are taken before any callback runs, so the area's callback and the room's
        // receive the same state. The room is tested only after the first calls, since client code
        // may have destroyed the area in them.
        const bool undo = !m_undo.isEmpty();
        const bool redo = !m_redo.isEmpty();
        if (m_callback) {
            m_callback->OnRedoState(redo);
            m_callback->OnUndoState(undo);
        }
        if (m_room && m_room->operate()) {
            m_room->operate()->OnRedoState(redo);
            m_room->operate()->OnUndoState(undo);
        }
    }

    // Used by Destroy, by the last release and by the destructor, so each part may already be
    // gone. The canvas goes first so that no event reaches a half-dismantled area. The area leaves
    // the room's list before it releases the room, since that release may be the room's last.
    void teardown()
    {
        if (m_canvas) {
            m_canvas->forgetArea();
            delete m_canvas.data();
        }
        createdAreas().removeAll(this);
        if (m_room) {
            m_room->unregisterArea(this);
            std::exchange(m_room, nullptr)->Release();
        }
        if (m_callback)
            std::exchange(m_callback, nullptr)->Release();
    }

    IAreaCallBack *m_callback = nullptr;
    QString m_docId;
    EngineRoom *m_room = nullptr;
    QPointer<QWidget> m_host;
    // The client's host may go first and take the canvas with it.
    QPointer<AreaCanvas> m_canvas;
    QRect m_showRect;
    QSize m_canvasSize;
    int m_page = 0;
    int m_scrollOffset = 0;
    // The stroke being drawn. An empty point list means that no drawing is under way, which is how
    // move, releaseAt and paint tell.
    Stroke m_drawing;
    QPointF m_laserPoint;
    // Id of the selected stroke, empty for none. An id and not a pointer, because another member
    // may remove the stroke or a load may replace the page at any time.
    QString m_selected;
    QList<Action> m_undo;
    QList<Action> m_redo;
};

void AreaCanvas::paintEvent(QPaintEvent *)
{
    if (!m_area)
        return;
    QPainter painter(this);
    m_area->paint(painter);
}

void AreaCanvas::mousePressEvent(QMouseEvent *event)
{
    if (m_area && event->button() == Qt::LeftButton)
        m_area->press(event->localPos());
}

void AreaCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // Only between a press and its release does a move draw (the area knows).
    if (m_area)
        m_area->move(event->localPos());
}

void AreaCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_area && event->button() == Qt::LeftButton)
        m_area->releaseAt(event->localPos());
}

void EngineArea::press(const QPointF &canvasPos)
{
    if (!m_room || !m_room->drawEnabled())
        return;
    // Mouse positions are relative to the canvas, strokes to the whole page. At scroll offset 300
    // a press at y = 50 is stored as 350, and paint shifts it back to 50.
    const QPointF pos = canvasPos + QPointF(0, m_scrollOffset);
    const int mode = m_room->GetDrawMode();
    // Emptied before the mode is looked at, so that after a select, a text or an unknown mode the
    // moves that follow draw nothing.
    m_drawing = Stroke();
    switch (mode) {
    case DrawSelect: {
        m_selected.clear();
        const Page &page = currentPage();
        // Later strokes are painted over earlier ones, so searching from the end picks the one the
        // user sees on top.
        for (int i = page.size() - 1; i >= 0; --i) {
            if (strokeNear(page.at(i), pos, 4)) {
                m_selected = page.at(i).id;
                break;
            }
        }
        return;
    }
    case DrawText: {
        Stroke stroke = newStroke(DrawText);
        stroke.text = QStringLiteral("Text");
        stroke.points = {pos};
        if (m_callback)
            m_callback->OnEnterTextEdit();
        addStroke(stroke);
        return;
    }
    case DrawLaser:
    case DrawSmartEraser:
    case DrawPen:
    case DrawLine:
    case DrawArrow:
    case DrawRectangle:
    case DrawTriangle:
    case DrawCircle:
        m_drawing = newStroke(mode);
        m_drawing.points = {pos};
        // The eraser's trail is a thin line whatever the pen width. What it reaches is decided at
        // release, from the eraser size.
        if (mode == DrawSmartEraser)
            m_drawing.width = 1;
        return;
    default:
        return;
    }
}

void EngineArea::move(const QPointF &canvasPos)
{
    if (m_drawing.points.isEmpty())
        return;
    const QPointF pos = canvasPos + QPointF(0, m_scrollOffset);
    if (m_drawing.mode == DrawPen || m_drawing.mode == DrawLaser || m_drawing.mode == DrawSmartEraser)
        m_drawing.points.append(pos);
    else if (m_drawing.points.size() == 1)
        m_drawing.points.append(pos);
    else
        m_drawing.points.last() = pos;
    repaint();
}

void EngineArea::releaseAt(const QPointF &canvasPos)
{
    if (m_drawing.points.isEmpty())
        return;
    // Takes in the release position, so a shape clicked without any movement still has two points,
    // both equal.
    move(canvasPos);
    // Takes the stroke out of m_drawing before it is stored, so that the next repaint does not
    // draw it twice.
    Stroke stroke = std::exchange(m_drawing, Stroke());
    // A laser trail is shown only while the button is down. It is neither stored nor sent to the
    // other members.
    if (stroke.mode == DrawLaser) {
        repaint();
        return;
    }
    if (stroke.mode == DrawSmartEraser) {
        // An eraser of size 3 gives a radius of 12, and strokeNear adds the candidate's own width,
        // so a stroke of width 3 is hit within 15.
        const double radius = 4.0 * m_room->GetEraserSize();
        // Hits are collected first, because removing would change the page under the loop. The
        // inner break lists a stroke once however often the trail crosses it, and the whole sweep
        // becomes one undo step.
        QStringList hit;
        for (const Stroke &candidate : qAsConst(currentPage())) {
            for (const QPointF &point : qAsConst(stroke.points)) {
                if (strokeNear(candidate, point, radius)) {
                    hit.append(candidate.id);
                    break;
                }
            }
        }
        if (!hit.isEmpty()) {
            removeStrokes(hit, true);
            notifyUndoRedo();
        }
        repaint();
        return;
    }
    addStroke(stroke);
}

// The engine's answer object for one upload through the client's delegate.
class UploadCallBack final : public IUploadCallBack, public Counted<UploadKind>
{
public:
    UploadCallBack(EngineArea *area, const QString &localPath)
        : m_area(area)
        , m_localPath(localPath)
    {
        m_area->AddRef();
    }
    ~UploadCallBack() override { retire(); }
    void retire() override
    {
        if (m_area)
            std::exchange(m_area, nullptr)->Release();
    }

    bool QueryInterface(int id, void **out) override
    {
        check("QueryInterface");
        Q_UNUSED(id);
        if (out) {
            *out = static_cast<IUploadCallBack *>(this);
            addRef();
        }
        return true;
    }
    int AddRef() override { return addRef(); }
    int Release() override { return release(); }
    void Reserved3() override { check("Reserved3"); }
    void OnUploadFinished(bool success, const char16_t *, const char16_t *url) override
    {
        check("OnUploadFinished");
        // A failed upload leaves the page unchanged. The picture is read from the local file at
        // this moment, and if it cannot be read the image still goes in as an empty frame with its
        // URL.
        if (success && m_area)
            m_area->placeImage(text(url), QImage(m_localPath));
    }

private:
    EngineArea *m_area;
    QString m_localPath;
};

void EngineArea::InsertImage(const char16_t *source, bool isLocal)
{
    check("InsertImage");
    if (!m_room)
        return;
    const QString value = text(source);
    // The source is already a URL. It is not fetched here, so the stroke shows as a frame.
    if (!isLocal) {
        placeImage(value, QImage());
        return;
    }
    IRoomDelegate *delegate = m_room->delegate();
    // Without a delegate nobody can upload the file, and the call ends without a stroke or a
    // message.
    if (!delegate)
        return;
    auto *callback = new UploadCallBack(this, value);
    delegate->UploadImage(source, callback);
    // The delegate took its own reference for the answer.
    callback->Release();
}

void EngineRoom::SetDrawEnabled(bool enabled)
{
    check("SetDrawEnabled");
    // Looked at only on a press, so a stroke already under way when drawing is switched off can
    // still be finished.
    m_drawEnabled = enabled;
}

// Applies another member's change, or a page from the pull, to the stored strokes. The document
// needs no area yet: one created later finds its strokes waiting. Remote changes do not enter any
// area's undo list.
void EngineRoom::applyToDoc(const QJsonObject &message)
{
    const QString op = message.value(QStringLiteral("op")).toString();
    const QString docId = message.value(QStringLiteral("doc")).toString();
    const int page = message.value(QStringLiteral("page")).toInt();
    Page &strokes = m_docs[docId].pages[page];
    if (op == QLatin1String("add")) {
        strokes.append(Stroke::fromJson(message.value(QStringLiteral("stroke")).toObject()));
    } else if (op == QLatin1String("remove")) {
        const QJsonArray ids = message.value(QStringLiteral("ids")).toArray();
        for (int i = strokes.size() - 1; i >= 0; --i) {
            if (ids.contains(strokes.at(i).id))
                strokes.removeAt(i);
        }
    } else if (op == QLatin1String("clear")) {
        strokes.clear();
    } else if (op == QLatin1String("load")) {
        // A load replaces the page instead of adding to it, so the pull after a reconnection does
        // not double the strokes that were already there.
        strokes.clear();
        for (const QJsonValue &value : message.value(QStringLiteral("strokes")).toArray())
            strokes.append(Stroke::fromJson(value.toObject()));
    }
    // Areas showing another page of the document repaint too, which costs little. The repaint is
    // only scheduled, so no client code can change the list during this loop.
    for (EngineArea *area : qAsConst(m_areas)) {
        if (area->docId() == docId)
            area->remoteChanged();
    }
}

void EngineRoom::handle(const QJsonObject &message)
{
    const QString op = message.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("entered")) {
        m_entered = true;
        if (m_rejoin) {
            m_rejoin = false;
            if (m_notify)
                m_notify->NotifyConnection();
        } else {
            // m_entered is tested again when the delay ends, so a client that left meanwhile hears
            // no late success.
            m_link->later(g_enterDelayMs, [this] {
                if (m_operate && m_entered)
                    m_operate->OnEnterSuccess();
            });
        }
        // Asked for after a first entry and after a reconnection alike, because strokes may have
        // changed while the member was away.
        send(QJsonObject{{QStringLiteral("op"), QStringLiteral("pull")}});
    } else if (op == QLatin1String("enterFailed")) {
        // Cleared at once, so that the connection closing during the delay is not taken for a loss
        // that calls for another attempt.
        m_wantEntered = false;
        m_rejoin = false;
        const int code = message.value(QStringLiteral("code")).toInt();
        const QString reason = message.value(QStringLiteral("text")).toString();
        m_link->later(g_enterDelayMs, [this, code, reason] {
            disconnectFromServer();
            if (m_operate)
                m_operate->OnEnterFailed(code, utf16(reason));
        });
    } else if (op == QLatin1String("userEntered")) {
        if (m_notify)
            m_notify->NotifyEnterRoom(message.value(QStringLiteral("user")).toVariant().toLongLong());
    } else if (op == QLatin1String("userLeft")) {
        if (m_notify)
            m_notify->NotifyExitRoom(message.value(QStringLiteral("user")).toVariant().toLongLong());
    } else if (op == QLatin1String("pullBegin")) {
        if (m_operate)
            m_operate->OnPullStaticStrokesBegin();
    } else if (op == QLatin1String("pullEnd")) {
        if (m_operate)
            m_operate->OnPullStaticStrokesEnd();
    } else if (op == QLatin1String("area")) {
        if (m_notify)
            m_notify->NotifyCreateArea(utf16(message.value(QStringLiteral("doc")).toString()));
    } else if (op == QLatin1String("show")) {
        if (m_notify)
            m_notify->NotifyShowArea(utf16(message.value(QStringLiteral("doc")).toString()),
                                     message.value(QStringLiteral("page")).toInt());
    } else if (op == QLatin1String("roomError")) {
        if (m_notify)
            m_notify->NotifyRoomErrorInfo(utf16(message.value(QStringLiteral("text")).toString()));
    } else if (op == QLatin1String("add") || op == QLatin1String("remove") || op == QLatin1String("clear") ||
               op == QLatin1String("load")) {
        applyToDoc(message);
    }
}

// "host:port", "scheme://host:port/…" or a bare host.
void parseServer(const QString &serverUrl, int port)
{
    InitState &state = initState();
    QUrl url(serverUrl.contains(QLatin1String("://")) ? serverUrl : QStringLiteral("tcp://") + serverUrl);
    state.host = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
    state.serverPort = port > 0 ? port : url.port(9311);
}

} // namespace

SCRIBBLE_EXPORT bool DllInit(
#ifdef SCRIBBLE_NEW_ENGINE
    const char16_t *serverUrl, const char16_t *bucketName
#else
    const char16_t *serverUrl, int port, const char16_t *bucketName
#endif
)
{
#ifdef SCRIBBLE_NEW_ENGINE
    // Zero makes parseServer take the port from the URL or its default.
    const int port = 0;
#endif
    InitState &state = initState();
    ++state.count;
    state.url = text(serverUrl);
    state.bucket = text(bucketName);
    state.port = port;
    parseServer(state.url, port);
    // An empty URL is reported as failure, yet the settings and the count are already updated at
    // this point.
    return !state.url.isEmpty();
}

#ifndef SCRIBBLE_NO_CREATE_INSTANCE
// On success the caller owns the single reference of the new object and must release it. On
// failure with a valid out, that pointer is null. Each cast names the interface, since the client
// reads the void pointer as that type.
SCRIBBLE_EXPORT bool DllCreateInstance(int id, void **out)
{
    if (!out)
        return false;
    *out = nullptr;
    if (initState().count == 0)
        return false;
    if (id == IdRoom) {
        *out = static_cast<IRoom *>(new EngineRoom());
        return true;
    }
    if (id == IdArea) {
        *out = static_cast<IArea *>(new EngineArea());
        return true;
    }
    return false;
}
#endif

SCRIBBLE_EXPORT int ScribbleEngine_liveObjects(int kind)
{
    // A kind outside 0 to 2 gives -1, which a test can tell from a count of zero.
    return (kind >= 0 && kind < KindCount) ? g_live[kind].load() : -1;
}

SCRIBBLE_EXPORT int ScribbleEngine_initCount()
{
    return initState().count;
}

SCRIBBLE_EXPORT int ScribbleEngine_lastInit(char16_t *url, int urlSize, char16_t *bucket, int bucketSize)
{
    const InitState &state = initState();
    auto copy = [](const QString &value, char16_t *out, int size) {
        if (!out || size < 1)
            return;
        // Leaves room for the terminator: a buffer of 4 receives "abc" from "abcdef". A null
        // buffer or a size below 1 is skipped, so a caller may ask for one string alone or just
        // for the returned port.
        const int n = qMin(value.size(), size - 1);
        for (int i = 0; i < n; ++i)
            out[i] = value.at(i).unicode();
        out[n] = u'\0';
    };
    copy(state.url, url, urlSize);
    copy(state.bucket, bucket, bucketSize);
    return state.port;
}

// The delays are read when an answer is scheduled, so a change does not move answers already
// waiting. Negative values count as 0.
SCRIBBLE_EXPORT void ScribbleEngine_setDelays(int enterMs, int leaveMs)
{
    g_enterDelayMs = qMax(0, enterMs);
    g_leaveDelayMs = qMax(0, leaveMs);
}

SCRIBBLE_EXPORT int ScribbleEngine_fireAreaCallback(const char16_t *docId, int slot, const char16_t *name)
{
    const QString id = text(docId);
    int fired = 0;
    // A copy, because a callback may destroy its area or create another one, which changes the
    // list during the loop. The result counts the areas with this document, whether or not the
    // slot led to a call.
    const QList<EngineArea *> areas = createdAreas();
    for (EngineArea *area : areas) {
        if (area->docId() == id) {
            area->fireCallback(slot, text(name));
            ++fired;
        }
    }
    return fired;
}
