#pragma once

#include "platform/scribble/scribbleengine.h"

class ScribbleRoom;

// The room's answers to its own engine operations. Owned by the room; the
// engine's counting is not needed (add reference answers 1, release 2). The
// room pointer is cleared by the destructor, and a call forwards only while
// it is set.
class ScribbleRoomCallBack final : public Scribble::IRoomOperateCallBack
{
public:
    explicit ScribbleRoomCallBack(ScribbleRoom *room) : m_room(room) {}
    ~ScribbleRoomCallBack() { m_room = nullptr; }

    bool QueryInterface(int id, void **out) override;
    int AddRef() override { return 1; }
    int Release() override { return 2; }

    void Reserved3() override {}
    void OnDestroyRoom(const char16_t *roomId) override;
    void OnDestroyRoomFailed(int code, const char16_t *text) override;
    void OnEnterSuccess() override;
    void OnEnterFailed(int code, const char16_t *text) override;
    void OnLeaveSuccess() override;
    void OnLeaveFailed(int code, const char16_t *text) override;
    void OnAuthorizeSuccess(int64_t userId) override;
    void OnAuthorizeFailed(int64_t userId, int code, const char16_t *text) override;
    void OnTipText(const char16_t *text) override;
    void OnPullStaticStrokesBegin() override;
    void OnPullStaticStrokesEnd() override;
    void OnRedoState(bool possible) override;
    void OnUndoState(bool possible) override;

private:
    ScribbleRoom *m_room;
};

// What the other members and the server do, for the room. Owned by the room,
// like ScribbleRoomCallBack.
class ScribbleNotifyBack final : public Scribble::IRoomNotifyCallBack
{
public:
    explicit ScribbleNotifyBack(ScribbleRoom *room) : m_room(room) {}
    ~ScribbleNotifyBack() { m_room = nullptr; }

    bool QueryInterface(int id, void **out) override;
    int AddRef() override { return 1; }
    int Release() override { return 2; }

    void NotifyShowArea(const char16_t *docId, int page) override;
    void NotifyEnterRoom(int64_t userId) override;
    void NotifyExitRoom(int64_t userId) override;
    void NotifyAuthorize(int value) override;
    void NotifyDisconnection() override;
    void NotifyConnection() override;
    void Reserved9() override {}
    void Reserved10() override {}
    void NotifyCreateArea(const char16_t *docId) override;
    void NotifyRoomErrorInfo(const char16_t *text) override;
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}

private:
    ScribbleRoom *m_room;
};
