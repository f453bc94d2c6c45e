#include "widgets/pictures/boundedpicturereply.h"

#include "widgets/pictures/inlinepicturerewriter.h"
#include "widgets/pictures/pageanswer.h"
#include "widgets/pictures/picturebounds.h"
#include "widgets/pictures/picturemeasure.h"
#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/picturequeue.h"

#include "foundation/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <utility>

namespace {

// How often a transfer is looked at for its rate bound.
const int rateCheckMs = 1000;

// How long the start of a body that reads as markup is held for its root
// element, which tells an SVG from a page.
const int markupSniffBytes = 16 * 1024;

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

// Our own resources, which no member or server wrote: compiled in, or files
// shipped beside the program.
bool isOwnResource(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc")) {
        return true;
    }
    if (scheme != QLatin1String("file")) {
        return false;
    }
    const QString shipped = QDir::cleanPath(QCoreApplication::applicationDirPath()) + QLatin1Char('/');
    return QDir::cleanPath(url.toLocalFile()).startsWith(shipped);
}

// Gives a child of from to to. The child may be of a class of the web
// engine's, whose library is built without run-time type information: the
// undefined-behaviour sanitizer's check of an object's dynamic type at a
// member call cannot read its type and takes it for a fault, so the call is
// left unchecked here.
__attribute__((no_sanitize("vptr"))) void handOver(QObject *child, const QObject *from, QObject *to)
{
    if (child->parent() == from) {
        child->setParent(to);
    }
}

} // namespace

BoundedPictureReply::BoundedPictureReply(QNetworkReply *network, QObject *parent, QIODevice *body)
    : BoundedPictureReply(network->request(), network->operation(), parent)
{
    m_body = body;
    attach(network);
}

BoundedPictureReply::BoundedPictureReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                                         QObject *parent)
    : QNetworkReply(parent)
    , m_source(PictureSource::of(parent, request.url()))
{
    m_rateWatch.setInterval(rateCheckMs);
    connect(&m_rateWatch, &QTimer::timeout, this, &BoundedPictureReply::onRateCheck);
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    QIODevice::open(QIODevice::ReadOnly);
}

void BoundedPictureReply::start(QNetworkReply *network)
{
    if (m_network || m_state != State::Sniffing) {
        network->abort();
        network->deleteLater();
        return;
    }
    attach(network);
}

bool BoundedPictureReply::refuseForOthers(const QString &why)
{
    if (m_state != State::Sniffing && m_state != State::Holding) {
        return false;
    }
    refuse(PictureRefusal::TooMany, why);
    return true;
}

void BoundedPictureReply::attach(QNetworkReply *network)
{
    m_network = network;
    // The network reads no further ahead of the page than this: what comes
    // faster waits at the sender, not in memory or the event queue.
    const qint64 asked = readBufferSize();
    network->setReadBufferSize(asked > 0 ? qMin(asked, ReadAheadBytes) : ReadAheadBytes);
    setRequest(network->request());
    setUrl(network->url());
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
        if (!m_network->isFinished()) {
            disconnect(m_network, nullptr, this, nullptr);
            m_network->abort();
        }
        if (m_body) {
            handOver(m_body.data(), this, m_network.data());
        }
        m_network->deleteLater();
    }
    if (m_ticket != 0) {
        PictureQueue::instance().cancel(m_ticket);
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
    if (m_ticket != 0) {
        // A picture at the program is finished there unwatched.
        PictureQueue::instance().cancel(m_ticket);
        m_ticket = 0;
    }
    m_claim.reset();
    m_rateWatch.stop();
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
    return QNetworkReply::bytesAvailable() + unread();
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
    if (unread() == 0) {
        return m_state == State::Ended || m_state == State::Refused ? -1 : 0;
    }
    // The engine reads a body in pieces of 16 KiB: each takes its bytes from
    // where the last ended, without moving the rest.
    const qint64 count = qMin<qint64>(maxSize, unread());
    if (count <= 0) {
        return 0;
    }
    memcpy(data, m_readable.constData() + m_readAt, size_t(count));
    m_readAt += int(count);
    if (m_readAt == m_readable.size()) {
        m_readable.clear();
        m_readAt = 0;
    }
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
    if (refusedRedirection()) {
        return;
    }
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
    if (!m_network || refusedRedirection()) {
        return;
    }
    if (m_state == State::Passing) {
        release(passed(m_network->readAll()));
        if (unread() > 0) {
            postToPage("readyRead");
        }
        return;
    }
    if (m_state == State::Sniffing) {
        m_held += m_network->readAll();
        examine(false);
    } else if (m_state == State::Holding) {
        hold();
    }
}

