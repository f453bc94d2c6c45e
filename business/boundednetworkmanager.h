#pragma once

#include <QNetworkAccessManager>

// The business service's network manager. An answer larger than the client
// can use (MaxAnswerBytes, by its announced length or by what arrived) is cut
// off and fails as a cancelled request, a network error like any other:
// nothing of it is parsed or logged, and memory stays bounded.
class BoundedNetworkManager final : public QNetworkAccessManager
{
    Q_OBJECT

public:
    static constexpr qint64 MaxAnswerBytes = 8 * 1024 * 1024;

    explicit BoundedNetworkManager(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;
};
