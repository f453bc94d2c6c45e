#include "widgets/boundedpicturereply.h"

#include "widgets/inlinepicturerewriter.h"
#include "widgets/pictureboundnetworkmanager.h"
#include "widgets/picturebounds.h"
#include "widgets/picturemeasure.h"
#include "widgets/svgcost.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// How long the start of a body that reads as markup is held for its root
// element, which tells an SVG from a page.
const int markupSniffBytes = 16 * 1024;

// Scaling takes a decoded copy of the picture at its full size: one picture
// at a time, for the whole process, so that pictures that come together
// never add their copies up.
struct ScalingThreads
{
    ScalingThreads() { pool.setMaxThreadCount(1); }
    QThreadPool pool;
};
Q_GLOBAL_STATIC(ScalingThreads, scalingThreads)

QByteArray mediaType(const QVariant &contentType)
{
    return contentType.toString().section(QLatin1Char(';'), 0, 0).trimmed().toLower().toLatin1();
}

enum class TextKind { None, Page, Other };

// Whether the body is text whose data: pictures the engine would take: a
// page, a style sheet or a script, by its type or, where no server names
// one (a file's, a resource's), by its name.
TextKind textKind(const QByteArray &type, const QUrl &url)
{
    static const QList<QByteArray> pages = {"text/html", "application/xhtml+xml"};
    static const QList<QByteArray> others = {"text/css",
                                             "application/javascript",
                                             "text/javascript",
                                             "application/x-javascript",
                                             "application/ecmascript",
                                             "text/ecmascript"};
    if (pages.contains(type)) {
        return TextKind::Page;
    }
    if (others.contains(type)) {
        return TextKind::Other;
    }
    if (!type.isEmpty()) {
        return TextKind::None;
    }
    const QString name = url.path().section(QLatin1Char('/'), -1).toLower();
    if (name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm")) ||
        name.endsWith(QLatin1String(".xhtml"))) {
        return TextKind::Page;
    }
    if (name.endsWith(QLatin1String(".css")) || name.endsWith(QLatin1String(".js")) ||
        name.endsWith(QLatin1String(".mjs"))) {
        return TextKind::Other;
    }
    return TextKind::None;
}

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

