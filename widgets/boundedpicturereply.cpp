#include "widgets/boundedpicturereply.h"

#include "widgets/picturebounds.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

// The formats the web engine decodes into pixels; others it does not draw
// as pictures (SVG is drawn at the page's size, not its own).
bool isEngineFormat(const QByteArray &format)
{
    static const QList<QByteArray> formats = {"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur", "webp"};
    return formats.contains(format.toLower());
}

} // namespace

BoundedPictureReply::BoundedPictureReply(QNetworkReply *network, QObject *parent)
    : QNetworkReply(parent)
    , m_network(network)
{
    // The network reads no further ahead of the page than this: what comes
    // faster waits at the sender, not in memory or the event queue.
    network->setReadBufferSize(ReadAheadBytes);
    setRequest(network->request());
    setUrl(network->url());
    setOperation(network->operation());
    QIODevice::open(QIODevice::ReadOnly);
    connect(network, &QNetworkReply::metaDataChanged, this, &BoundedPictureReply::onNetworkMetaData);
    connect(network, &QNetworkReply::readyRead, this, &BoundedPictureReply::onNetworkReadyRead);
    connect(network, &QNetworkReply::finished, this, &BoundedPictureReply::onNetworkFinished);
    connect(network, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(network, &QNetworkReply::sslErrors, this, &QNetworkReply::sslErrors);
}

BoundedPictureReply::~BoundedPictureReply()
{
    // Not a child: a manager that goes deletes all replies among its
    // descendants, which would delete a child of this one twice.
    if (m_network) {
        m_network->deleteLater();
    }
}

void BoundedPictureReply::abort()
{
    if (m_state == State::Ended || m_state == State::Refused) {
        return;
    }
    if (m_network) {
        disconnect(m_network, nullptr, this, nullptr);
        m_network->abort();
    }
    m_held.clear();
    QIODevice::close();
    end(OperationCanceledError, tr("Operation canceled"), Delivery::Now);
}

void BoundedPictureReply::close()
{
    if (m_network) {
        m_network->close();
    }
    QNetworkReply::close();
}

qint64 BoundedPictureReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + m_readable.size();
}

void BoundedPictureReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (m_network) {
        m_network->setReadBufferSize(size > 0 ? qMin(size, ReadAheadBytes) : ReadAheadBytes);
    }
}

void BoundedPictureReply::ignoreSslErrors()
{
    if (m_network) {
        m_network->ignoreSslErrors();
    }
}

qint64 BoundedPictureReply::readData(char *data, qint64 maxSize)
{
    if (m_readable.isEmpty()) {
        return m_state == State::Ended || m_state == State::Refused ? -1 : 0;
    }
    const qint64 count = qMin<qint64>(maxSize, m_readable.size());
    memcpy(data, m_readable.constData(), size_t(count));
    m_readable.remove(0, int(count));
    return count;
}

void BoundedPictureReply::ignoreSslErrorsImplementation(const QList<QSslError> &errors)
{
    if (m_network) {
        m_network->ignoreSslErrors(errors);
    }
}

void BoundedPictureReply::setSslConfigurationImplementation(const QSslConfiguration &configuration)
{
    if (m_network) {
        m_network->setSslConfiguration(configuration);
    }
}

void BoundedPictureReply::sslConfigurationImplementation(QSslConfiguration &configuration) const
{
    if (m_network) {
        configuration = m_network->sslConfiguration();
    }
}

void BoundedPictureReply::onNetworkMetaData()
{
    if (m_state == State::Passing) {
        adoptMetaData();
        postToPage("metaDataChanged");
    } else if (m_state == State::Sniffing || m_state == State::Holding) {
        // An announced length or an image type may already decide.
        examine(false);
    }
}

void BoundedPictureReply::onNetworkReadyRead()
{
    if (!m_network) {
        return;
    }
    if (m_state == State::Passing) {
        m_readable += m_network->readAll();
        postToPage("readyRead");
        return;
    }
    if (m_state == State::Sniffing || m_state == State::Holding) {
        m_held += m_network->readAll();
        examine(false);
    }
}

void BoundedPictureReply::onNetworkFinished()
{
    if (!m_network) {
        return;
    }
    if (m_state == State::Sniffing || m_state == State::Holding) {
        m_held += m_network->readAll();
        examine(true);
    } else if (m_state == State::Passing) {
        const QByteArray rest = m_network->readAll();
        if (!rest.isEmpty()) {
            m_readable += rest;
            postToPage("readyRead");
        }
    }
    if (m_state == State::Passing && m_network) {
        end(m_network->error(), m_network->errorString());
    }
}

