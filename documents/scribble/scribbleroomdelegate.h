#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include "platform/scribble/scribbleengine.h"

class ScribbleRoom;
class ScribbleRoomDelegate;

// Receives the business service's upload answers for its delegate.
class InternalSignalSlotObject : public QObject
{
    Q_OBJECT

public:
    explicit InternalSignalSlotObject(ScribbleRoomDelegate *delegate);
    ~InternalSignalSlotObject() override;

    void forgetDelegate() { m_delegate = nullptr; }

public slots:
    void slot_UploadpicFinished(const QString &sendertag, QString filename, QString url, int width, int height);

private:
    ScribbleRoomDelegate *m_delegate;
};

// Uploads the pictures the engine inserts into the whiteboard through the
// business service and answers the engine's upload callback when the upload
// ends. Made by the room at each enter and owned by it. GUI thread only.
class ScribbleRoomDelegate final : public Scribble::IRoomDelegate
{
public:
    explicit ScribbleRoomDelegate(ScribbleRoom *room);
    ~ScribbleRoomDelegate();

    bool QueryInterface(int id, void **out) override;
    int AddRef() override { return 1; }
    int Release() override { return 2; }
    void Reserved3() override {}
    void UploadImage(const char16_t *localPath, Scribble::IUploadCallBack *callback) override;

    // Before the room frees it: forgets the pending uploads (releasing the
    // references taken for them, unanswered) and stops listening.
    void prepareDelete();

    int pendingCount() const { return m_pending.size(); }

private:
    friend class InternalSignalSlotObject;
    void onUploadFinished(const QString &senderTag, const QString &fileName, const QString &url);
    void releasePending();

    ScribbleRoom *m_room;
    InternalSignalSlotObject m_receiver;
    QMap<QString, Scribble::IUploadCallBack *> m_pending;
};
