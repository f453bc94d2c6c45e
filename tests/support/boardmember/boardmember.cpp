/*
 * Turns JSON commands into calls on a scribble room and its panel, and writes back what came of
 * them. run() picks a branch by the command's name. The room exists from construction, but the
 * window and panel are made by scribbleEnter, so showDoc, draw and pixels fail before it. Entering
 * waits in a nested event loop for the room's answer, drawing sends mouse events to the shown
 * document's canvas, and colours are read back from the screen rather than from the widgets.
 */
#include "boardmember.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"
#include "stream/streamsession.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// A missing value, or one that is no array, gives (0, 0), and so does a missing half of the pair.
// A fraction counts as missing too: [10.5, 3] becomes (0, 3), since toInt() takes whole numbers
// only.
QPoint pointOf(const QJsonValue &value)
{
    const QJsonArray pair = value.toArray();
    return QPoint(pair.at(0).toInt(), pair.at(1).toInt());
}

} // namespace

BoardMember::BoardMember() : m_room(std::make_unique<ScribbleRoom>())
{
    // A static setting of the class, made here so that it is in place before enter() initialises
    // the room.
    ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
}

BoardMember::~BoardMember()
{
    // The room's contexts go before the panel they are shown in.
    m_room.reset();
    // Members are destroyed in reverse order, which would give the same sequence; the explicit
    // resets keep it independent of how the header orders them.
    m_board.reset();
}

// The first call settles the kind of panel. Later calls return at once, so a member that enters
// again with another role keeps the window and panel it has.
void BoardMember::ensureBoard(bool teacher)
{
    if (m_board)
        return;
    m_board = std::make_unique<QWidget>();
    m_board->setWindowTitle(QStringLiteral("board"));
    m_board->setStyleSheet(QStringLiteral("background: white;"));
    // Window and panel have the same fixed size and the panel starts at the window's corner, so
    // board coordinates hold for both.
    m_board->setFixedSize(1280, 720);
    m_board->move(0, 0);
    m_panel = teacher ? new WhiteBoardPanel(m_board.get()) : new SlaveWhiteboardPanel(m_board.get());
    m_panel->resize(1280, 720, QRect(0, 0, 1280, 720));
    m_board->show();
    // A window that is not exposed in time is only logged; the command goes on.
    if (!QTest::qWaitForWindowExposed(m_board.get(), 5000))
        qWarning("BoardMember: the board window was not exposed");
}

bool BoardMember::run(const QJsonObject &command, QJsonObject *result, bool *handled)
{
    // A command without a name gives an empty string, matches no branch and ends as not handled.
    const QString cmd = command.value(QStringLiteral("cmd")).toString();
    *handled = true;
    if (cmd == QLatin1String("scribbleEnter"))
        return enter(command, result);
    if (cmd == QLatin1String("scribbleLeave")) {
        m_room->LeaveRoom();
        return true;
    }
    if (cmd == QLatin1String("classStatus")) {
        ClassEntry *entry = ClientContext::instance()->currentClass();
        if (entry)
            entry->setStatus(command.value(QStringLiteral("status")).toInt());
        return entry != nullptr;
    }
    if (cmd == QLatin1String("showDoc")) {
        if (!m_panel)
            return false;
        const QString docId = command.value(QStringLiteral("docId")).toString();
        const int page = command.value(QStringLiteral("page")).toInt();
        if (m_room->isTeacherRole())
            m_panel->setCurrentDoc(docId, page);
        else
            m_panel->setCurrentDocOnRecvMsg(docId, page);
        return true;
    }
    if (cmd == QLatin1String("draw"))
        return draw(command);
    if (cmd == QLatin1String("pixels"))
        return pixels(command, result);
    if (cmd == QLatin1String("strokes")) {
        ScribbleContext *context = m_room->contextByDocId(command.value(QStringLiteral("docId")).toString());
        *result = {{QStringLiteral("have"), context && context->haveStoke()}};
        return true;
    }
    // Before the first enter this still succeeds, with an empty docId and page -1.
    if (cmd == QLatin1String("shown")) {
        *result = {{QStringLiteral("docId"), m_panel ? m_panel->currentDocId() : QString()},
                   {QStringLiteral("page"), m_panel ? m_panel->currentPage() : -1}};
        return true;
    }
    if (cmd == QLatin1String("rejectTalk")) {
        StreamSession *session = StreamSession::current();
        if (session)
            session->rejectTalk(command.value(QStringLiteral("reason")).toString());
        return session != nullptr;
    }
    if (cmd == QLatin1String("answerPings")) {
        // The old connection goes first whatever the command asks. Without this, two "on" commands
        // in a row would answer each ping twice. Disconnecting a connection that was never made
        // does nothing.
        QObject::disconnect(m_pingAnswers);
        StreamSession *session = StreamSession::current();
        if (!session)
            return false;
        if (command.value(QStringLiteral("on")).toBool()) {
            // The session is also the context object, so the connection ends with it and the
            // captured pointer is not used after its death. A later session needs the command
            // again.
            m_pingAnswers = QObject::connect(session, &StreamSession::signal_pingStreamTalker, session,
                                             [session](const QString &actorId) {
                                                 DefaultImSession *im = DefaultImSession::instance();
                                                 if (im && actorId == im->actorId())
                                                     session->streamTalkerAck(actorId, true);
                                             });
        }
        return true;
    }
    *handled = false;
    return false;
}

