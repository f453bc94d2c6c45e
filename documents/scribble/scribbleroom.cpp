/*
 * Loads the scribble engine library, creates engine rooms and areas through its factory function,
 * and carries calls and answers between the engine and the application. A room must be initialised
 * before it can enter; entering builds fresh callback objects, hands them to a new engine room and
 * configures it before the engine's own enter call. Engine answers arrive at the callback objects
 * at the end, which turn UTF-16 text into QString and forward to the room's private handlers.
 * Teardown runs the other way: contexts, engine room, callback objects, then the library once its
 * user count reaches zero.
 */
#include "documents/scribble/scribbleroom.h"

#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroomcallbacks.h"
#include "documents/scribble/scribbleroomdelegate.h"
#include "im/connectstatehandler.h"
#include "im/defaultimsession.h"
#include "im/joinstatehandler.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportcatalogue.h"
#include "report/scribblereports.h"
#include "widgets/confirmdialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>
#include <QTimer>

#include <vector>

namespace {

// The engine library and its entry points, shared by every room of the
// process. GUI thread only. `users` counts the rooms that initialised over
// it: the library is unloaded only when the last of them lets go, because a
// room's contexts and callbacks hold engine objects whose code lives in it.
struct EngineLibrary
{
    // Set only after load, symbol lookup and DllInit have succeeded, so a non-null pointer also
    // means an initialised engine.
    std::unique_ptr<QLibrary> library;
    ScribbleDllCreateInstanceFunc createInstance = nullptr;
    QFunctionPointer init = nullptr;
    // Raised once per room by initialize() and lowered once by uninitialize(); m_initialized in
    // the room keeps the two paired.
    int users = 0;
    // Empty means the program's own folder. Unloading leaves it alone, so a later load looks in
    // the same place.
    QString folder;
};

EngineLibrary &engineLibrary()
{
    // Built at the first call, so setEngineFolder() works before a room exists.
    static EngineLibrary library;
    return library;
}

// Buffers of the engine's DllInit, terminating zero included.
constexpr int kServerUrlBufferSize = 50;
// Leaves room for 19 characters, as the address buffer does for 49.
constexpr int kBucketBufferSize = 20;

// Opaque ARGB values, dealt out in this order. colorForUser() wraps its counter at 4, so a change
// in the number of entries needs the same change there.
constexpr QRgb kPenColors[] = {0xff00afe9, 0xffffc600, 0xff00d122, 0xff000000};

// Returns a deep copy, so the room may keep the text after the engine's callback has returned. A
// null pointer becomes a null string, which also tests as empty.
QString fromUtf16(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// A zero-filled buffer of the given size; false when the text does not fit
// before its terminating zero.
bool fillBuffer(const QString &text, int size, std::vector<char16_t> &buffer)
{
    // With size 50, a text of 49 UTF-16 units passes and one of 50 is refused, since the last
    // place belongs to the zero.
    if (text.size() > size - 1)
        return false;
    // Zeroing the whole buffer first supplies the terminator and a clean tail; the loop then
    // writes only the text itself.
    buffer.assign(size, u'\0');
    for (int i = 0; i < text.size(); ++i)
        buffer[i] = text.at(i).unicode();
    return true;
}

// Writes the same text to the log and to the error report, so the two can be matched.
void failLoad(const QString &text)
{
    qWarning().noquote() << text;
    reportErrorTip(QStringLiteral("scribble"), QStringLiteral("3001"), text, QString());
}

void unloadLibrary()
{
    // unload() is called explicitly because destroying a QLibrary does not unload it. The function
    // pointers are cleared as well, since they would point into unmapped code; createEngineArea()
    // tests createInstance before using it.
    EngineLibrary &engine = engineLibrary();
    if (engine.library) {
        engine.library->unload();
        engine.library.reset();
    }
    engine.createInstance = nullptr;
    engine.init = nullptr;
}

// Loads and initialises the library unless a room did already.
bool initLibraryIfNeeded(bool newEngine, const QString &serverUrl, const QString &bucketName)
{
    // The arguments count only for the room that really loads the library. Later rooms share the
    // engine as it was initialised then.
    EngineLibrary &engine = engineLibrary();
    if (engine.library)
        return true;
    const QString folder = ScribbleRoom::engineFolder();
    const QString name = newEngine ? QStringLiteral("libdoodle.so") : QStringLiteral("libscribble.so");
    // Kept in a local until the end: each early return leaves the shared state empty, so the next
    // initialize() starts again from the load.
    auto library = std::make_unique<QLibrary>(folder + QLatin1Char('/') + name);
    if (!library->load()) {
        qWarning().noquote() << "ScribbleRoom::initLibraryIfNeeded:" << library->errorString();
        failLoad(QStringLiteral("scribble-moudle-int-failed:load-failed"));
        return false;
    }
    // Both engines export the same two names. DllInit stays untyped here because its parameter
    // list differs between them; the cast to the right type follows once the engine is known.
    auto createInstance = reinterpret_cast<ScribbleDllCreateInstanceFunc>(library->resolve("DllCreateInstance"));
    QFunctionPointer init = library->resolve("DllInit");
    if (!createInstance || !init) {
        failLoad(QStringLiteral("scribble-moudle-int-failed:get-func-failed"));
        library->unload();
        return false;
    }
    // The engine copies into fixed buffers; a longer address or bucket name is
    // refused whole rather than cut to another server's address.
    std::vector<char16_t> url;
    std::vector<char16_t> bucket;
    // Checked before DllInit is called, so an oversized value never reaches the engine.
    if (!fillBuffer(serverUrl, kServerUrlBufferSize, url) || !fillBuffer(bucketName, kBucketBufferSize, bucket)) {
        qWarning().noquote() << "ScribbleRoom::initLibraryIfNeeded: server address (" << serverUrl.size()
                             << " characters) or bucket name (" << bucketName.size()
                             << " characters) longer than the engine takes";
        failLoad(QStringLiteral("scribble-moudle-int-failed:config-too-long"));
        library->unload();
        return false;
    }
    qInfo().noquote() << QStringLiteral("ScribbleRoom::initLibraryIfNeeded: Serverurl: %1").arg(serverUrl);
    bool ok = false;
    if (newEngine) {
        ok = reinterpret_cast<DoodleDllInitFunc>(init)(url.data(), bucket.data());
    } else {
        // Only the older engine takes a port. A configured "8080" is used as it is; an empty text,
        // a non-number or "0" gives 9311.
        bool isNumber = false;
        int port = ClientContext::instance()->configParam(QStringLiteral("scribbleport")).toInt(&isNumber);
        if (!isNumber || port == 0)
            port = 9311;
        ok = reinterpret_cast<ScribbleDllInitFunc>(init)(url.data(), port, bucket.data());
    }
    if (!ok) {
        // Refused: nothing of the engine is in use, so nothing keeps it.
        qWarning("ScribbleRoom::initLibraryIfNeeded: the engine refused its initialisation");
        library->unload();
        return false;
    }
    // From here on other rooms see the engine as loaded. The user count is raised by the caller,
    // not here.
    engine.library = std::move(library);
    engine.createInstance = createInstance;
    engine.init = init;
    return ok;
}

// Turns a user id into the int the engine expects. An id that does not fit is cut to its last nine
// characters, because nine digits are at most 999999999 and so stay within an int: "12345678901"
// overflows, and "345678901" is used instead. Where that tail is no number either, the result is
// 0.
int translateId(const QString &userId)
{
    bool ok = false;
    int id = userId.toInt(&ok);
    if (ok)
        return id;
    id = userId.right(9).toInt(&ok);
    if (ok)
        return id;
    qInfo("ScribbleRoom::Scribble:translateId id failed");
    return 0;
}

} // namespace

ScribbleRoom::ScribbleRoom(QObject *parent)
    : QObject(parent)
{}

ScribbleRoom::~ScribbleRoom()
{
    // Has to happen before the members are destroyed. They go in reverse order of declaration, so
    // the callback objects would be freed while m_engineRoom still held an engine room that points
    // to them.
    uninitialize();
}

// Read at the next load only; a library already loaded stays in use.
void ScribbleRoom::setEngineFolder(const QString &folder)
{
    engineLibrary().folder = folder;
}

QString ScribbleRoom::engineFolder()
{
    // Setting an empty folder therefore restores the default.
    const QString &folder = engineLibrary().folder;
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

bool ScribbleRoom::isEngineLoaded()
{
    return engineLibrary().library != nullptr;
}

bool ScribbleRoom::initialize()
{
    // A repeated call must not raise the user count again, or the library would stay loaded after
    // the last room let go.
    if (m_initialized)
        return true;
    m_engineRoom.reset();
    ClientContext *context = ClientContext::instance();
    QString serverUrl;
    QString bucketName;
    const bool newEngine = context && context->scribbleServerConfig(serverUrl, bucketName);
    m_initialized = initLibraryIfNeeded(newEngine, serverUrl, bucketName);
    // Counted only on success, matching uninitialize(), which returns early for a room that is not
    // initialised.
    if (m_initialized)
        ++engineLibrary().users;
    return m_initialized;
}

bool ScribbleRoom::uninitialize()
{
    // Makes a second call harmless, such as the destructor's after an explicit uninitialize(): the
    // count is not lowered twice.
    if (!m_initialized)
        return true;
    // Must come while m_initialized is still true, since LeaveRoom() does nothing otherwise. An
    // answer the engine gives during this call is still emitted as a signal.
    LeaveRoom();
    m_entered = false;
    // Engine objects are released before the library can be unloaded below, because releasing them
    // runs code inside it.
    m_engineRoom.reset();
    m_contexts.clear();
    m_initialized = false;
    releaseCallbacks();
    EngineLibrary &engine = engineLibrary();
    // With two rooms initialised, the first to go takes the count from 2 to 1 and the library
    // stays; the second takes it to 0 and unloads it.
    if (--engine.users <= 0) {
        engine.users = 0;
        unloadLibrary();
    }
    return true;
}

void ScribbleRoom::releaseCallbacks()
{
    m_operateCallBack.reset();
    m_notifyCallBack.reset();
    // The delegate is told through prepareDelete() before it is freed, so that call must stay
    // ahead of the reset.
    if (m_delegate) {
        qInfo("ScribbleRoom::uninitialize:delete ScribbleRoomDelegate");
        m_delegate->prepareDelete();
        m_delegate.reset();
    }
}

void ScribbleRoom::EnterRoom(int role, const QString &roomId, const QString &userId, int roomType)
{
    // Error texts are counted per stay in a room, so the report limit in onNotifyRoomErrorInfo()
    // starts afresh.
    m_roomErrors.clear();
    qInfo().noquote() << QStringLiteral("ScribbleRoom::EnterRoom: eRole: %1 roomid: %2 userid: %3 roomType:%4")
                             .arg(role)
                             .arg(roomId, userId)
                             .arg(roomType);
    if (!m_initialized) {
        qInfo("ScribbleRoom::EnterRoom but not init");
        return;
    }
    // The new engine room is created before the old one is left. If creation fails, the room
    // entered earlier stays as it was.
    void *object = nullptr;
    if (!engineLibrary().createInstance(Scribble::IdRoom, &object) || !object) {
        qCritical("--scribble-create-failed");
        return;
    }
    auto engineRoom = ScribbleHandle<Scribble::IRoom>::adopt(static_cast<Scribble::IRoom *>(object));
    // A room entered before is left first. The engine keeps plain pointers to
    // the callback objects until its Uninit, and the contexts' areas keep the
    // engine room alive past our release: without the leave, that room would
    // stay in the server's room and call the callback objects freed next.
    leaveEngineRoom();
    releaseCallbacks();
    m_operateCallBack = std::make_unique<ScribbleRoomCallBack>(this);
    m_notifyCallBack = std::make_unique<ScribbleNotifyBack>(this);
    m_delegate = std::make_unique<ScribbleRoomDelegate>(this);
    // Stored before the calls below, so that a handler the engine runs during them already works
    // on the new room.
    m_engineRoom = std::move(engineRoom);
    m_role = role;
    m_roomType = roomType;

    Scribble::IRoom *room = m_engineRoom.get();
    // The engine receives plain pointers; ownership stays with the unique_ptr members. Callbacks,
    // delegate, language and class size are all set before EnterRoom, the call that joins.
    room->Init(role, m_notifyCallBack.get(), m_operateCallBack.get(), 0, 0, true);
    room->SetDelegate(m_delegate.get());
    ClientContext *context = ClientContext::instance();
    const QString language = context ? context->language() : QStringLiteral("ch");
    room->SetLanguage(reinterpret_cast<const char16_t *>(language.utf16()));
    // Type 1 sets neither flag, type 2 only the second, type 3 both.
    room->SetLargeClass(roomType == 3);
    room->SetManyMembers(roomType != 1);

    const int numericId = translateId(userId);
    m_roomId = roomId;
    User *user = context ? context->currentUser() : nullptr;
    const QString name = user ? user->name() : QString();
    room->EnterRoom(numericId, reinterpret_cast<const char16_t *>(roomId.utf16()), roomType,
                    reinterpret_cast<const char16_t *>(name.utf16()));
    // Connected once for the lifetime of this object. Entering again adds no second connection,
    // and setLanguage() acts on whichever engine room is current.
    if (context && !m_languageConnection)
        m_languageConnection =
            connect(context, &ClientContext::signal_languageChanged, this, &ScribbleRoom::setLanguage);
    reportScribbleEnterRoom(roomType);
}

void ScribbleRoom::LeaveRoom()
{
    m_roomErrors.clear();
    if (!m_initialized) {
        qInfo("ScribbleRoom::LeaveRoom:not init");
        return;
    }
    // Done even without an engine room, since areas need only an initialised library and contexts
    // can exist before a room is entered.
    closeAllContexts();
    if (!m_engineRoom) {
        qInfo("ScribbleRoom::LeaveRoom: scribbleRoom not init");
        return;
    }
    reportScribbleLeaveRoom();
    qInfo("ScribbleRoom::LeaveRoom");
    // The public LeaveRoom() adds the report and clears the room id; the engine side is shared
    // with EnterRoom(), which leaves an old room without either.
    leaveEngineRoom();
    m_roomId.clear();
}

void ScribbleRoom::leaveEngineRoom()
{
    // Needed for the call from EnterRoom(); after LeaveRoom() the map is already empty.
    closeAllContexts();
    if (!m_engineRoom)
        return;
    // Uninit takes our callback objects back from the engine: after it the
    // engine room calls none of them, however long it lives on.
    m_engineRoom->LeaveRoom();
    m_engineRoom->Uninit();
    m_engineRoom.reset();
    m_entered = false;
}

ScribbleContext *ScribbleRoom::contextByDocId(const QString &docId) const
{
    // constFind neither inserts a missing key nor detaches the map. The pointer returned is
    // borrowed and lasts only while some holder keeps the context.
    auto it = m_contexts.constFind(docId);
    return it == m_contexts.constEnd() ? nullptr : it.value().get();
}

ScribbleHandle<Scribble::IArea> ScribbleRoom::createEngineArea()
{
    // Requires an initialised library but no engine room. Each failure gives an empty handle,
    // which callers test.
    if (!m_initialized || !engineLibrary().createInstance)
        return {};
    void *object = nullptr;
    if (!engineLibrary().createInstance(Scribble::IdArea, &object) || !object)
        return {};
    return ScribbleHandle<Scribble::IArea>::adopt(static_cast<Scribble::IArea *>(object));
}

ScribbleContext *ScribbleRoom::createOrGetContextByDocId(const QString &docId)
{
    qInfo().noquote() << "ScribbleRoom::createOrGetContextByDocId:" << docId;
    if (ScribbleContext *context = contextByDocId(docId))
        return context;
    // Without an area nothing is put in the map, so a later call for the same id tries again.
    ScribbleHandle<Scribble::IArea> area = createEngineArea();
    if (!area)
        return nullptr;
    qInfo().noquote() << "ScribbleRoom::createContextByDocId:" << docId;
    auto context = std::make_shared<ScribbleContext>(docId, this, std::move(area));
    m_contexts.insert(docId, context);
    return context.get();
}

bool ScribbleRoom::closeContextByDocId(const QString &docId)
{
    auto it = m_contexts.find(docId);
    if (it == m_contexts.end())
        return false;
    // The map's entry may be the last holder: the context closes its area as
    // it goes.
    std::shared_ptr<ScribbleContext> context = it.value();
    // The local copy keeps the context alive over the erase. If it is the last holder, the context
    // is destroyed on return, when the map no longer lists it.
    m_contexts.erase(it);
    return true;
}

void ScribbleRoom::closeAllContexts()
{
    // Clearing the map destroys only contexts nobody else shares, so each is closed explicitly
    // first.
    for (const auto &context : qAsConst(m_contexts))
        context->close();
    m_contexts.clear();
}

QColor ScribbleRoom::colorForUser(const QString &userId)
{
    auto it = m_colors.constFind(userId);
    if (it != m_colors.constEnd())
        return QColor::fromRgba(it.value());
    // The first four users get the four colours in turn; for the fifth, 4 % 4 is 0 and the first
    // colour comes round again. Leaving a room clears neither map nor counter, so a known user
    // keeps the same colour.
    const QRgb color = kPenColors[m_colorCounter % 4];
    m_colors.insert(userId, color);
    ++m_colorCounter;
    return QColor::fromRgba(color);
}

void ScribbleRoom::sendScribbleColor(const QString &userId)
{
    // The colour is assigned and remembered even when there is no session to send it to.
    const QColor color = colorForUser(userId);
    if (ImSession *session = DefaultImSession::instance())
        session->setScribbleColor(userId, color.rgba());
}

void ScribbleRoom::setColor(const QColor &color)
{
    m_penColor = color;
    if (m_engineRoom)
        m_engineRoom->SetColor(color.rgba());
}

void ScribbleRoom::setDrawMode(int mode)
{
    m_drawMode = mode;
    if (m_engineRoom)
        m_engineRoom->SetDrawMode(mode);
}

void ScribbleRoom::setPenWidth(int width)
{
    m_penWidth = width;
    if (m_engineRoom)
        m_engineRoom->SetPenWidth(width);
}

void ScribbleRoom::setFontSize(int size)
{
    m_fontSize = size;
    if (m_engineRoom)
        m_engineRoom->SetFontSize(size);
}

void ScribbleRoom::setEraserSize(int size)
{
    m_eraserSize = size;
    if (m_engineRoom)
        m_engineRoom->SetEraserSize(size);
}

QColor ScribbleRoom::color()
{
    // Reading also refreshes the stored value, so after the room is left this still answers with
    // the last colour read or set. drawMode() and fontSize() work alike.
    if (m_engineRoom)
        m_penColor = QColor::fromRgba(m_engineRoom->GetColor());
    return m_penColor;
}

int ScribbleRoom::drawMode()
{
    if (m_engineRoom)
        m_drawMode = m_engineRoom->GetDrawMode();
    return m_drawMode;
}

int ScribbleRoom::fontSize()
{
    if (m_engineRoom)
        m_fontSize = m_engineRoom->GetFontSize();
    return m_fontSize;
}

void ScribbleRoom::setDrawEnabled(bool enabled)
{
    // Not remembered: without an engine room the call has no effect and is not repeated on
    // entering.
    if (m_engineRoom)
        m_engineRoom->SetDrawEnabled(enabled);
}

void ScribbleRoom::setPreClassMode(bool preClass)
{
    if (m_engineRoom)
        m_engineRoom->SetPreClassMode(preClass);
}

void ScribbleRoom::setScribbleFrame(ScribbleFrame *frame)
{
    // Held in a QPointer, which turns null by itself when the frame is destroyed, so
    // scribbleFrame() returns no dangling pointer.
    m_scribbleFrame = frame;
    if (frame)
        frame->setScribbleRoom(this);
}

ScribbleFrame *ScribbleRoom::scribbleFrame() const
{
    return m_scribbleFrame;
}

int ScribbleRoom::roomType() const
{
    // Affects only what callers read; EnterRoom() passes the value to the engine as given.
    return (m_roomType >= 1 && m_roomType <= 3) ? m_roomType : 0;
}

void ScribbleRoom::setLanguage(const QString &language)
{
    // Nothing is lost without a room, because EnterRoom() takes the current language from the
    // client context.
    if (m_engineRoom)
        m_engineRoom->SetLanguage(reinterpret_cast<const char16_t *>(language.utf16()));
}

void ScribbleRoom::popTipsDialog(const QString &text)
{
    popTipDialog(text, true, nullptr);
}

void ScribbleRoom::onEnterSuccess()
{
    qInfo("ScribbleRoom::onEnterSuccess");
    // Told before the check below, so the join sequence gets its answer even if this room is no
    // longer initialised.
    JoinStateHandler::instance()->scribbleJoinFinished(true);
    if (!m_initialized)
        return;
    m_entered = true;
    emit EnterRoomResult(0);
    reportScribbleEnterRoomRet(0, QString());
}

void ScribbleRoom::onEnterFailed(int code, const QString &text)
{
    qInfo().noquote() << "ScribbleRoom::onEnterFailed:code=" << code << ",errormsg=:" << text;
    JoinStateHandler::instance()->scribbleJoinFinished(false);
    if (!m_initialized)
        return;
    emit EnterRoomResult(code);
    // Code 7 with the text "timeout" is reported as "code-7,timeout". The text is appended after
    // arg(), so percent signs in it are not taken for placeholders.
    reportScribbleEnterRoomRet(1, QStringLiteral("code-%1,").arg(code) + text);
}

void ScribbleRoom::onLeaveSuccess()
{
    qInfo("ScribbleRoom::onLeaveSuccess");
    if (m_initialized)
        emit LeaveRoomResult(0);
}

void ScribbleRoom::onLeaveFailed(int code, const QString &text)
{
    qInfo().noquote() << "ScribbleRoom::onLeaveFailed: code=" << code << ",errormsg=" << text;
    if (m_initialized)
        emit LeaveRoomResult(code);
}

void ScribbleRoom::onTipText(const QString &text)
{
    // Deferred to the event loop so the engine's callback has returned before the dialog opens.
    // With this room as the timer's context, the call is dropped if the room is destroyed first.
    QTimer::singleShot(5, this, [this, text] { popTipsDialog(text); });
}

void ScribbleRoom::onNotifyShowArea(const QString &docId, int page)
{
    qInfo().noquote() << "ScribbleRoom::onNotifyShowArea: docId=" << docId << ", pageIndex=" << page;
    emit NotifyShowDoc(docId, page);
}

void ScribbleRoom::onNotifyEnterRoom(qint64 userId)
{
    qInfo().noquote() << "ScribbleRoom::notifyEnterRoom,userid:" << userId;
    // The decimal text of the id is the key for the colour, so a member who comes back is sent the
    // same one.
    const QString id = QString::number(userId);
    const QColor color = colorForUser(id);
    if (ImSession *session = DefaultImSession::instance())
        session->setScribbleColor(id, color.rgba());
    qInfo().noquote() << "--setScribbleColor:" << color.rgba() << ", to user " << id;
}

void ScribbleRoom::onNotifyDisconnection()
{
    qInfo("ScribbleNotifyBack::notifyDisconnection");
    ClientContext *context = ClientContext::instance();
    // Only the newer engine has drawing and the tool frame disabled; the report, the state handler
    // and the signal follow for both. onNotifyConnection() undoes this step by step.
    if (context && context->isNewScribble()) {
        setDrawEnabled(false);
        emit NotificationCenter::instance()->signal_enableScribbleFrame(false);
    }
    reportScribbleDisconnect();
    ConnectStateHandler::instance()->onScribbleDisconnect();
    emit signal_scribbleDisconnect();
}

void ScribbleRoom::onNotifyConnection()
{
    qInfo("ScribbleNotifyBack::notifyConnection");
    ClientContext *context = ClientContext::instance();
    if (context && context->isNewScribble()) {
        setDrawEnabled(true);
        emit NotificationCenter::instance()->signal_enableScribbleFrame(true);
    }
    reportScribbleReconnected();
    ConnectStateHandler::instance()->onScribbleReconnect();
    emit signal_scribbleReconnect();
}

void ScribbleRoom::onNotifyCreateArea(const QString &docId)
{
    qInfo().noquote() << "ScribbleRoom::onNotifyCreateArea:" << docId;
    // A context already made for this document is kept, along with its area.
    if (contextByDocId(docId))
        return;
    ScribbleHandle<Scribble::IArea> area = createEngineArea();
    if (!area)
        return;
    auto context = std::make_shared<ScribbleContext>(docId, this, std::move(area));
    // Inserted before initArea(), so a lookup by document id during that call finds this context.
    // createOrGetContextByDocId() does not call initArea().
    m_contexts.insert(docId, context);
    context->initArea();
}

void ScribbleRoom::onNotifyRoomErrorInfo(const QString &text)
{
    qInfo().noquote() << "ScribbleRoom::onNotifyRoomErrorInfo:" << text;
    if (text.isEmpty())
        return;
    // A text seen for the first time starts at 0 and becomes 1. The fourth repeat of the same
    // text, count 5, is logged above but no longer reported, so a recurring error cannot flood the
    // reports.
    const int count = ++m_roomErrors[text];
    if (count <= 4)
        reportErrorTip(QStringLiteral("scribble"), QStringLiteral("3000"), text, QString());
}

// --- callback objects -------------------------------------------------------

bool ScribbleRoomCallBack::QueryInterface(int, void **out)
{
    // Cast to the interface before it is stored as void, so the address is that of the interface
    // the engine will use. The requested id is not examined.
    if (out)
        *out = static_cast<Scribble::IRoomOperateCallBack *>(this);
    return true;
}

void ScribbleRoomCallBack::OnDestroyRoom(const char16_t *roomId)
{
    qInfo().noquote() << "[scribble] Scribble::onDestoryRoom,roomid:" << fromUtf16(roomId);
}

void ScribbleRoomCallBack::OnDestroyRoomFailed(int code, const char16_t *text)
{
    qInfo().noquote() << "[scribble] Scribble::onDestoryRoomFail,code:" << code << ",Error:" << fromUtf16(text);
}

void ScribbleRoomCallBack::OnEnterSuccess()
{
    if (m_room)
        m_room->onEnterSuccess();
}

void ScribbleRoomCallBack::OnEnterFailed(int code, const char16_t *text)
{
    // A null text from the engine arrives in the handler as an empty string.
    if (m_room)
        m_room->onEnterFailed(code, fromUtf16(text));
}

void ScribbleRoomCallBack::OnLeaveSuccess()
{
    if (m_room)
        m_room->onLeaveSuccess();
}

void ScribbleRoomCallBack::OnLeaveFailed(int code, const char16_t *text)
{
    if (m_room)
        m_room->onLeaveFailed(code, fromUtf16(text));
}

void ScribbleRoomCallBack::OnAuthorizeSuccess(int64_t userId)
{
    qInfo().noquote() << "ScribbleRoom::onAuthorizeSuccess:userid=" << userId;
}

void ScribbleRoomCallBack::OnAuthorizeFailed(int64_t userId, int code, const char16_t *text)
{
    qInfo().noquote() << "ScribbleRoom::onAuthorizeFailed: userId=" << userId << ", code=" << code
                      << ",errormsg=" << fromUtf16(text);
}

void ScribbleRoomCallBack::OnTipText(const char16_t *text)
{
    if (m_room)
        m_room->onTipText(fromUtf16(text));
}

void ScribbleRoomCallBack::OnPullStaticStrokesBegin()
{
    // Emitted directly, since the room keeps no state about the pull; the undo and redo states
    // below are passed on in the same way.
    if (m_room)
        emit m_room->signal_pullStaticStrokesBegin();
}

void ScribbleRoomCallBack::OnPullStaticStrokesEnd()
{
    if (m_room)
        emit m_room->signal_pullStaticStrokesEnd();
}

void ScribbleRoomCallBack::OnRedoState(bool possible)
{
    if (m_room)
        emit m_room->RedoStateChanged(possible);
}

void ScribbleRoomCallBack::OnUndoState(bool possible)
{
    if (m_room)
        emit m_room->UndoStateChanged(possible);
}

bool ScribbleNotifyBack::QueryInterface(int, void **out)
{
    if (out)
        *out = static_cast<Scribble::IRoomNotifyCallBack *>(this);
    return true;
}

void ScribbleNotifyBack::NotifyShowArea(const char16_t *docId, int page)
{
    if (m_room)
        m_room->onNotifyShowArea(fromUtf16(docId), page);
}

void ScribbleNotifyBack::NotifyEnterRoom(int64_t userId)
{
    if (m_room)
        m_room->onNotifyEnterRoom(userId);
}

void ScribbleNotifyBack::NotifyExitRoom(int64_t userId)
{
    // Logged only: the member's colour stays assigned in the room.
    qInfo().noquote() << "ScribbleRoom::notifyExitRoom,userid:" << userId;
}

void ScribbleNotifyBack::NotifyAuthorize(int value)
{
    qInfo().noquote() << "ScribbleRoom:::notifyAuthorize:" << value;
}

void ScribbleNotifyBack::NotifyDisconnection()
{
    if (m_room)
        m_room->onNotifyDisconnection();
}

void ScribbleNotifyBack::NotifyConnection()
{
    if (m_room)
        m_room->onNotifyConnection();
}

void ScribbleNotifyBack::NotifyCreateArea(const char16_t *docId)
{
    if (m_room)
        m_room->onNotifyCreateArea(fromUtf16(docId));
}

void ScribbleNotifyBack::NotifyRoomErrorInfo(const char16_t *text)
{
    // A null text becomes empty, and the handler drops it after its log line.
    if (m_room)
        m_room->onNotifyRoomErrorInfo(fromUtf16(text));
}
