#include "widgets/pictures/pictureboundnetworkmanager.h"

#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/inlinepicturerewriter.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QWebPage>

#include <algorithm>
#include <deque>

namespace {

// An address as the page names it and as the engine asks for it, as a
// digest: a key of one size whatever the address's length.
QByteArray addressKey(const QUrl &url)
{
    return QCryptographicHash::hash(url.adjusted(QUrl::NormalizePathSegments | QUrl::RemoveFragment).toEncoded(),
                                    QCryptographicHash::Sha256);
}

// Members as the manager keys them, apart from the pool of unknown members,
// which no member's name can be.
QString memberKey(const QString &member)
{
    return QLatin1Char('m') + member;
}
const QString &unknownMembers()
{
    static const QString pool = QStringLiteral("u");
    return pool;
}

QString hostOf(const QUrl &url)
{
    return url.host().toLower();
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
    struct Waiting
    {
        QPointer<BoundedPictureReply> reply;
        QString host;
    };
    struct Started
    {
        QPointer<BoundedPictureReply> reply;
        QString member;
        QString host;
        // Where its reply keeps its place.
        std::weak_ptr<std::shared_ptr<Place>> place;
    };

    // Null once the manager goes: its replies and their places outlive it.
    PictureBoundNetworkManager *manager = nullptr;
    // While a picture's place is decided: a place freed then starts no
    // waiting picture (the one decided on takes it).
    bool deciding = false;
    // Places taken, by member, and by host and member.
    std::map<QString, int> open;
    std::map<QString, std::map<QString, int>> openAt;
    // Pictures not yet asked of the network, by member, oldest first.
    std::map<QString, std::deque<Waiting>> waiting;
    // Pictures asked of the network on a place of their own, oldest first.
    std::vector<Started> started;
    // Members whose waiting pictures started, for their turns.
    PictureTurns turns;
    // What a redirection left for the page's request of its target, by
    // the target's address.
    std::multimap<QByteArray, Redirected> redirected;
    quint64 lastRedirected = 0;

    int openOf(const QString &member) const
    {
        const auto found = open.find(member);
        return found == open.end() ? 0 : found->second;
    }
    int openAtHost(const QString &host) const
    {
        const auto found = openAt.find(host);
        int count = 0;
        if (found != openAt.end()) {
            for (const auto &one : found->second) {
                count += one.second;
            }
        }
        return count;
    }
    int openAtHost(const QString &host, const QString &member) const
    {
        const auto found = openAt.find(host);
        if (found == openAt.end()) {
            return 0;
        }
        const auto of = found->second.find(member);
        return of == found->second.end() ? 0 : of->second;
    }
    // Drops what no longer waits; the count of those that do.
    int waitingOf(const QString &member)
    {
        const auto found = waiting.find(member);
        if (found == waiting.end()) {
            return 0;
        }
        auto &queue = found->second;
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                                   [](const Waiting &one) { return !one.reply || one.reply->isFinished(); }),
                    queue.end());
        const int count = int(queue.size());
        if (count == 0) {
            waiting.erase(found);
        }
        return count;
    }
    // Of all members, or of one, at host.
    int waitingAtHost(const QString &host, const QString &member = QString()) const
    {
        int count = 0;
        for (const auto &[whose, queue] : waiting) {
            if (!member.isEmpty() && whose != member) {
                continue;
            }
            count += int(std::count_if(queue.begin(), queue.end(), [&](const Waiting &one) {
                return one.host == host && one.reply && !one.reply->isFinished();
            }));
        }
        return count;
    }
    // The member other than member with most at host by count, where it
    // has two or more beyond member's; empty where none.
    static QString mostBeyond(const std::map<QString, int> &counts, const QString &member)
    {
        const auto own = counts.find(member);
        const int ownCount = own == counts.end() ? 0 : own->second;
        QString most;
        int mostCount = ownCount + 1;
        for (const auto &[whose, count] : counts) {
            if (whose != member && count > mostCount) {
                most = whose;
                mostCount = count;
            }
        }
        return most;
    }
    // Refuses the latest of member's pictures on their way to host that
    // may still be refused; whether one was.
    bool refuseLatestStarted(const QString &member, const QString &host, const QString &why)
    {
        started.erase(std::remove_if(started.begin(), started.end(),
                                     [](const Started &one) { return !one.reply || one.reply->isFinished(); }),
                      started.end());
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            if (it->member == member && it->host == host && it->reply->refuseForOthers(why)) {
                // Its place is free now, not once the page heard.
                if (const auto held = it->place.lock()) {
                    held->reset();
                }
                return true;
            }
        }
        return false;
    }
    bool refuseLatestWaiting(const QString &member, const QString &host, const QString &why)
    {
        const auto found = waiting.find(member);
        if (found == waiting.end()) {
            return false;
        }
        auto &queue = found->second;
        for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
            if (it->host == host && it->reply && it->reply->refuseForOthers(why)) {
                queue.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
};

// One of a member's places for pictures on their way: taken while it lives;
// its end (that of its last owner: a reply, then the request of a
// redirection's target) frees it for the next waiting picture. Counts at the
// host the member's picture was first asked of.
class PictureBoundNetworkManager::Place
{
public:
    Place(const std::shared_ptr<Members> &members, const QString &member, const QString &host)
        : m_members(members)
        , m_member(member)
        , m_host(host)
    {
        ++members->open[member];
        ++members->openAt[host][member];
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
        const auto host = members->openAt.find(m_host);
        if (host != members->openAt.end()) {
            const auto at = host->second.find(m_member);
            if (at != host->second.end() && --at->second <= 0) {
                host->second.erase(at);
            }
            if (host->second.empty()) {
                members->openAt.erase(host);
            }
        }
        if (members->manager && !members->deciding) {
            members->manager->startWaiting();
        }
    }
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

private:
    std::weak_ptr<Members> m_members;
    QString m_member;
    QString m_host;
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
    // A place of its own taken here (not one a redirection handed on).
    bool placed = false;
    const PictureSource source = pages ? sourceOf(original.url(), member) : PictureSource();
    const auto configured = [&](BoundedPictureReply *bounded) {
        bounded->setPagePolicy(m_pagePolicy);
        bounded->setPictureKeeper(m_keeper);
        bounded->setSource(source);
        return bounded;
    };
    if (!member.isEmpty() && !place) {
        m_state->deciding = true;
        QNetworkReply *held = placeMembers(request, operation, member, configured);
        m_state->deciding = false;
        if (held) {
            return held;
        }
        place = std::make_shared<Place>(m_state, member, hostOf(request.url()));
        placed = true;
    }
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    if (!pages) {
        return reply;
    }
    auto *bounded = configured(new BoundedPictureReply(reply, this, outgoingData));
    const auto held = follow(bounded, member, std::move(place));
    if (placed) {
        m_state->started.push_back({bounded, member, hostOf(request.url()), held});
    }
    return bounded;
}

QNetworkReply *
PictureBoundNetworkManager::placeMembers(const QNetworkRequest &request, Operation operation, const QString &member,
                                         const std::function<BoundedPictureReply *(BoundedPictureReply *)> &configured)
{
    const QString host = hostOf(request.url());
    const QString address = request.url().toString().left(256);
    const int waiting = m_state->waitingOf(member);
    if (waiting == 0 && m_state->openOf(member) < MemberPictures) {
        if (m_state->openAtHost(host) < HostPictures) {
            return nullptr;
        }
        // The host's figure reached: the member with most there gives up
        // its latest.
        const auto counts = m_state->openAt.find(host);
        const QString most = counts == m_state->openAt.end() ? QString() : Members::mostBeyond(counts->second, member);
        if (!most.isEmpty() &&
            m_state->refuseLatestStarted(
                most, host,
                QStringLiteral(
                    "a member with more pictures on their way to its host than another, ended for theirs"))) {
            return nullptr;
        }
    }
    QString why;
    if (operation != GetOperation || waiting >= MemberWaiting) {
        why = QStringLiteral("a member with %1 pictures on their way and %2 waiting").arg(MemberPictures).arg(waiting);
    } else if (m_state->waitingAtHost(host) >= HostWaiting) {
        std::map<QString, int> counts;
        for (const auto &queue : m_state->waiting) {
            counts[queue.first] = m_state->waitingAtHost(host, queue.first);
        }
        const QString most = Members::mostBeyond(counts, member);
        if (most.isEmpty() ||
            !m_state->refuseLatestWaiting(
                most, host,
                QStringLiteral("a member with more pictures waiting for its host than another, refused for theirs"))) {
            why = QStringLiteral("members with %1 pictures waiting for one host").arg(HostWaiting);
        }
    }
    if (!why.isEmpty()) {
        qInfo().noquote() << QStringLiteral("BoundedPictureReply::refuse: a picture of %1: ").arg(why) + address;
        return new RefusedPictureReply(request, operation, why, PictureRefusal::TooMany, this);
    }
    // Asked of the network once a place is free for it.
    auto *bounded = configured(new BoundedPictureReply(request, operation, this));
    m_state->waiting[member].push_back({bounded, host});
    return bounded;
}

void PictureBoundNetworkManager::setPictureMember(const QString &address, const QString &member)
{
    const QUrl url(address);
    if (!m_membersView || member.isEmpty() || !url.isValid()) {
        return;
    }
    rememberMember(url, memberKey(member.left(128)));
}

QString PictureBoundNetworkManager::memberOf(const QUrl &url)
{
    const auto found = m_members.find(addressKey(url));
    if (found != m_members.end()) {
        found->second.asked = true;
        return found->second.member;
    }
    if (m_forgotten > 0 && isWebAddress(url)) {
        --m_forgotten;
        return unknownMembers();
    }
    return QString();
}

void PictureBoundNetworkManager::rememberMember(const QUrl &url, const QString &member)
{
    const QByteArray key = addressKey(url);
    const auto found = m_members.find(key);
    if (found != m_members.end()) {
        if (found->second.member == member) {
            return;
        }
        // Told again, of another member: the latest word holds.
        auto &list = m_addressesOf[found->second.member];
        list.remove(key);
        if (list.empty()) {
            m_addressesOf.erase(found->second.member);
            m_memberOrder.remove(found->second.member);
        }
        m_members.erase(found);
    }
    m_members[key] = Told{member, false};
    auto &list = m_addressesOf[member];
    list.push_back(key);
    m_memberOrder.remove(member);
    m_memberOrder.push_back(member);
    if (list.size() > size_t(MemberAddresses)) {
        forgetOldest(member);
    }
    if (m_addressesOf.size() > size_t(MemberAddresses)) {
        forgetOldest(m_memberOrder.front());
    }
}

void PictureBoundNetworkManager::forgetOldest(const QString &member)
{
    const auto of = m_addressesOf.find(member);
    if (of == m_addressesOf.end()) {
        return;
    }
    // A member forgotten whole goes with all its addresses.
    const bool whole = m_addressesOf.size() > size_t(MemberAddresses);
    do {
        const QByteArray key = of->second.front();
        of->second.pop_front();
        const auto told = m_members.find(key);
        if (told != m_members.end()) {
            if (!told->second.asked) {
                m_forgotten = qMin(m_forgotten + 1, 1 << 20);
            }
            m_members.erase(told);
        }
    } while (whole && !of->second.empty());
    if (of->second.empty()) {
        m_addressesOf.erase(of);
        m_memberOrder.remove(member);
    }
}

PictureSource PictureBoundNetworkManager::sourceOf(const QUrl &url, const QString &member) const
{
    // The pool of unknown members is a member of no name, which no member
    // told has.
    const PictureSource source = member.isEmpty()             ? PictureSource::of(this, url)
                                 : member == unknownMembers() ? PictureSource::ofMember(this, QString())
                                                              : PictureSource::ofMember(this, member.mid(1));
    return m_membersView ? source.withViewShare(PictureRoom::MembersShare) : source;
}

std::weak_ptr<std::shared_ptr<PictureBoundNetworkManager::Place>>
PictureBoundNetworkManager::follow(BoundedPictureReply *reply, const QString &member, std::shared_ptr<Place> place)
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
    return held;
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

void PictureBoundNetworkManager::startWaiting()
{
    for (;;) {
        QString next;
        int nextAtHost = 0;
        std::vector<QString> members;
        for (const auto &queue : m_state->waiting) {
            members.push_back(queue.first);
        }
        for (const QString &member : members) {
            if (m_state->waitingOf(member) == 0 || m_state->openOf(member) >= MemberPictures) {
                continue;
            }
            const QString &host = m_state->waiting[member].front().host;
            if (m_state->openAtHost(host) >= HostPictures) {
                continue;
            }
            const int atHost = m_state->openAtHost(host, member);
            if (next.isEmpty() || atHost < nextAtHost ||
                (atHost == nextAtHost && m_state->turns.before(member, next))) {
                next = member;
                nextAtHost = atHost;
            }
        }
        if (next.isEmpty()) {
            return;
        }
        auto &queue = m_state->waiting[next];
        const Members::Waiting oldest = queue.front();
        queue.pop_front();
        m_state->turns.served(next);
        start(oldest.reply.data(), next);
    }
}

void PictureBoundNetworkManager::start(BoundedPictureReply *reply, const QString &member)
{
    const QString host = hostOf(reply->request().url());
    auto place = std::make_shared<Place>(m_state, member, host);
    auto &started = m_state->started;
    started.erase(std::remove_if(started.begin(), started.end(),
                                 [](const Members::Started &one) { return !one.reply || one.reply->isFinished(); }),
                  started.end());
    reply->start(QNetworkAccessManager::createRequest(GetOperation, reply->request(), nullptr));
    started.push_back({reply, member, host, follow(reply, member, std::move(place))});
}
