/*
 * Passes the engine's picture uploads to the business service and brings each answer back to the
 * engine callback that waits for it. UploadImage files the callback in m_pending under a newly
 * made file name; the service's signal reaches m_receiver, which forwards it to onUploadFinished,
 * where the same file name finds the callback again. An entry in m_pending holds one reference on
 * its callback, given back either after the answer or by releasePending.
 */
#include "documents/scribble/scribbleroomdelegate.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "business/businessparams.h"
#include "business/businessservice.h"
#include "model/user.h"

#include <QFileInfo>
#include <QUuid>

InternalSignalSlotObject::InternalSignalSlotObject(ScribbleRoomDelegate *delegate) : m_delegate(delegate) {}

InternalSignalSlotObject::~InternalSignalSlotObject()
{
    qInfo("ScribbleRoomDelegate:~InternalSignalSlotObject");
}

void InternalSignalSlotObject::slot_UploadpicFinished(const QString &sendertag, QString filename, QString url, int,
                                                      int)
{
    // Null once the delegate's destructor has called forgetDelegate; an answer after that is
    // dropped.
    if (m_delegate)
        m_delegate->onUploadFinished(sendertag, filename, url);
}

ScribbleRoomDelegate::ScribbleRoomDelegate(ScribbleRoom *room) : m_room(room), m_receiver(this)
{
    ClientContext *context = ClientContext::instance();
    if (BusinessService *service = context ? context->businessService() : nullptr)
        QObject::connect(service, &BusinessService::signal_UploadpicFinished, &m_receiver,
                         &InternalSignalSlotObject::slot_UploadpicFinished);
}

ScribbleRoomDelegate::~ScribbleRoomDelegate()
{
    qInfo("ScribbleRoomDelegate:~ScribbleRoomDelegate");
    m_room = nullptr;
    // Finds an empty map if prepareDelete has already run, so no reference is given back twice.
    releasePending();
    m_receiver.forgetDelegate();
}

bool ScribbleRoomDelegate::QueryInterface(int id, void **out)
{
    if (id != Scribble::IdRoomDelegate)
        return false;
    // A caller may pass null just to ask whether the interface is supported.
    if (out) {
        *out = static_cast<Scribble::IRoomDelegate *>(this);
        AddRef();
    }
    return true;
}

void ScribbleRoomDelegate::UploadImage(const char16_t *localPath, Scribble::IUploadCallBack *callback)
{
    const QString path = QString::fromUtf16(localPath ? localPath : u"");
    // The new name keeps only the last suffix: "photo.png" becomes "<uuid>.png". Being unique, it
    // can serve as the key in m_pending even when the same picture is uploaded twice.
    const QString fileName =
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + QFileInfo(path).suffix();
    if (callback) {
        // Keeps the callback alive until the answer comes or the room goes away.
        callback->AddRef();
        m_pending.insert(fileName, callback);
    }
    ClientContext *context = ClientContext::instance();
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!service)
        return;
    UploadPicInfo info;
    info.width = 0;
    info.height = 0;
    info.fileName = fileName;
    info.localPath = path;
    info.senderTag = QStringLiteral("tuya");
    User *user = context->currentUser();
    ClassEntry *entry = context->currentClass();
    service->uploadPicture(QStringLiteral("tuya"), info, context->appId(), user ? user->id() : QString(),
                           entry ? entry->id() : QString(), user ? user->token() : QString());
}

void ScribbleRoomDelegate::onUploadFinished(const QString &senderTag, const QString &fileName, const QString &url)
{
    qInfo().noquote() << "ScribbleRoomDelegate:slot_UploadpicFinished:" << fileName;
    // The signal also carries uploads started under other tags; only those tagged by UploadImage
    // belong here.
    if (senderTag != QLatin1String("tuya"))
        return;
    auto it = m_pending.find(fileName);
    if (it == m_pending.end())
        return;
    Scribble::IUploadCallBack *callback = it.value();
    // The entry goes before the call, so a callback that re-enters the delegate can't find it and
    // have its reference released a second time.
    m_pending.erase(it);
    // An empty url counts as failure. The text pointer belongs to url and is valid only during
    // this call.
    callback->OnUploadFinished(!url.isEmpty(), u"", reinterpret_cast<const char16_t *>(url.utf16()));
    callback->Release();
}

void ScribbleRoomDelegate::prepareDelete()
{
    releasePending();
    QObject::disconnect(&m_receiver, nullptr, nullptr, nullptr);
    ClientContext *context = ClientContext::instance();
    if (BusinessService *service = context ? context->businessService() : nullptr)
        QObject::disconnect(service, nullptr, &m_receiver, nullptr);
}

void ScribbleRoomDelegate::releasePending()
{
    // Unanswered, as the engine expects of a room that goes away; the
    // references taken for them go back.
    const auto pending = std::exchange(m_pending, {});
    // The map was emptied before this loop, so a Release that leads back here changes nothing
    // being iterated.
    for (Scribble::IUploadCallBack *callback : pending)
        callback->Release();
}
