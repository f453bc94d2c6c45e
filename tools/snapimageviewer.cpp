/*
 * Downloads a picture over HTTP or HTTPS and shows it centred in a modal dialog. showImage()
 * starts the request and then blocks in exec(), whose event loop delivers the reply to
 * onDownloaded().
 */
#include "tools/snapimageviewer.h"

#include <QDebug>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QVBoxLayout>

SnapImageViewer::SnapImageViewer(QWidget *parent, const QString &url)
    : QDialog(parent)
    , m_url(url)
    , m_imageLabel(new QLabel(this))
    , m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("snapImageViewer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_imageLabel);
    connect(m_network, &QNetworkAccessManager::finished, this, &SnapImageViewer::onDownloaded);
}

SnapImageViewer::~SnapImageViewer() = default;

int SnapImageViewer::showImage(const QString &url, const QString &filename, int width, int height)
{
    m_url = url;
    m_fileName = filename;
    m_width = width;
    m_height = height;
    setWindowTitle(filename);
    // Both sides must be positive; otherwise the dialog's size is left to the layout.
    if (width > 0 && height > 0) {
        resize(width, height);
    }
    const QUrl address(url);
    if (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https")) {
        QNetworkRequest request(address);
        request.setTransferTimeout(DownloadTimeoutMs);
        m_network->get(request);
    } else {
        // The dialog still runs, but without a request no signal_imageLoaded follows.
        qInfo().noquote() << QStringLiteral("SnapImageViewer::showImage:not a web address:") + url;
    }
    return exec();
}

void SnapImageViewer::onDownloaded(QNetworkReply *reply)
{
    // The manager leaves finished replies to its user to free. Deletion is deferred because the
    // reply is still read below.
    reply->deleteLater();
    QPixmap picture;
    // The data is decoded only after an error-free transfer; a body that is no picture counts as a
    // failure too.
    const bool ok = reply->error() == QNetworkReply::NoError && picture.loadFromData(reply->readAll());
    if (ok) {
        m_imageLabel->setPixmap(picture);
    } else {
        qInfo().noquote() << QStringLiteral("SnapImageViewer::onDownloaded:failed:") + reply->errorString();
    }
    emit signal_imageLoaded(ok);
}