void BoundedPictureReply::examine(bool whole)
{
    if (m_state == State::Sniffing) {
        const QString type = m_network->header(QNetworkRequest::ContentTypeHeader).toString();
        const bool imageType = type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
        if (!imageType && m_held.size() < SniffBytes && !whole) {
            return;
        }
        if (!imageType && !looksLikePicture()) {
            pass();
            return;
        }
        m_state = State::Holding;
    }
    const QVariant announced = m_network->header(QNetworkRequest::ContentLengthHeader);
    const qint64 bytes = qMax<qint64>(announced.isValid() ? announced.toLongLong() : -1, m_held.size());
    const QSize size = pictureSize(whole);
    const QString excess = picturebounds::excess(bytes, size);
    if (!excess.isEmpty()) {
        refuse(excess);
    } else if (whole && !size.isValid() && isEngineFormat(m_format)) {
        // A header the reader refuses may still be one the engine decodes,
        // at whatever size it claims.
        refuse(QStringLiteral("a size its header does not give"));
    } else if (whole) {
        pass();
    }
}

bool BoundedPictureReply::looksLikePicture() const
{
    QByteArray head = m_held.left(SniffBytes);
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    return isEngineFormat(QImageReader::imageFormat(&buffer));
}

QSize BoundedPictureReply::pictureSize(bool whole)
{
    if (m_size.isValid() || m_held.isEmpty() || (!whole && m_held.size() < 2 * m_sizeTriedAt)) {
        return m_size;
    }
    m_sizeTriedAt = m_held.size();
    QBuffer buffer(&m_held);
    buffer.open(QIODevice::ReadOnly);
    if (m_format.isEmpty()) {
        m_format = QImageReader::imageFormat(&buffer);
        buffer.seek(0);
    }
    if (!isEngineFormat(m_format)) {
        return m_size;
    }
    QImageReader reader(&buffer, m_format);
    m_size = reader.size();
    return m_size;
}

void BoundedPictureReply::pass()
{
    m_state = State::Passing;
    adoptMetaData();
    m_readable += m_held;
    m_held.clear();
    m_held.squeeze();
    postToPage("metaDataChanged");
    if (!m_readable.isEmpty()) {
        postToPage("readyRead");
    }
}

void BoundedPictureReply::refuse(const QString &excess)
{
    m_state = State::Refused;
    qInfo().noquote() << QStringLiteral("BoundedPictureReply::refuse: a picture of %1: ").arg(excess) +
                             url().toString().left(256);
    m_held.clear();
    m_held.squeeze();
    if (m_network) {
        disconnect(m_network, nullptr, this, nullptr);
        m_network->abort();
    }
    end(UnknownContentError, QStringLiteral("The picture is too large to show (%1)").arg(excess));
}

void BoundedPictureReply::adoptMetaData()
{
    if (!m_network) {
        return;
    }
    setUrl(m_network->url());
    for (const RawHeaderPair &header : m_network->rawHeaderPairs()) {
        setRawHeader(header.first, header.second);
    }
    for (int code = QNetworkRequest::HttpStatusCodeAttribute; code < QNetworkRequest::User; ++code) {
        const auto attribute = QNetworkRequest::Attribute(code);
        const QVariant value = m_network->attribute(attribute);
        if (value.isValid()) {
            setAttribute(attribute, value);
        }
    }
}

void BoundedPictureReply::end(NetworkError error, const QString &errorText, Delivery delivery)
{
    if (m_state != State::Refused) {
        m_state = State::Ended;
    }
    if (error != NoError) {
        setError(error, errorText);
    }
    setFinished(true);
    if (delivery == Delivery::Now) {
        if (error != NoError) {
            emit errorOccurred(error);
        }
        emit finished();
        return;
    }
    if (error != NoError) {
        QMetaObject::invokeMethod(this, "errorOccurred", Qt::QueuedConnection, Q_ARG(QNetworkReply::NetworkError, error));
    }
    postToPage("finished");
}

void BoundedPictureReply::postToPage(const char *signal)
{
    // Queued by name, the call runs QIODevice's and QNetworkReply's own
    // signal code straight from the event loop.
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection);
}
