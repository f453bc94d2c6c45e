/*
 * Creates requests through the base class and watches their download progress, aborting a reply
 * once its announced or received size passes MaxAnswerBytes.
 */
#include "business/boundednetworkmanager.h"

#include <QDebug>
#include <QNetworkReply>

BoundedNetworkManager::BoundedNetworkManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
}

QNetworkReply *BoundedNetworkManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                    QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // Without an announced length total is -1, so the received count alone decides; exactly
        // 8388608 bytes still pass.
        if (received <= MaxAnswerBytes && total <= MaxAnswerBytes) {
            return;
        }
        qWarning().noquote() << QStringLiteral("BoundedNetworkManager: answer refused, %1 bytes announced, %2 "
                                               "arrived: ")
                                        .arg(total)
                                        .arg(received) +
                                    reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        // Disconnected before the abort, so that a progress signal emitted during it cannot enter
        // this handler again.
        disconnect(reply, &QNetworkReply::downloadProgress, reply, nullptr);
        reply->abort();
    });
    return reply;
}