BoundedPictureReply::BoundedPictureReply(QNetworkReply *network, QObject *parent, const QUrl &pageUrl)
    : QNetworkReply(parent)
    , m_network(network)
    , m_pageUrl(pageUrl)
{
    // The network reads no further ahead of the page than this: what comes
    // faster waits at the sender, not in memory or the event queue.
    network->setReadBufferSize(ReadAheadBytes);
    setRequest(network->request());
    setUrl(m_pageUrl.isEmpty() ? network->url() : m_pageUrl);
    setOperation(network->operation());
    QIODevice::open(QIODevice::ReadOnly);
    connect(network, &QNetworkReply::metaDataChanged, this, &BoundedPictureReply::onNetworkMetaData);
    connect(network, &QNetworkReply::readyRead, this, &BoundedPictureReply::onNetworkReadyRead);
    connect(network, &QNetworkReply::finished, this, &BoundedPictureReply::onNetworkFinished);
    connect(network, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(network, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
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
    if (m_scaling) {
        // The worker ends its picture unwatched; its result goes with it.
        m_scaling->disconnect(this);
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
        m_readable += passed(m_network->readAll());
        if (!m_readable.isEmpty()) {
            postToPage("readyRead");
        }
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
        if (m_state == State::Passing && m_rewriter) {
            m_readable += m_rewriter->finish();
        }
    } else if (m_state == State::Passing) {
        QByteArray rest = passed(m_network->readAll());
        if (m_rewriter) {
            rest += m_rewriter->finish();
        }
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
    const QByteArray type = mediaType(m_network->header(QNetworkRequest::ContentTypeHeader));
    if (m_state == State::Sniffing) {
        const bool imageType = type.startsWith("image/");
        measure(whole);
        if (m_format.isEmpty() && !imageType) {
            if (!whole && mayYetBePicture()) {
                return;
            }
            pass();
            return;
        }
        if (m_format.isEmpty() && type == "image/svg+xml") {
            m_format = "svg";
        }
        m_state = State::Holding;
    }
    const QVariant announced = m_network->header(QNetworkRequest::ContentLengthHeader);
    const qint64 bytes = qMax<qint64>(announced.isValid() ? announced.toLongLong() : -1, m_held.size());
    measure(whole);
    // An SVG's own size is what it is drawn at through Qt's reader; the
    // page is handed it as an SVG, which the engine draws at the page's size.
    const QString excess = picturebounds::excess(bytes, m_format == "svg" ? QSize() : m_size);
    if (!excess.isEmpty()) {
        refuse(excess);
    } else if (whole) {
        judgeWhole();
    }
}

bool BoundedPictureReply::mayYetBePicture() const
{
    return m_held.size() < SniffBytes ||
           (m_held.size() < markupSniffBytes && PictureMeasure::of(m_held, false).rootPending);
}

void BoundedPictureReply::measure(bool whole)
{
    // Frames may follow the first size (a GIF's, an APNG's, an icon's
    // entries): looked for again as the bytes double, and once whole.
    if (m_held.isEmpty() || m_measuredWhole || (!whole && m_held.size() < 2 * m_sizeTriedAt)) {
        return;
    }
    m_sizeTriedAt = m_held.size();
    m_measuredWhole = whole;
    const PictureMeasure measured = PictureMeasure::of(m_held, whole);
    if (measured.isPicture()) {
        m_format = measured.format;
        m_size = measured.size;
    }
}

void BoundedPictureReply::judgeWhole()
{
    if (m_format == "svg") {
        const QString excess = SvgCost::excess(m_held);
        if (!excess.isEmpty()) {
            refuse(excess);
            return;
        }
        // Drawn by the engine's SVG renderer at the page's size, never
        // rasterised at its own size by Qt's reader under another type.
        m_typeOverride = "image/svg+xml";
        pass();
    } else if (m_format.isEmpty()) {
        // Named a picture, but nothing the engine decodes.
        pass();
    } else if (!m_size.isValid()) {
        // A header the reader refuses may still be one the engine decodes,
        // at whatever size it claims.
        refuse(QStringLiteral("a size its header does not give"));
    } else if (qint64(m_size.width()) * m_size.height() > picturebounds::PagePixels) {
        scale();
    } else {
        pass();
    }
}

void BoundedPictureReply::scale()
{
    m_state = State::Scaling;
    m_scaling = new QFutureWatcher<picturescaler::Scaled>(this);
    connect(m_scaling, &QFutureWatcherBase::finished, this, &BoundedPictureReply::onScaled);
    const QByteArray picture = m_held;
    const QByteArray format = m_format;
    const QSize size = m_size;
    m_held.clear();
    m_scaling->setFuture(QtConcurrent::run(&scalingThreads()->pool, [picture, format, size] {
        return picturescaler::scaled(picture, format, size, picturebounds::PagePixels);
    }));
}

void BoundedPictureReply::onScaled()
{
    if (m_state != State::Scaling) {
        return;
    }
    const picturescaler::Scaled scaled = m_scaling->result();
    if (scaled.bytes.isEmpty()) {
        refuse(QStringLiteral("%1 x %2 px that could not be decoded").arg(m_size.width()).arg(m_size.height()));
        return;
    }
    qDebug().noquote() << QStringLiteral("BoundedPictureReply::onScaled: a picture of %1 x %2 px handed to the page "
                                         "at %3 x %4 px: ")
                                  .arg(m_size.width())
                                  .arg(m_size.height())
                                  .arg(scaled.size.width())
                                  .arg(scaled.size.height()) +
                              url().toString().left(256);
    m_held = scaled.bytes;
    m_typeOverride = "image/" + scaled.format;
    m_lengthOverride = scaled.bytes.size();
    const bool ended = m_network && m_network->isFinished();
    pass();
    if (ended && m_state == State::Passing) {
        end(m_network->error(), m_network->errorString());
    }
}

void BoundedPictureReply::pass()
{
    m_state = State::Passing;
    if (m_typeOverride.isEmpty() && m_network) {
        const TextKind kind = textKind(mediaType(m_network->header(QNetworkRequest::ContentTypeHeader)), url());
        if (kind != TextKind::None) {
            // A page no HTTP header can give the policy to carries it itself.
            const QByteArray meta = kind == TextKind::Page && !isHttp(url())
                                        ? "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                              PictureBoundNetworkManager::contentSecurityPolicy() + "\">"
                                        : QByteArray();
            m_rewriter = std::make_unique<InlinePictureRewriter>(meta);
            // The text's length changes with it.
            m_lengthOverride = -1;
        }
    }
    adoptMetaData();
    m_readable += passed(m_held);
    m_held.clear();
    m_held.squeeze();
    postToPage("metaDataChanged");
    if (!m_readable.isEmpty()) {
        postToPage("readyRead");
    }
}

QByteArray BoundedPictureReply::passed(const QByteArray &bytes)
{
    return m_rewriter ? m_rewriter->feed(bytes) : bytes;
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
    if (m_pageUrl.isEmpty()) {
        setUrl(m_network->url());
    }
    QByteArray policy;
    for (const RawHeaderPair &header : m_network->rawHeaderPairs()) {
        const QByteArray name = header.first.toLower();
        if ((name == "content-type" && !m_typeOverride.isEmpty()) ||
            (name == "content-length" && m_lengthOverride != -2)) {
            continue;
        }
        if (name == "content-security-policy") {
            policy = header.second;
            continue;
        }
        setRawHeader(header.first, header.second);
    }
    if (!m_typeOverride.isEmpty()) {
        setRawHeader("Content-Type", m_typeOverride);
    }
    if (m_lengthOverride >= 0) {
        setRawHeader("Content-Length", QByteArray::number(m_lengthOverride));
    }
    // The server's own policy stays; the views' is one more the page obeys.
    const QByteArray &views = PictureBoundNetworkManager::contentSecurityPolicy();
    setRawHeader("Content-Security-Policy", policy.isEmpty() ? views : policy + ", " + views);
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
        QMetaObject::invokeMethod(this, "errorOccurred", Qt::QueuedConnection,
                                  Q_ARG(QNetworkReply::NetworkError, error));
    }
    postToPage("finished");
}

void BoundedPictureReply::postToPage(const char *signal)
{
    // Queued by name, the call runs QIODevice's and QNetworkReply's own
    // signal code straight from the event loop.
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection);
}