// Returns true only for code 0. The result is written once the room has initialised, also when
// entering failed; if initialize() fails, it stays untouched.
bool BoardMember::enter(const QJsonObject &command, QJsonObject *result)
{
    const int role = command.value(QStringLiteral("role")).toInt(2);
    ensureBoard(role == 1);
    ClientContext *context = ClientContext::instance();
    // Both parameters are set before initialize(), so that the room finds them when it starts.
    context->setConfigParam(QStringLiteral("newScribble"), QStringLiteral("true"));
    context->setConfigParam(QStringLiteral("newScribbleServerUrl"), command.value(QStringLiteral("server")).toString());
    if (!m_room->initialize())
        return false;
    m_panel->setScribbleRoom(m_room.get());
    QEventLoop loop;
    // Stays -100 when no answer comes within the 20 seconds below, so a timeout is reported as
    // that code and as a failure.
    int code = -100;
    const auto connection = QObject::connect(m_room.get(), &ScribbleRoom::EnterRoomResult, &loop, [&](int answer) {
        code = answer;
        loop.quit();
    });
    // The loop is the timer's receiver, so a timer still pending when this function returns dies
    // with it.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    m_room->EnterRoom(role, command.value(QStringLiteral("lesson")).toString(),
                      command.value(QStringLiteral("user")).toString(),
                      command.value(QStringLiteral("roomType")).toInt(2));
    loop.exec();
    // The lambda writes to locals of this call while the room lives on, so the connection must not
    // outlast them.
    QObject::disconnect(connection);
    m_room->setDrawEnabled(role == 1);
    m_panel->showPanel();
    *result = {{QStringLiteral("code"), code}};
    return code == 0;
}

// Fails without sending any event when there is no panel, no context for the shown document, or no
// canvas in its frame.
bool BoardMember::draw(const QJsonObject &command)
{
    ScribbleContext *context = m_panel ? m_room->contextByDocId(m_panel->currentDocId()) : nullptr;
    QWidget *canvas = context && context->hostFrame()
                          ? context->hostFrame()->findChild<QWidget *>(QStringLiteral("scribbleCanvas"))
                          : nullptr;
    if (!canvas)
        return false;
    // Overrides what enter() set for the role and stays on afterwards, so a follower can draw as
    // well.
    m_room->setDrawEnabled(true);
    m_room->setDrawMode(2);
    // Read as a double because an opaque ARGB value does not fit an int: the default 0xffd20000 is
    // 4291952640, above 2147483647, and toInt() would fall back to its own default.
    m_room->setColor(QColor::fromRgba(static_cast<QRgb>(command.value(QStringLiteral("color")).toDouble(0xffd20000))));
    m_room->setPenWidth(command.value(QStringLiteral("width")).toInt(6));
    // Mouse events take the canvas's own coordinates. With the canvas at (100, 50) on the board,
    // board point (300, 200) becomes (200, 150).
    const QPoint from = canvas->mapFrom(m_board.get(), pointOf(command.value(QStringLiteral("from"))));
    const QPoint to = canvas->mapFrom(m_board.get(), pointOf(command.value(QStringLiteral("to"))));
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    // Multiplying before dividing keeps rounding errors from adding up: over a distance of 25,
    // step 3 gives 75 / 10, rounded to 8, where dividing first would give 3 * 3 = 9. Step 10 lands
    // exactly on the end point.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(canvas, from + (to - from) * step / 10);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    return true;
}

bool BoardMember::pixels(const QJsonObject &command, QJsonObject *result)
{
    if (!m_board)
        return false;
    // What the display shows, after every pending paint.
    QCoreApplication::processEvents();
    m_board->repaint();
    QScreen *screen = m_board->screen();
    const QImage grab = screen->grabWindow(m_board->winId()).toImage();
    QJsonArray colors;
    for (const QJsonValue &value : command.value(QStringLiteral("points")).toArray()) {
        const QPoint point = pointOf(value);
        // One entry per requested point, in the same order. -1 marks a point outside the grab and
        // cannot be mistaken for a colour, as those are not negative; opaque white, for example,
        // is 4294967295.
        colors.append(grab.rect().contains(point) ? double(grab.pixel(point)) : -1.0);
    }
    *result = {{QStringLiteral("colors"), colors}};
    return true;
}
