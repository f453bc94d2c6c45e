#pragma once

// The binding of the outside scribble engine: a shared library ("libdoodle.so"
// for the new engine, "libscribble.so" for the older one) that draws,
// synchronises and stores whiteboard strokes. The client loads it at run time
// and reaches it only through the two exports and the interfaces below.
//
// Every interface derives from IScribbleUnknown and is reference counted: an
// object lives until its last Release. The virtual operations are listed in
// slot order; a slot the engine does not use by the client is reserved, so
// that slot numbers stay those of the engine's binary interface.
//
// Texts cross the boundary as zero-terminated UTF-16 strings.

#include <cstdint>

class QDataStream;
class QPixmap;
class QWidget;

namespace Scribble {

// Identifiers of DllCreateInstance and of QueryInterface.
enum InterfaceId : int {
    IdArea = 1001,
    IdAreaCallBack = 1002,
    IdRoom = 1003,
    IdRoomDelegate = 1006,
};

// Draw modes of IRoom::SetDrawMode.
enum DrawMode : int {
    DrawSelect = 1,
    DrawPen = 2,
    DrawLaser = 3,
    DrawLine = 4,
    DrawArrow = 5,
    DrawRectangle = 6,
    DrawTriangle = 7,
    DrawCircle = 8,
    DrawText = 10,
    DrawSmartEraser = 11,
};

// Commands of IArea::DoCommand and IArea::CanDo.
enum Command : int {
    CommandDeleteSelection = 2,
    CommandClear = 3,
    CommandRedo = 4,
    CommandUndo = 5,
};

class IScribbleUnknown
{
public:
    // Answers whether the object has the interface of the id; when it has and
    // out is given, writes that interface there.
    virtual bool QueryInterface(int id, void **out) = 0;
    virtual int AddRef() = 0;
    // Frees the object at its last release; returns the remaining count.
    virtual int Release() = 0;

protected:
    ~IScribbleUnknown() = default;
};

class IUploadCallBack : public IScribbleUnknown
{
public:
    virtual void Reserved3() = 0;
    // Slot 4: the answer to IRoomDelegate::UploadImage.
    virtual void OnUploadFinished(bool success, const char16_t *errorText, const char16_t *url) = 0;

protected:
    ~IUploadCallBack() = default;
};

// Implemented by the client; the room asks it to upload a local picture.
class IRoomDelegate : public IScribbleUnknown
{
public:
    virtual void Reserved3() = 0;
    // Slot 4: upload the file and answer through the callback (which the
    // delegate keeps a reference to until it answers).
    virtual void UploadImage(const char16_t *localPath, IUploadCallBack *callback) = 0;

protected:
    ~IRoomDelegate() = default;
};

// Implemented by the client: answers to the room's own operations.
class IRoomOperateCallBack : public IScribbleUnknown
{
public:
    virtual void Reserved3() = 0;
    virtual void OnDestroyRoom(const char16_t *roomId) = 0;                                    // 4
    virtual void OnDestroyRoomFailed(int code, const char16_t *text) = 0;                      // 5
    virtual void OnEnterSuccess() = 0;                                                         // 6
    virtual void OnEnterFailed(int code, const char16_t *text) = 0;                            // 7
    virtual void OnLeaveSuccess() = 0;                                                         // 8
    virtual void OnLeaveFailed(int code, const char16_t *text) = 0;                            // 9
    virtual void OnAuthorizeSuccess(int64_t userId) = 0;                                       // 10
    virtual void OnAuthorizeFailed(int64_t userId, int code, const char16_t *text) = 0;        // 11
    virtual void OnTipText(const char16_t *text) = 0;                                          // 12
    virtual void OnPullStaticStrokesBegin() = 0;                                               // 13
    virtual void OnPullStaticStrokesEnd() = 0;                                                 // 14
    virtual void OnRedoState(bool possible) = 0;                                               // 15
    virtual void OnUndoState(bool possible) = 0;                                               // 16

protected:
    ~IRoomOperateCallBack() = default;
};

// Implemented by the client: what other members and the server do.
class IRoomNotifyCallBack : public IScribbleUnknown
{
public:
    virtual void NotifyShowArea(const char16_t *docId, int page) = 0;                          // 3
    virtual void NotifyEnterRoom(int64_t userId) = 0;                                          // 4
    virtual void NotifyExitRoom(int64_t userId) = 0;                                           // 5
    virtual void NotifyAuthorize(int value) = 0;                                               // 6
    virtual void NotifyDisconnection() = 0;                                                    // 7
    virtual void NotifyConnection() = 0;                                                       // 8
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual void NotifyCreateArea(const char16_t *docId) = 0;                                  // 11
    virtual void NotifyRoomErrorInfo(const char16_t *text) = 0;                                // 12
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;

protected:
    ~IRoomNotifyCallBack() = default;
};

// Implemented by the client: what happens inside one drawing area.
class IAreaCallBack : public IScribbleUnknown
{
public:
    virtual void OnRedoState(bool possible) = 0;                                               // 3
    virtual void OnUndoState(bool possible) = 0;                                               // 4
    virtual void OnEnterTextEdit() = 0;                                                        // 5
    virtual void OnSmartPenConnected(const char16_t *name) = 0;                                // 6
    virtual void OnSmartPenConnectFailed() = 0;                                                // 7
    virtual void OnSmartPenDisconnected(const char16_t *name) = 0;                             // 8
    virtual void OnActivateSucceeded() = 0;                                                    // 9
    virtual void OnActivateFailed() = 0;                                                       // 10
    virtual void OnActivateFailedAgain() = 0;                                                  // 11

protected:
    ~IAreaCallBack() = default;
};

// One lesson's room on the scribble server. Operations answer through the
// callbacks given to Init, on the event loop of the thread that created the
// room.
//
// The room holds the callbacks of Init and the delegate by plain pointer (a
// client's callback objects need not count): the client keeps them alive
// until it calls Uninit, which gives all of them back, and only then frees
// them. After LeaveRoom the room calls the notify callback no more; the
// leave's answer comes through the operate callback unless Uninit came
// first. Areas hold a reference to their room, so the room may outlive the
// client's own reference: releasing it is no Uninit.
class IRoom : public IScribbleUnknown
{
public:
    virtual void Reserved3() = 0;
    // role: 1 teacher, 2 any other member.
    virtual bool Init(int role, IRoomNotifyCallBack *notify, IRoomOperateCallBack *operate, int reserved1,
                      int reserved2, bool reserved3) = 0;                                      // 4
    virtual void Uninit() = 0;                                                                 // 5
    virtual void SetDelegate(IRoomDelegate *delegate) = 0;                                     // 6
    virtual bool EnterRoom(int64_t userId, const char16_t *roomId, int roomType,
                           const char16_t *userName) = 0;                                      // 7
    virtual void SetPenWidth(int width) = 0;                                                   // 8
    virtual int GetPenWidth() = 0;                                                             // 9
    virtual void SetEraserSize(int size) = 0;                                                  // 10
    virtual int GetEraserSize() = 0;                                                           // 11
    // ARGB.
    virtual void SetColor(uint32_t argb) = 0;                                                  // 12
    virtual uint32_t GetColor() = 0;                                                           // 13
    virtual void SetDrawMode(int mode) = 0;                                                    // 14
    virtual int GetDrawMode() = 0;                                                             // 15
    virtual void SetFontSize(int size) = 0;                                                    // 16
    virtual int GetFontSize() = 0;                                                             // 17
    virtual void LeaveRoom() = 0;                                                              // 18
    virtual void Reserved19() = 0;
    virtual void Reserved20() = 0;
    virtual void Reserved21() = 0;
    virtual void SetDrawEnabled(bool enabled) = 0;                                             // 22
    virtual void SetLargeClass(bool large) = 0;                                                // 23
    virtual void SetLanguage(const char16_t *language) = 0;                                    // 24
    virtual void Reserved25() = 0;
    virtual void SetPreClassMode(bool preClass) = 0;                                           // 26
    virtual void Reserved27() = 0;
    virtual void Reserved28() = 0;
    virtual void SetManyMembers(bool many) = 0;                                                // 29

protected:
    ~IRoom() = default;
};

// The strokes of one document, page by page, drawn into a host widget that the
// client owns. The area puts its own drawing surface inside the host and takes
// it out again at Destroy.
class IArea : public IScribbleUnknown
{
public:
    virtual void Reserved3() = 0;
    virtual bool Create(IAreaCallBack *callback, const char16_t *docId, IRoom *room, QWidget *host) = 0; // 4
    virtual void Destroy() = 0;                                                                // 5
    virtual void Show() = 0;                                                                   // 6
    // The drawing rectangle inside the host, in host coordinates.
    virtual void SetShowRect(int x, int y, int w, int h) = 0;                                  // 7
    virtual void SetCanvasSize(int w, int h) = 0;                                              // 8
    virtual void Reserved9() = 0;
    virtual void GotoPage(int page) = 0;                                                       // 10
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    // Writes the strokes of the page in the engine's stroke stream format.
    virtual bool SaveStrokes(QDataStream *stream, int page) = 0;                               // 13
    // Replaces the page's strokes by those read; with sync they are also
    // published to the room.
    virtual bool LoadStrokes(QDataStream *stream, int page, bool sync) = 0;                    // 14
    virtual void Closing() = 0;                                                                // 15
    virtual void DoCommand(int command) = 0;                                                   // 16
    virtual void Reserved17() = 0;
    virtual bool CanDo(int command) = 0;                                                       // 18
    // A local file is uploaded through the room's delegate first, then placed
    // by the address the upload answers.
    virtual void InsertImage(const char16_t *source, bool isLocal) = 0;                        // 19
    virtual bool ReconnectSmartPen() = 0;                                                      // 20
    virtual void SetScrollOffset(int offset) = 0;                                              // 21
    virtual int CanvasHeight() = 0;                                                            // 22
    // Draws the strokes of the current page into the pixmap; a null pixmap is
    // first given the canvas size.
    virtual bool Capture(QPixmap *pixmap) = 0;                                                 // 23
    virtual bool HaveStroke() = 0;                                                             // 24
    virtual void Reattach() = 0;                                                               // 25

protected:
    ~IArea() = default;
};

} // namespace Scribble

extern "C" {
// The two exports, looked up by name. The new engine's DllInit takes no port:
// the address carries it.
typedef bool (*ScribbleDllInitFunc)(const char16_t *serverUrl, int port, const char16_t *bucketName);
typedef bool (*DoodleDllInitFunc)(const char16_t *serverUrl, const char16_t *bucketName);
typedef bool (*ScribbleDllCreateInstanceFunc)(int id, void **out);
}