void BoundedPictureReply::onNetworkFinished()
{
    if (!m_network || refusedRedirection()) {
        return;
    }
    if (m_state == State::Sniffing) {
        m_networkEnded = true;
        m_held += m_network->readAll();
        examine(true);
        if (m_state == State::Passing && m_rewriter) {
            release(m_rewriter->finish());
        }
    } else if (m_state == State::Holding) {
        m_networkEnded = true;
        hold();
    } else if (m_state == State::Passing) {
        QByteArray rest = passed(m_network->readAll());
        if (m_rewriter) {
            rest += m_rewriter->finish();
        }
        if (!rest.isEmpty()) {
            release(rest);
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
        if (isOwnResource(url())) {
            pass();
            return;
        }
        measure(whole);
        if (m_format.isEmpty() && !type.startsWith("image/")) {
            if (!whole && mayYetBePicture()) {
                return;
            }
            pass();
            return;
        }
        m_state = State::Holding;
        if (!refuseExcess(whole)) {
            // From here on what comes is taken in as the room allows.
            if (whole) {
                decode();
            } else {
                hold();
            }
        }
        return;
    }
    if (!refuseExcess(whole) && whole) {
        decode();
    }
}

bool BoundedPictureReply::refuseExcess(bool whole)
{
    const QVariant announced = m_network->header(QNetworkRequest::ContentLengthHeader);
    const qint64 bytes = qMax<qint64>(announced.isValid() ? announced.toLongLong() : -1, m_held.size());
    measure(whole);
    const QString excess = picturebounds::excess(bytes, m_size);
    if (excess.isEmpty()) {
        return false;
    }
    refuse(PictureRefusal::TooLarge, excess);
    return true;
}

bool BoundedPictureReply::mayYetBePicture() const
{
    return m_held.size() < SniffBytes || (m_held.size() < markupSniffBytes && m_rootPending);
}

void BoundedPictureReply::measure(bool whole)
{
    // Looked at again as the bytes double (and once the markup's sniff is
    // all there), up to the first 64 KiB or the whole.
    const bool sniffReached = m_held.size() >= markupSniffBytes && m_measuredAt < markupSniffBytes;
    if (m_held.isEmpty() || m_measureDone || (!whole && !sniffReached && m_held.size() < 2 * m_measuredAt)) {
        return;
    }
    m_measuredAt = m_held.size();
    const PictureMeasure measured = PictureMeasure::of(m_held);
    m_rootPending = measured.rootPending;
    if (measured.isPicture()) {
        m_format = measured.format;
        m_size = measured.size;
    }
    m_measureDone = whole || m_size.isValid() || m_held.size() >= PictureMeasure::PrefixBytes;
}

void BoundedPictureReply::decode()
{
    if (m_held.isEmpty()) {
        // Nothing for the engine to decode.
        pass();
        return;
    }
    claimRoom();
    if (!m_claim->hold(m_held.size())) {
        // Whole, and waiting for room: onRoomGiven comes back here.
        m_rateWatch.stop();
        return;
    }
    m_rateWatch.stop();
    m_state = State::Decoding;
    m_pictureBytes = m_held.size();
    if (m_keeper) {
        m_submitted = m_held;
    }
    // The address's fragment names what of an SVG the page shows (a view,
    // an icon of a stack); one the program would not take is not sent.
    const QByteArray fragment = url().fragment(QUrl::FullyDecoded).toUtf8();
    m_ticket = PictureQueue::instance().submit(
        m_held, picturebounds::PagePixels, std::move(m_claim), this,
        [this](const PictureOutcome &outcome) { onDecoded(outcome); },
        pictureprotocol::isFragment(fragment) ? fragment : QByteArray());
    m_held.clear();
    m_held.squeeze();
}

void BoundedPictureReply::hold()
{
    if (m_state != State::Holding || !m_network) {
        return;
    }
    claimRoom();
    const qint64 available = m_network->bytesAvailable();
    if (m_held.size() + available > picturebounds::MaximumBytes) {
        // Refused with no room asked for the excess (the network holds it
        // already): a claim asks at most for the bound, which every share
        // of the room holds.
        m_held += m_network->readAll();
        refuseExcess(false);
        return;
    }
    if (!m_claim->hold(roomWanted(available), wholeAtMost(available))) {
        // The network's read-ahead fills and holds the sender; the time
        // without room is not the sender's.
        m_rateWatch.stop();
        return;
    }
    if (!m_rateWatch.isActive() && !m_networkEnded) {
        startRateWindow();
        m_rateWatch.start();
    }
    // Room for what came and a quarter more, within the claim: growing by
    // doubling would hold up to twice the picture while it comes, and
    // taking the claim's read-ahead at once would give a small picture a
    // megabyte.
    const qint64 now = m_held.size() + available;
    if (m_held.capacity() < now && now <= picturebounds::MaximumBytes) {
        m_held.reserve(int(qMin(m_claim->held(), now + now / 4)));
    }
    // All of it, even where nothing is there: a reply tells its network
    // thread that its read-ahead has room again only when a read finds it
    // empty, and one that read exactly what it had would stall there.
    m_held += m_network->readAll();
    const bool whole = m_networkEnded && m_network->bytesAvailable() == 0;
    if (!refuseExcess(whole) && whole) {
        decode();
    }
}

qint64 BoundedPictureReply::wholeAtMost(qint64 available) const
{
    const qint64 now = m_held.size() + available;
    if (m_networkEnded) {
        return now;
    }
    const QVariant announced = m_network->header(QNetworkRequest::ContentLengthHeader);
    return announced.isValid() && announced.toLongLong() >= now ? announced.toLongLong() : picturebounds::MaximumBytes;
}

qint64 BoundedPictureReply::roomWanted(qint64 available) const
{
    const qint64 now = m_held.size() + available;
    if (m_networkEnded) {
        return now;
    }
    const qint64 bound = wholeAtMost(available);
    // What the network may bring before the next read is held already.
    if (m_claim && m_claim->held() >= qMin(now + ReadAheadBytes, bound)) {
        return m_claim->held();
    }
    // Else a quarter more than came: few copies of what is held, and never
    // much more room than came.
    return qMax(now, qMin(now + qMax(ReadAheadBytes, now / 4), bound));
}

void BoundedPictureReply::claimRoom()
{
    if (m_claim) {
        return;
    }
    m_claim = PictureRoom::instance().claim(
        m_source, [this] { onRoomGiven(); }, [this](const QString &reason) { onRoomRefused(reason); });
}

void BoundedPictureReply::onRoomGiven()
{
    if (m_state != State::Holding) {
        return;
    }
    if (m_networkEnded && m_network && m_network->bytesAvailable() == 0) {
        decode();
    } else {
        hold();
    }
}

void BoundedPictureReply::onRoomRefused(const QString &reason)
{
    if (m_state == State::Holding) {
        refuse(PictureRefusal::TooMany, QStringLiteral("%1, %2").arg(received(), reason));
    }
}

void BoundedPictureReply::onRateCheck()
{
    if (m_state != State::Holding || m_networkEnded || (m_claim && m_claim->isWaiting())) {
        m_rateWatch.stop();
        return;
    }
    const qint64 now = Clock::nowMs();
    if (now - m_windowStartMs < RateWindowMs) {
        return;
    }
    const qint64 elapsedMs = now - m_windowStartMs;
    const qint64 came = m_held.size() - m_windowStartBytes;
    if (came * 1000 >= MinimumBytesPerSecond * elapsedMs) {
        m_restWindow = false;
    } else if (!m_restWindow && restComesInTime(came, elapsedMs)) {
        m_restWindow = true;
    } else {
        refuse(PictureRefusal::TooSlow, QStringLiteral("%1, under %2 KiB/s for %3 s")
                                            .arg(received())
                                            .arg(MinimumBytesPerSecond / 1024)
                                            .arg(RateWindowMs / 1000));
        return;
    }
    startRateWindow();
}

bool BoundedPictureReply::restComesInTime(qint64 came, qint64 elapsedMs) const
{
    const QVariant announced = m_network ? m_network->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    if (!announced.isValid() || came <= 0 || elapsedMs <= 0) {
        return false;
    }
    const qint64 rest = announced.toLongLong() - m_held.size() - m_network->bytesAvailable();
    return rest >= 0 && double(rest) * double(elapsedMs) <= double(came) * double(RateWindowMs);
}

void BoundedPictureReply::startRateWindow()
{
    m_windowStartMs = Clock::nowMs();
    m_windowStartBytes = m_held.size();
}

QString BoundedPictureReply::received() const
{
    const QVariant announced = m_network ? m_network->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    if (announced.isValid()) {
        return QStringLiteral("%1 of %2 bytes").arg(m_held.size()).arg(announced.toLongLong());
    }
    return QStringLiteral("%1 bytes of a length not announced").arg(m_held.size());
}

void BoundedPictureReply::onDecoded(const PictureOutcome &outcome)
{
    if (m_state != State::Decoding) {
        return;
    }
    m_ticket = 0;
    const QByteArray submitted = std::exchange(m_submitted, QByteArray());
    if (outcome.kind == PictureOutcome::Kind::Answered && m_keeper) {
        m_keeper(url(), submitted);
    }
    if (outcome.kind != PictureOutcome::Kind::Answered) {
        // Where the queue or the program did not say why, a picture it read
        // and would not make is no picture; one it ended at is too costly.
        PictureRefusal refusal = outcome.refusal;
        if (refusal == PictureRefusal::None) {
            refusal =
                outcome.kind == PictureOutcome::Kind::Refused ? PictureRefusal::NotAPicture : PictureRefusal::TooCostly;
        }
        refuse(refusal, QStringLiteral("%1 bytes, %2").arg(m_pictureBytes).arg(outcome.reason));
        return;
    }
    PageAnswer answer = PageAnswer::of(outcome);
    m_held = std::move(answer.bytes);
    m_typeOverride = std::move(answer.type);
    m_lengthOverride = m_held.size();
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
            m_rewriter = std::make_unique<InlinePictureRewriter>();
            // The text's length changes with it.
            m_lengthOverride = -1;
        }
    }
    adoptMetaData();
    release(passed(m_held));
    m_held.clear();
    m_held.squeeze();
    postToPage("metaDataChanged");
    if (unread() > 0) {
        postToPage("readyRead");
    }
}

