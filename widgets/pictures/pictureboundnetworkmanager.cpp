#include "widgets/pictures/pictureboundnetworkmanager.h"

#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/inlinepicturerewriter.h"

#include <QDebug>
#include <QNetworkReply>
#include <QWebPage>

namespace {

// An address as the page names it and as the engine asks for it.
QByteArray addressKey(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment).toEncoded();
}

// What a member's picture beyond the open ones gets: an error from the
// event loop, and not one byte; no request goes out.
class RefusedPictureReply final : public QNetworkReply
{
public:
    RefusedPictureReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation, const QString &why,
                        QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QIODevice::open(QIODevice::ReadOnly);
        setError(UnknownContentError, QStringLiteral("The picture cannot be shown (%1)").arg(why));
        setFinished(true);
        QMetaObject::invokeMethod(this, "errorOccurred", Qt::QueuedConnection,
                                  Q_ARG(QNetworkReply::NetworkError, UnknownContentError));
        QMetaObject::invokeMethod(this, "finished", Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

PictureBoundNetworkManager::PictureBoundNetworkManager(QObject *parent)
    : QNetworkAccessManager(parent)
{}

void PictureBoundNetworkManager::guard(QWebPage *page)
{
    if (!page || qobject_cast<PictureBoundNetworkManager *>(page->networkAccessManager())) {
        return;
    }
    page->setNetworkAccessManager(new PictureBoundNetworkManager(page));
}

QNetworkReply *PictureBoundNetworkManager::createRequest(Operation operation, const QNetworkRequest &original,
                                                         QIODevice *outgoingData)
{
    QNetworkRequest request(original);
    const bool inlinePicture = request.url().scheme() == QLatin1String(InlinePictureRewriter::inlineScheme());
    if (inlinePicture) {
        // The address holds the picture: the manager's own data: handling
        // decodes it, and the reply bounds it as it would one from a server.
        // The page is told the data: address it is (what the engine would
        // have loaded unrewritten), so the picture is of no origin of its own
        // and a canvas it is drawn into stays readable by the page.
        const QByteArray address = request.url().toEncoded();
        request.setUrl(QUrl::fromEncoded("data" + address.mid(InlinePictureRewriter::inlineScheme().size())));
        operation = GetOperation;
        outgoingData = nullptr;
    }
    // A synchronous reply has ended before it is returned: the page reads it
    // at once, as a script's data, never as a picture. What answers neither a
    // GET nor a POST (a HEAD, a script's PUT) is no document or picture the
    // page shows.
    // A POST that no page sent (the client's own forms, its multipart
    // uploads, on a manager a bridge shares) answers the client, not a page:
    // its body belongs to its sender and it stays as the network made it.
    const bool pages = (operation == GetOperation || operation == PostOperation) &&
                       (operation != PostOperation || request.originatingObject()) &&
                       !request.attribute(QNetworkRequest::SynchronousRequestAttribute).toBool();
    if (pages) {
        // The network follows no redirection itself: the page is handed each
        // one (BoundedPictureReply lets only http(s) go on) and asks this
        // manager again for its target, which is then bounded as any.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    // By the address the page named, an inline picture's included.
    const PictureSource source = pages ? sourceOf(original.url()) : PictureSource();
    const auto open = m_open->find(source.key());
    if (source.isMember() && open != m_open->end() && open->second >= MemberPictures) {
        const QString why = QStringLiteral("a member with %1 pictures on their way").arg(MemberPictures);
        qInfo().noquote() << QStringLiteral("BoundedPictureReply::refuse: a picture of %1: ").arg(why) +
                                 request.url().toString().left(256);
        return new RefusedPictureReply(request, operation, why, this);
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    if (!pages) {
        return reply;
    }
    auto *bounded = new BoundedPictureReply(reply, this, outgoingData);
    bounded->setPagePolicy(m_pagePolicy);
    bounded->setPictureKeeper(m_keeper);
    bounded->setSource(source);
    if (source.isMember()) {
        countOpen(bounded, source.key());
    }
    return bounded;
}

void PictureBoundNetworkManager::setPictureMember(const QString &address, const QString &member)
{
    const QUrl url(address);
    if (!m_membersView || member.isEmpty() || !url.isValid() || address.size() > 4096) {
        return;
    }
    const QByteArray key = addressKey(url);
    if (m_members.count(key) == 0) {
        m_addressOrder.push_back(key);
        if (m_addressOrder.size() > size_t(MemberAddresses)) {
            m_members.erase(m_addressOrder.front());
            m_addressOrder.pop_front();
        }
    }
    m_members[key] = member.left(128);
}

PictureSource PictureBoundNetworkManager::sourceOf(const QUrl &url) const
{
    const auto member = m_members.find(addressKey(url));
    const PictureSource source =
        member == m_members.end() ? PictureSource::of(this, url) : PictureSource::ofMember(this, member->second);
    return m_membersView ? source.withViewShare(PictureRoom::MembersShare) : source;
}

void PictureBoundNetworkManager::countOpen(BoundedPictureReply *reply, const QString &source)
{
    ++(*m_open)[source];
    auto counted = std::make_shared<bool>(true);
    const auto ended = [open = m_open, source, counted] {
        if (!*counted) {
            return;
        }
        *counted = false;
        auto found = open->find(source);
        if (found != open->end() && --found->second <= 0) {
            open->erase(found);
        }
    };
    connect(reply, &QNetworkReply::finished, reply, ended);
    connect(reply, &QObject::destroyed, ended);
}
