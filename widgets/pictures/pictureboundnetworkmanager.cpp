#include "widgets/pictures/pictureboundnetworkmanager.h"

#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/inlinepicturerewriter.h"

#include <QDebug>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QWebPage>

#include <algorithm>
#include <deque>

namespace {

// An address as the page names it and as the engine asks for it.
QByteArray addressKey(const QUrl &url)
{
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment).toEncoded();
}

// Where a reply that came through redirections keeps the address the page
// asked for.
constexpr auto PageAddressAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 118);

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// What a member's picture beyond those on their way and waiting gets: an
// error from the event loop, and not one byte; no request goes out.
class RefusedPictureReply final : public QNetworkReply
{
public:
    RefusedPictureReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation, const QString &why,
                        PictureRefusal refusal, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QIODevice::open(QIODevice::ReadOnly);
        setAttribute(picturerefusal::Attribute, int(refusal));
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

// What a redirection leaves for the page's request of its target: the
// address the page asked for and, of a member's picture, the member and the
// place.
struct PictureBoundNetworkManager::Redirected
{
    quint64 id = 0;
    QUrl pageAddress;
    QString member;
    std::shared_ptr<Place> place;
};

struct PictureBoundNetworkManager::Members
{
    // Null once the manager goes: its replies and their places outlive it.
    PictureBoundNetworkManager *manager = nullptr;
    // Places taken, by member.
    std::map<QString, int> open;
    // Pictures not yet asked of the network, by member, oldest first.
    std::map<QString, std::deque<QPointer<BoundedPictureReply>>> waiting;
    // What a redirection left for the page's request of its target, by
    // the target's address.
    std::multimap<QByteArray, Redirected> redirected;
    quint64 lastRedirected = 0;