void BoundedPictureReply::release(const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    if (m_readAt > 0) {
        m_readable.remove(0, m_readAt);
        m_readAt = 0;
    }
    m_readable += bytes;
}

QByteArray BoundedPictureReply::passed(const QByteArray &bytes)
{
    return m_rewriter ? m_rewriter->feed(bytes) : bytes;
}

void BoundedPictureReply::refuse(PictureRefusal refusal, const QString &excess)
{
    qInfo().noquote() << QStringLiteral("BoundedPictureReply::refuse: a picture of %1: ").arg(excess) +
                             url().toString().left(256);
    stopRefused(refusal, QStringLiteral("The picture cannot be shown (%1)").arg(excess));
}

bool BoundedPictureReply::refusedRedirection()
{
    if (!m_network || m_state == State::Refused || m_state == State::Ended) {
        return false;
    }
    const QVariant target = m_network->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!target.isValid()) {
        return false;
    }
    // An allow-list: whatever the engine would load itself, under any
    // scheme it knows now or later, never reaches it.
    const QUrl next = m_network->url().resolved(target.toUrl());
    const QString scheme = next.scheme().toLower();
    if (next.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        return false;
    }
    const QString shown = next.isValid() ? next.toString() : target.toUrl().toString();
    const int cut = 20;
    const QString named =
        shown.size() <= cut ? shown : shown.left(cut) + QStringLiteral("... (%1 characters)").arg(shown.size());
    qInfo().noquote() << QStringLiteral("BoundedPictureReply::refuse: a redirection to %1: ").arg(named) +
                             url().toString().left(256);
    if (m_ticket != 0) {
        PictureQueue::instance().cancel(m_ticket);
        m_ticket = 0;
    }
    stopRefused(PictureRefusal::NotFetched, QStringLiteral("The redirection cannot be followed"));
    return true;
}

