#pragma once

#include "business/businessparams.h"
#include "business/resultstatus.h"

#include <QMetaObject>
#include <QObject>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Answers one asynchronous request made on a network manager of its own, then
// removes itself and that manager. Kind 1 answers a room member count.
class AsyncNetworkCallback : public QObject
{
    Q_OBJECT

public:
    enum Kind { KindNone = 0, KindRoomMemberCount = 1 };

    AsyncNetworkCallback(QNetworkAccessManager *manager, QObject *parent);

    // Connects the answer signal of the kind to the receiver's member (a
    // SLOT() signature); an empty connection for other kinds or a bad member.
    QMetaObject::Connection setTarget(int kind, const RoomMemberCountCallback &callback);

    int kind() const { return m_kind; }
    qint64 requestId() const { return m_requestId; }

signals:
    // Status 3 for a network error, else the parsed answer.
    void signal_getRoomMembercount(std::shared_ptr<RoomMemberCountResult> result, qint64 reqid);

private slots:
    void onNetworkReply(QNetworkReply *reply);

private:
    QPointer<QNetworkAccessManager> m_manager;
    int m_kind = KindNone;
    qint64 m_requestId = -1;
};