    int openOf(const QString &member) const
    {
        const auto found = open.find(member);
        return found == open.end() ? 0 : found->second;
    }
    // Drops what no longer waits; the count of those that do.
    int waitingOf(const QString &member)
    {
        const auto found = waiting.find(member);
        if (found == waiting.end()) {
            return 0;
        }
        auto &queue = found->second;
        queue.erase(
            std::remove_if(queue.begin(), queue.end(),
                           [](const QPointer<BoundedPictureReply> &reply) { return !reply || reply->isFinished(); }),
            queue.end());
        const int count = int(queue.size());
        if (count == 0) {
            waiting.erase(found);
        }
        return count;
    }
};

// One of a member's places for pictures on their way: taken while it lives;
// its end (that of its last owner: a reply, then the request of a
// redirection's target) frees it for the member's next waiting picture.
class PictureBoundNetworkManager::Place
{
public:
    Place(const std::shared_ptr<Members> &members, const QString &member)
        : m_members(members)
        , m_member(member)
    {
        ++members->open[member];
    }
    ~Place()
    {
        const std::shared_ptr<Members> members = m_members.lock();
        if (!members) {
            return;
        }
        const auto found = members->open.find(m_member);
        if (found != members->open.end() && --found->second <= 0) {
            members->open.erase(found);
        }
        if (members->manager) {
            members->manager->startWaiting(m_member);
        }
    }
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

private:
    std::weak_ptr<Members> m_members;
    QString m_member;
};

PictureBoundNetworkManager::PictureBoundNetworkManager(QObject *parent)
    : QNetworkAccessManager(parent)
    , m_state(std::make_shared<Members>())
{
    m_state->manager = this;
}

PictureBoundNetworkManager::~PictureBoundNetworkManager()
{
    // The base class deletes the replies after this: their places free
    // nothing here any more, and start no waiting picture.
    m_state->manager = nullptr;
    m_state->waiting.clear();
    m_state->redirected.clear();
}

QUrl PictureBoundNetworkManager::pageAddress(const QNetworkReply &reply)
{
    const QVariant asked = reply.request().attribute(PageAddressAttribute);
    return asked.isValid() ? asked.toUrl() : reply.request().url();
}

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
    // By the address the page named, an inline picture's included; the
    // target of a redirection is the picture the page asked for.
    Redirected redirected;
    if (pages) {
        redirected = takeRedirected(original.url());
        if (!redirected.pageAddress.isEmpty()) {
            request.setAttribute(PageAddressAttribute, redirected.pageAddress);
        }
    }
    const QString member = !pages || !m_membersView      ? QString()
                           : redirected.member.isEmpty() ? memberOf(original.url())
                                                         : redirected.member;
    std::shared_ptr<Place> place = std::move(redirected.place);
    const PictureSource source = pages ? sourceOf(original.url(), member) : PictureSource();
    const auto configured = [&](BoundedPictureReply *bounded) {
        bounded->setPagePolicy(m_pagePolicy);
        bounded->setPictureKeeper(m_keeper);
        bounded->setSource(source);
        return bounded;
    };
    if (!member.isEmpty() && !place) {
        const int waiting = m_state->waitingOf(member);
        if (waiting > 0 || m_state->openOf(member) >= MemberPictures) {
            if (operation == GetOperation && waiting < MemberWaiting) {
                // Asked of the network once one of the member's places is free.
                auto *bounded = configured(new BoundedPictureReply(request, operation, this));
                m_state->waiting[member].push_back(bounded);
                return bounded;
            }
            const QString why = QStringLiteral("a member with %1 pictures on their way and %2 waiting")
                                    .arg(MemberPictures)
                                    .arg(waiting);
            qInfo().noquote() << QStringLiteral("BoundedPictureReply::refuse: a picture of %1: ").arg(why) +
                                     request.url().toString().left(256);
            return new RefusedPictureReply(request, operation, why, PictureRefusal::TooMany, this);
        }
        place = std::make_shared<Place>(m_state, member);
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    if (!pages) {
        return reply;
    }
    auto *bounded = configured(new BoundedPictureReply(reply, this, outgoingData));
    follow(bounded, member, std::move(place));
    return bounded;
}

void PictureBoundNetworkManager::setPictureMember(const QString &address, const QString &member)
{
    const QUrl url(address);
    if (!m_membersView || member.isEmpty() || !url.isValid() || address.size() > 4096) {
        return;
    }
    rememberMember(url, member.left(128));
}

QString PictureBoundNetworkManager::memberOf(const QUrl &url) const
{
    const auto member = m_members.find(addressKey(url));
    return member == m_members.end() ? QString() : member->second;
}

void PictureBoundNetworkManager::rememberMember(const QUrl &url, const QString &member)
{
    const QByteArray key = addressKey(url);
    if (m_members.count(key) == 0) {
        m_addressOrder.push_back(key);
        if (m_addressOrder.size() > size_t(MemberAddresses)) {
            m_members.erase(m_addressOrder.front());
            m_addressOrder.pop_front();
        }
    }
    m_members[key] = member;
}

PictureSource PictureBoundNetworkManager::sourceOf(const QUrl &url, const QString &member) const
{
    const PictureSource source =
        member.isEmpty() ? PictureSource::of(this, url) : PictureSource::ofMember(this, member);
    return m_membersView ? source.withViewShare(PictureRoom::MembersShare) : source;
}

void PictureBoundNetworkManager::follow(BoundedPictureReply *reply, const QString &member, std::shared_ptr<Place> place)
{
    auto held = std::make_shared<std::shared_ptr<Place>>(std::move(place));
    auto done = std::make_shared<bool>(false);
    const std::weak_ptr<Members> members = m_state;
    // Looked at as the page hears of the reply's answer, and before it does
    // (connected first): a redirection's target, which the page asks for
    // from there, finds what its redirection left.
    const auto answered = [reply, held, done, members, member] {
        if (*done) {
            return;
        }
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        const std::shared_ptr<Members> state = members.lock();
        if (!target.isValid() || reply->error() != QNetworkReply::NoError || !state || !state->manager) {
            if (reply->isFinished()) {
                *done = true;
                held->reset();
            }
            return;
        }
        *done = true;
        const QUrl next = reply->url().resolved(target.toUrl());
        if (!isWebAddress(next)) {
            held->reset();
            return;
        }
        PictureBoundNetworkManager *manager = state->manager;
        if (!member.isEmpty()) {
            manager->rememberMember(next, member);
        }
        const QByteArray key = addressKey(next);
        const quint64 id = ++state->lastRedirected;
        state->redirected.emplace(key, Redirected{id, pageAddress(*reply), member, std::move(*held)});
        held->reset();
        QTimer::singleShot(RedirectionKeptMs, manager, [members, key, id] {
            const std::shared_ptr<Members> state = members.lock();
            if (!state) {
                return;
            }
            const auto range = state->redirected.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second.id == id) {
                    // Freed outside the map: its end may start a waiting one.
                    const std::shared_ptr<Place> lapsed = std::move(it->second.place);
                    state->redirected.erase(it);
                    return;
                }
            }
        });
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, answered);
    connect(reply, &QNetworkReply::finished, reply, answered);
    connect(reply, &QObject::destroyed, [held] { held->reset(); });
}

PictureBoundNetworkManager::Redirected PictureBoundNetworkManager::takeRedirected(const QUrl &url)
{
    const auto found = m_state->redirected.find(addressKey(url));
    if (found == m_state->redirected.end()) {
        return Redirected();
    }
    Redirected redirected = std::move(found->second);
    m_state->redirected.erase(found);
    return redirected;
}

void PictureBoundNetworkManager::startWaiting(const QString &member)
{
    while (m_state->openOf(member) < MemberPictures && m_state->waitingOf(member) > 0) {
        auto &queue = m_state->waiting[member];
        const QPointer<BoundedPictureReply> next = queue.front();
        queue.pop_front();
        start(next.data(), member);
    }
}

void PictureBoundNetworkManager::start(BoundedPictureReply *reply, const QString &member)
{
    auto place = std::make_shared<Place>(m_state, member);
    reply->start(QNetworkAccessManager::createRequest(GetOperation, reply->request(), nullptr));
    follow(reply, member, std::move(place));
}