void BoundedPictureReply::stopRefused(PictureRefusal refusal, const QString &errorText)
{
    m_state = State::Refused;
    setAttribute(picturerefusal::Attribute, int(refusal));
    m_claim.reset();
    m_rateWatch.stop();
    m_held.clear();
    m_held.squeeze();
    if (m_network) {
        disconnect(m_network, nullptr, this, nullptr);
        m_network->abort();
    }
    end(UnknownContentError, errorText);
}

void BoundedPictureReply::adoptMetaData()
{
    if (!m_network) {
        return;
    }
    setUrl(m_network->url());
    QByteArray policy = m_pagePolicy;
    for (const RawHeaderPair &header : m_network->rawHeaderPairs()) {
        const QByteArray name = header.first.toLower();
        if ((name == "content-type" && !m_typeOverride.isEmpty()) ||
            (name == "content-length" && m_lengthOverride != -2)) {
            continue;
        }
        if (name == "content-security-policy" && !policy.isEmpty()) {
            // Policies a comma apart are each enforced.
            policy = header.second + ", " + policy;
            continue;
        }
        setRawHeader(header.first, header.second);
    }
    if (!policy.isEmpty()) {
        setRawHeader("Content-Security-Policy", policy);
    }
    if (!m_typeOverride.isEmpty()) {
        setRawHeader("Content-Type", m_typeOverride);
    }
    if (m_lengthOverride >= 0) {
        setRawHeader("Content-Length", QByteArray::number(m_lengthOverride));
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
