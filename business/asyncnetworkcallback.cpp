/*
 * Turns a network manager's finished signal into one typed answer: setTarget stores the kind and
 * request id and connects the receiver, and onNetworkReply later uses both to build the result,
 * emit it and schedule this object and the manager for deletion.
 */
#include "business/asyncnetworkcallback.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

AsyncNetworkCallback::AsyncNetworkCallback(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(manager, &QNetworkAccessManager::finished, this, &AsyncNetworkCallback::onNetworkReply);
}

QMetaObject::Connection AsyncNetworkCallback::setTarget(int kind, const RoomMemberCountCallback &callback)
{
    m_kind = kind;
    m_requestId = callback.requestId;
    if (kind != KindRoomMemberCount || !callback.receiver) {
        return {};
    }
    const QByteArray member = callback.member.toLatin1();
    // A string-based connect matches signal and slot by the text of their argument types, so the
    // member's parameters must be spelled as they are here.
    return connect(this, SIGNAL(signal_getRoomMembercount(std::shared_ptr<RoomMemberCountResult>, qint64)),
                   callback.receiver.data(), member.constData());
}

void AsyncNetworkCallback::onNetworkReply(QNetworkReply *reply)
{
    // Another kind emits nothing, yet the cleanup below still runs.
    if (m_kind == KindRoomMemberCount) {
        auto result = std::make_shared<RoomMemberCountResult>();
        if (reply->error() != QNetworkReply::NoError) {
            qDebug().noquote() << "network error, code is: " << static_cast<int>(reply->error());
            result->status = ResultStatus::NetworkError;
        } else {
            result->status = ResultStatus::Ok;
            result->fromJson(QString::fromUtf8(reply->readAll()));
        }
        emit signal_getRoomMembercount(result, m_requestId);
    }
    // The reply goes with its manager.
    deleteLater();
    if (m_manager) {
        m_manager->deleteLater();
    }
}
