/*
 * Mirrors the large class's student table into an embedded web page and covers that page while the
 * chat channel is down. Incoming member lists, mute lists and classroom notices update the shared
 * table and go on to the page as calls on window.stuList, run through the bridge. A full push made
 * by pushWhenComplete() waits until both a member list and a mute list have come. The talking
 * student's id and the mute-all state are kept beside the table, because records are rebuilt from
 * lists that carry neither. initialize() has to run before loadPage(), which otherwise only
 * remembers the address. A 502 reply moves the page from its main line to the backup line.
 */
#include "im/memberlistwebview.h"

#include "foundation/textutils.h"
#include "im/memberlistwebadapter.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "model/largeclassstudentinfo.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "report/reportcatalogue.h"
#include "store/serializationcenter.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/loopmovie.h"
#include "widgets/memberstrings.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

const QString pageUrlKey = QStringLiteral("userListPageUrl");
const QString waitJoinKey = QStringLiteral("waitjoinclassroom");
const QString offlineKey = QStringLiteral("memberlistoffline");
// How often an experience lesson's page is asked whether its document is complete; see
// recoverExperienceLessonSendMessageStatus().
const int recoverIntervalMs = 500;
// A page server that stops answering must not hold a request forever.
const int transferTimeoutMs = 50000;
// Avatars of this length or shorter are placeholders, shown as none.
const int shortestAvatar = 4;

// The page calls carry truth values as the quoted words 'true' and 'false', not as JavaScript
// booleans.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The table is one shared instance that the view does not own, so clearing it here clears it for
// every other user of that instance too.
LargeClassStudentInfo *table()
{
    return LargeClassStudentInfo::instance();
}

// Builds a fresh record from a list entry. The entry says nothing about mutes, so record.muted is
// left at its default and callers must carry over a known mute themselves.
LargeClassStudentRecord recordOf(const OnlineMemberItem &member, const QString &talkingUserId)
{
    LargeClassStudentRecord record;
    record.uid = member.uid;
    record.uname = member.username;
    // A picture text of 4 characters is dropped and one of 5 is kept.
    if (member.avatar.size() > shortestAvatar) {
        record.avatar = member.avatar;
    }
    record.online = true;
    // The empty check keeps a member with an empty id from counting as the talking one while
    // nobody talks.
    record.talking = !talkingUserId.isEmpty() && member.uid == talkingUserId;
    record.handup = member.handup;
    record.talkNum = member.talkNum;
    record.canTalk = member.canTalk;
    record.device = member.device;
    return record;
}

// Scheme, host and port: what tells one line of the page from another.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // QUrl::port() gives -1 when the address names no port, so an address with its default port
    // written out does not match one that leaves it out.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

} // namespace

// ------------------------------------------------------------------ mask --

MemberListMaskView::MemberListMaskView(QWidget *parent)
    : QFrame(parent)
{}

// Must run before the text can be shown: until then textLabel is null and setMaskVisible() only
// stores the key. The stretches above and below keep the animation and the text vertically
// centred.
void MemberListMaskView::initUi()
{
    // The type selector limits the background to the mask itself, so the labels inside it are not
    // painted over. An alpha of 178 out of 255 lets about 30 percent of the list show through.
    setStyleSheet(QStringLiteral("MemberListMaskView{background:%1;}").arg(QStringLiteral("rgba(255, 255, 255 ,178)")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();

    auto *animation = new QLabel(this);
    auto *movie = new LoopMovie(QStringLiteral(":/icon/images/merberlist_disconnectmask.gif"), animation);
    animation->setMovie(movie);
    movie->start();
    layout->addWidget(animation, 0, Qt::AlignHCenter);
    layout->addSpacing(10 * scale);

    textKey = waitJoinKey;
    textLabel = new QLabel(UiResourceManager::instance()->getString(textKey), this);
    layout->addWidget(textLabel, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// The text is fetched from the string table again on each call, also when hiding. An empty key
// keeps the last one, so a caller can show the mask again without knowing why it was up.
void MemberListMaskView::setMaskVisible(bool visible, const QString &key)
{
    setVisible(visible);
    if (!key.isEmpty()) {
        textKey = key;
    }
    if (textLabel) {
        textLabel->setText(UiResourceManager::instance()->getString(textKey));
    }
}

QString MemberListMaskView::text() const
{
    return textLabel ? textLabel->text() : QString();
}

// ------------------------------------------------------------------ view --

MemberListWebView::MemberListWebView(QWidget *parent)
    : QFrame(parent, Qt::FramelessWindowHint)
{}

MemberListWebView::~MemberListWebView()
{
    uninitialize();
}

// A second call returns true without building or connecting anything, which keeps each notice from
// arriving twice.
bool MemberListWebView::initialize()
{
    if (initialized) {
        return true;
    }
    qInfo() << "MemberListWebView::initialize";
    webView = new QWebView(this);
    // The list shows the members' pictures.
    GuardedWebPage::guard(webView);
    webView->setAcceptDrops(false);
    webView->page()->networkAccessManager()->setTransferTimeout(transferTimeoutMs);
    connect(webView, &QWebView::loadFinished, this, &MemberListWebView::loadFinished);

    NotificationCenter *center = NotificationCenter::instance();
    connect(center, &NotificationCenter::signal_classStarted, this, &MemberListWebView::slotMLWClassstatusChanged);
    connect(center, &NotificationCenter::signal_classEnd, this, &MemberListWebView::slotMLWClassstatusChanged);

    QWebFrame *frame = webView->page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);

    // The bridge needs the page view, so it is made after it. runScript() goes through this object
    // and yields an invalid QVariant when there is none.
    webAdapter = std::make_shared<MemberListWebAdapter>(webView, QStringLiteral("webAdapter"));
    webAdapter->setShowCloseButton(false);
    webAdapter->setShowRetryButton(true);
    connect(webAdapter.get(), &WebAdapter::signal_retry, this, &MemberListWebView::reload);
    connect(webAdapter.get(), &MemberListWebAdapter::signal_readyToRefresh, this, &MemberListWebView::onReadyToRefresh);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(webView);

    connect(center, &NotificationCenter::signal_userStreamAuthorizationAccept, this,
            &MemberListWebView::onUserStreamAuthorizationAccept);
    connect(center, &NotificationCenter::signal_enableStreamTalk, this, &MemberListWebView::onEnableStreamTalk);
    connect(UserManager::instance(), &UserManager::signal_userStateUpdated, this,
            &MemberListWebView::onUserStateUpdated);
    initialized = true;
    // Needs webView to be set, since it takes the manager from the page; without a view it returns
    // at once.
    watchNetwork();
    return true;
}

// Undoes initialize() from the destructor and does nothing if initialize() never ran. The bridge
// is released before the view it was built on.
void MemberListWebView::uninitialize()
{
    if (!initialized) {
        return;
    }
    NotificationCenter *center = NotificationCenter::instance();
    disconnect(center, &NotificationCenter::signal_classStarted, this, &MemberListWebView::slotMLWClassstatusChanged);
    disconnect(center, &NotificationCenter::signal_classEnd, this, &MemberListWebView::slotMLWClassstatusChanged);
    if (webAdapter) {
        webAdapter->clearPendingInvites();
        webAdapter.reset();
    }
    // The view, its page and the network manager outlive this object's own
    // part when it is being destroyed (the view goes with the widget base, a
    // shared manager later still): nothing of them may reach it after this.
    if (watchedManager) {
        // The disconnect names no signal, so it also removes the lambda connection, which has this
        // view as its context object. watchedManager is a QPointer and reads as null if the
        // manager has already gone.
        disconnect(watchedManager, nullptr, this, nullptr);
        watchedManager.clear();
    }
    if (webView) {
        disconnect(webView->page(), nullptr, this, nullptr);
        disconnect(webView, nullptr, this, nullptr);
        webView->deleteLater();
        webView = nullptr;
    }
    initialized = false;
}

void MemberListWebView::watchNetwork()
{
    if (!webView) {
        return;
    }
    QNetworkAccessManager *manager = webView->page()->networkAccessManager();
    // Called after every load that may have changed the manager. The comparison prevents a second
    // set of connections to the same one, which would handle each reply twice.
    if (manager == watchedManager) {
        return;
    }
    if (watchedManager) {
        disconnect(watchedManager, nullptr, this, nullptr);
    }
    watchedManager = manager;
    connect(manager, &QNetworkAccessManager::sslErrors, this, &MemberListWebView::handleSslErrors);
    connect(manager, &QNetworkAccessManager::finished, this, &MemberListWebView::slotNetworkFinished);
    // Only the deprecated signal and its enumeration are named between these lines; the lambda
    // turns the value into an int so that the slot's signature stays free of them.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(manager, &QNetworkAccessManager::networkAccessibleChanged, this,
            [this](QNetworkAccessManager::NetworkAccessibility accessible) { netAccessStateChanged(int(accessible)); });
    QT_WARNING_POP
}

QVariant MemberListWebView::runScript(const QString &script)
{
    return webAdapter ? webAdapter->evaluateJavaScript(script) : QVariant();
}

// Compares with the exact text "true"; a missing context or any other value leaves the extra
// logging off.
bool MemberListWebView::webDebug() const
{
    const ClientContext *context = ClientContext::instance();
    return context && context->configParam(QStringLiteral("enableWebDebug")) == QLatin1String("true");
}

// Also the way out of closeList(): clearing pageClosed lets loadFinished() act again. Both flags
// are reset before the load starts, so a 502 seen for the previous address cannot move the new
// one.
void MemberListWebView::loadPage(const QString &url)
{
    pageClosed = false;
    badGatewaySeen = false;
    pageUrl = url;
    if (webView) {
        watchNetwork();
        if (webAdapter) {
            // The bridge is told the new address before the load begins, and again when a bad
            // gateway moves the page to another host.
            webAdapter->admitOrigin(QUrl(url));
        }
        webView->load(QUrl(url));
    }
    qInfo().noquote() << QStringLiteral("MemberListWebView new load url:") + url;
}

void MemberListWebView::showList(bool show)
{
    setVisible(show);
    // The empty key keeps whatever text the mask showed last.
    showMask(show, QString());
}

// A request to show is granted only while the channel is not logged in; otherwise the same call
// hides the mask. That lets loadFinished() ask for the mask without checking the channel first.
void MemberListWebView::showMask(bool show, const QString &key)
{
    if (!mask) {
        mask = new MemberListMaskView(this);
        mask->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        mask->initUi();
    }
    if (show && !channelLoggedIn) {
        // The mask is not in the layout, so it is placed by hand over the whole view each time it
        // is shown, and raised above the page, its sibling.
        mask->move(0, 0);
        mask->resize(size());
        mask->raise();
        mask->setMaskVisible(true, key);
    } else {
        mask->setMaskVisible(false, key);
    }
}

// Stops loadFinished() from acting on a load still under way, then drops what belonged to the old
// class: the table, the talking student and the open invitations.
void MemberListWebView::closeList()
{
    pageClosed = true;
    if (mask) {
        mask->setMaskVisible(false, QString());
    }
    clearMembers();
    talkingUserId.clear();
    if (webAdapter) {
        webAdapter->clearPendingInvites();
    }
}

int MemberListWebView::memberCount() const
{
    return table()->memberCount();
}

// ----------------------------------------------------------------- loading --

QString MemberListWebView::backupLineUrl(const QString &url) const
{
    // Swaps scheme, host and port and keeps path, query and fragment. The result is empty without
    // a backup line, for an invalid address, for a page already on the backup line and for a page
    // on neither line. As a moved page is on the backup line, a second 502 cannot start another
    // move.
    HostUrlCenter *lines = HostUrlCenter::instance();
    if (!lines->hasBackupLine(pageUrlKey)) {
        return QString();
    }
    const QUrl page(url);
    const QUrl mainLine(lines->lineUrl(pageUrlKey, false));
    const QUrl backupLine(lines->lineUrl(pageUrlKey, true));
    if (!page.isValid() || sameOrigin(page, backupLine) || !sameOrigin(page, mainLine)) {
        return QString();
    }
    QUrl moved = page;
    moved.setScheme(backupLine.scheme());
    moved.setHost(backupLine.host());
    // A port of -1 from a backup line that names none removes the main line's port instead of
    // keeping it.
    moved.setPort(backupLine.port());
    return moved.toString();
}

// Handles a bad gateway before looking at ok, because a server's error page can itself load
// successfully. With no line to switch to, the result is treated like any other.
void MemberListWebView::loadFinished(bool ok)
{
    if (pageClosed) {
        return;
    }
    if (badGatewaySeen) {
        const QString newUrl = backupLineUrl(pageUrl);
        if (!newUrl.isEmpty()) {
            // Once per load: the bridge's error page finishes loading too.
            badGatewaySeen = false;
            const QString oldUrl = pageUrl;
            // The new load starts from the event loop, after this handler has returned, and not
            // inside the signal of the load that is just ending. With this view as context, the
            // call is dropped if the view is destroyed first.
            QTimer::singleShot(1, this, [this, newUrl] { loadPage(newUrl); });
            reportInlinePageChange(oldUrl, newUrl);
            qInfo().noquote() << QStringLiteral("MemberListWebView::pageLoadFinished: Bad Gateway Error") +
                                     QStringLiteral(", pageUrlStr = ") + oldUrl + QStringLiteral(", pageUrlNew = ") +
                                     newUrl;
            return;
        }
    }
    if (!ok) {
        qWarning() << "MemberListWebView load failed";
        return;
    }
    qInfo() << "MemberListWebView load ok";
    pageLoaded = true;
    // Hides the mask instead if the channel is already logged in.
    showMask(true, waitJoinKey);
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (entry && entry->isExperienceLesson()) {
        // A timer still polling from an earlier load is restarted, not doubled.
        if (!recoverTimer) {
            recoverTimer = new QTimer(this);
            recoverTimer->setInterval(recoverIntervalMs);
            connect(recoverTimer, &QTimer::timeout, this, &MemberListWebView::recoverExperienceLessonSendMessageStatus);
        }
        recoverTimer->start();
    }
}

void MemberListWebView::slotNetworkFinished(QNetworkReply *reply)
{
    if (!reply) {
        qCritical() << "MemberListWebView::slotNetworkFinished-replay-is-null";
        return;
    }
    // After a reload through the bridge the manager is shared with other
    // pages; only this page's requests count.
    const auto *frame = qobject_cast<const QWebFrame *>(reply->request().originatingObject());
    // Requests of the page's subframes pass too, since their frames belong to the same page. A
    // reply without an originating frame is not filtered out.
    if (frame && (!webView || frame->page() != webView->page())) {
        return;
    }
    bool converted = false;
    // A reply that failed before any HTTP answer has no status attribute; converted is then false
    // and the reply is not taken for a bad gateway. A 502 for any resource of the page counts, not
    // only for its document.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&converted);
    if (converted && status == 502) {
        badGatewaySeen = true;
    }
}

void MemberListWebView::handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qWarning() << "MemberListWebView::handleSslErrors: ";
    for (const QSslError &error : errors) {
        qWarning().noquote() << QStringLiteral("--ssl error: ") + error.errorString();
    }
    // The errors are logged and the request is ended; ignoreSslErrors() is not called for any of
    // them.
    if (reply) {
        reply->abort();
    }
}

void MemberListWebView::netAccessStateChanged(int accessible)
{
    qInfo().noquote() << QStringLiteral("MemberListWebView::netAccessStateChanged: ") + QString::number(accessible);
}

// Goes through the bridge's own loader and not through loadPage(), so pageClosed, badGatewaySeen
// and pageUrl stay as they are. watchNetwork() has to follow loadUrl(), or the hooks would stay on
// the former manager.
void MemberListWebView::reload()
{
    qCritical() << "MemberListWebView::reload";
    if (webAdapter && !pageUrl.isEmpty()) {
        webAdapter->loadUrl(pageUrl);
        watchNetwork();
    }
}

// Runs every 500 ms until the document is complete, then restores the stored mute-all state once.
// Without a bridge the script result is an empty string, so the timer keeps waiting.
void MemberListWebView::recoverExperienceLessonSendMessageStatus()
{
    if (runScript(QStringLiteral("document.readyState")).toString() != QLatin1String("complete")) {
        return;
    }
    // Stopped even if the class or the user turns out to be missing below: there is one attempt
    // per load. The QPointer becomes null after the deletion, so the next load makes a new timer.
    if (recoverTimer) {
        recoverTimer->stop();
        recoverTimer->deleteLater();
    }
    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    User *user = context ? context->currentUser() : nullptr;
    if (!entry || !user) {
        return;
    }
    // The stored value says whether everybody may send, while the call takes the mute state, so
    // allowed becomes "disable". Result 1 makes the call update the table and allMuted as well as
    // the page.
    const bool allowed =
        serializationCenter::instance()->isEnableAllSendMessage(entry->id(), user->id(), entry->category());
    slotUnspeakOpResult(QStringLiteral("0"), allowed ? QStringLiteral("disable") : QStringLiteral("enable"), 1);
}

// ----------------------------------------------------------- member lists --

bool MemberListWebView::isMemberListChanged(const QVector<OnlineMemberItem> &members) const
{
    // Compares position by position, so the same students in another order count as a change.
    // Beyond the ids only talk permission, talk count and raised hand are compared; a difference
    // in name, picture or device alone is not reported.
    const LargeClassStudentInfo *students = table();
    if (members.size() != students->onlineCount()) {
        return true;
    }
    for (int i = 0; i < members.size(); ++i) {
        const OnlineMemberItem &member = members.at(i);
        if (member.uid != students->idAt(i)) {
            return true;
        }
        LargeClassStudentRecord record;
        if (students->getStudent(member.uid, record) &&
            (record.canTalk != member.canTalk || record.talkNum != member.talkNum || record.handup != member.handup)) {
            return true;
        }
    }
    return false;
}

// Adds or updates without removing anybody. A mute already in the table is copied over first,
// because the new record does not know it.
void MemberListWebView::storeMembers(const QVector<OnlineMemberItem> &members)
{
    LargeClassStudentInfo *students = table();
    for (const OnlineMemberItem &member : members) {
        LargeClassStudentRecord record = recordOf(member, talkingUserId);
        LargeClassStudentRecord known;
        if (students->getStudent(member.uid, known)) {
            record.muted = known.muted;
        }
        students->addStudent(record);
    }
    // One bit for each half: 1 for the members, 2 for the mutes, and a push needs 3.
    memberDataFlags |= MemberListStored;
}

// Reads three forms: "[]" mutes nobody, a single "0" as a JSON string mutes everybody, and
// anything else is a list of ids. It only sets mutes on students already in the table and does not
// lift any, so the members should be stored first. An empty text names nobody but still counts as
// a list received.
void MemberListWebView::parseUnspeakList(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray array = document.array();
    if (text == QLatin1String("[]")) {
        allMuted = false;
    } else if (document.isArray() && array.size() == 1 && array.at(0).toString() == QLatin1String("0")) {
        allMuted = true;
    } else {
        allMuted = false;
        QStringList ids;
        if (document.isArray()) {
            // Read as JSON, an id keeps the quotes, commas and spaces it may hold.
            for (const QJsonValue &id : array) {
                ids.append(id.toVariant().toString());
            }
        } else {
            // For text that is not a JSON array. For example, [a1, b2] without quotes becomes
            // a1,b2 once the four characters are stripped, and splits into two ids.
            QString bare = text;
            for (const QChar c : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char('"'), QLatin1Char(' ')}) {
                bare.remove(c);
            }
            ids = bare.split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        LargeClassStudentInfo *students = table();
        for (const QString &id : qAsConst(ids)) {
            if (!id.isEmpty() && students->contains(id)) {
                students->muteUser(id, true);
            }
        }
    }
    memberDataFlags |= UnspeakListParsed;
}

// Called after either half arrives; the first returns here and the second pushes. Mute-all is
// applied before the push, so the table is marked before it is sent.
void MemberListWebView::pushWhenComplete()
{
    if (memberDataFlags != MemberDataAll) {
        return;
    }
    if (allMuted) {
        slotUnspeakOpResult(QStringLiteral("0"), QStringLiteral("enable"), 1);
    }
    sendMemberData2JS();
}

void MemberListWebView::onRecvOnlineMembersList(const QVector<OnlineMemberItem> &members, const QString &unspeakList)
{
    const bool debug = webDebug();
    if (debug) {
        qInfo() << "MemberListWebView::onRecvOnlineMembersList";
    }
    emit NotificationCenter::instance()->signal_memberCountChanged(0);
    // An unchanged refresh ends here and leaves the table, the flags and the page alone. The mute
    // text is compared as received, so a different spelling of the same list counts as new.
    if (!isMemberListChanged(members) && unspeakList == lastUnspeakList) {
        if (debug) {
            qInfo() << "-- members list not changed";
        }
        return;
    }
    lastUnspeakList = unspeakList;
    // Clearing first drops students no longer listed, and with them the mutes they had. The mute
    // list is then parsed after the members are stored, because it skips ids that are not in the
    // table.
    table()->clear();
    storeMembers(members);
    parseUnspeakList(unspeakList);
    if (memberDataFlags != MemberDataAll) {
        qInfo() << "MemberListWebView::onRecvOnlineMembersList:not FLAG_MEMBER_DATA_ALL";
        return;
    }
    pushWhenComplete();
}

// Half of a pair with slotUnspeakList(). Unlike onRecvOnlineMembersList() it does not clear the
// table, so mutes already known survive in storeMembers().
void MemberListWebView::slotRecvOnlineMembers(const QVector<OnlineMemberItem> &members)
{
    storeMembers(members);
    pushWhenComplete();
    emit NotificationCenter::instance()->signal_memberCountChanged(0);
}

void MemberListWebView::slotUnspeakList(const QString &unspeakList)
{
    qInfo() << "MemberListWebView::slotUnspeakList";
    parseUnspeakList(unspeakList);
    pushWhenComplete();
}

void MemberListWebView::sendMemberData2JS()
{
    // The table's JSON is placed in the script as an object literal, and the page's own
    // JSON.stringify turns it into the text the function receives.
    const QString script =
        QStringLiteral("window.stuList.setStudentInfoEx(JSON.stringify(%1))")
            .arg(table()->memberListJson([](const QString &text) { return memberstrings::withBoundedPictures(text); }));
    runScript(script);
    // Makes pushWhenComplete() wait for a new member list and a new mute list. Direct callers,
    // such as the class status handler, reset it as well.
    memberDataFlags = 0;
    if (webDebug()) {
        qInfo().noquote() << QStringLiteral("MemberListWebView::sendMemberData2JS -- ") + script;
    }
}

void MemberListWebView::clearMembers()
{
    table()->clear();
    memberDataFlags = 0;
}

// --------------------------------------------------------- single members --

void MemberListWebView::notifyMemberChanged(const QString &userId, const QString &type)
{
    LargeClassStudentRecord record;
    if (!table()->getStudent(userId, record)) {
        return;
    }
    // All nine values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a value containing something like %3 would be taken for a marker. That
    // overload takes strings only, hence the QString::number() calls.
    const QString script =
        QStringLiteral("window.stuList.setStudentStatusEx(JSON.stringify({'data':{'uid':'%1', 'uname':'%2', "
                       "'muted':'%3', 'avatar':'%4', 'device':%5, 'talkNum': %6, 'canTalk': %7, 'handup': %8}, "
                       "'type':'%9'}));")
            .arg(utility::escapeJsString(record.uid),
                 utility::toBase64(memberstrings::withBoundedPictures(record.uname)), boolText(record.muted),
                 utility::escapeJsString(memberstrings::withBoundedPictures(record.avatar)),
                 QString::number(record.device), QString::number(record.talkNum),
                 QString::number(record.canTalk ? 1 : 0), QString::number(record.handup ? 1 : 0), type);
    runScript(script);
    qInfo().noquote() << QStringLiteral("MemberListWebView::notifyMemberChanged -- ") + script;
}

void MemberListWebView::slotMemberEnterRoom(const OnlineMemberItem &member)
{
    qInfo().noquote() << QStringLiteral("MemberListWebView::slotMemberEnterRoom ") + member.uid;
    LargeClassStudentRecord record = recordOf(member, talkingUserId);
    LargeClassStudentRecord known;
    if (table()->getStudent(member.uid, known)) {
        record.muted = known.muted;
        qInfo().noquote() << QStringLiteral("user:") + member.uid + QStringLiteral(",mute:") + boolText(known.muted);
    }
    // Mute-all also covers those who come in later, whatever their own earlier record says.
    if (allMuted) {
        record.muted = true;
    }
    table()->addStudent(record);
    notifyMemberChanged(member.uid, QStringLiteral("in"));
}

void MemberListWebView::slotMemberOffline(const QString &userid, bool islogout)
{
    Q_UNUSED(islogout)
    qInfo().noquote() << QStringLiteral("MemberListWebView::slotMemberOffline ") + userid;
    if (!table()->contains(userid)) {
        qWarning().noquote() << QStringLiteral("WARNING slotMemberOffline at map no uid: ") + userid;
        return;
    }
    // The record stays in the table, marked offline, so that notifyMemberChanged() can still read
    // it and slotMemberEnterRoom() finds the mute if the student returns before the table is
    // cleared.
    table()->setOnline(userid, false);
    notifyMemberChanged(userid, QStringLiteral("out"));
}

// ------------------------------------------------------------ chat mutes --

void MemberListWebView::slotUnspeakOpResult(const QString &targetid, const QString &unspeak, int result)
{
    const bool toAll = targetid == QLatin1String("0");
    const bool muted = unspeak == QLatin1String("enable");
    const QString script =
        QStringLiteral("window.stuList.setMsgAuthResult(JSON.stringify({'uid':'%1', 'toAll':'%2', 'mute':'%3', "
                       "'error':'%4'}));")
            .arg(toAll ? QString() : utility::escapeJsString(targetid), boolText(toAll), boolText(muted),
                 boolText(result != 1));
    runScript(script);
    qInfo().noquote() << QStringLiteral("MemberListWebView::slotUnspeakOpResult -- ") + script;
    if (result != 1) {
        return;
    }
    table()->muteUser(targetid, muted);
    if (toAll) {
        table()->muteAll(muted);
        allMuted = muted;
    }
}

void MemberListWebView::slotUnspeakNotify(const QString &targetid, const QString &unspeak)
{
    // A notice reports a mute already in force, so it is handled as a successful result.
    slotUnspeakOpResult(targetid, unspeak, 1);
}

// ------------------------------------------------ co-streaming and hands --

void MemberListWebView::onUserStreamAuthorizationAccept(const QString &userId, StreamType streamType)
{
    qInfo().noquote() << QStringLiteral("MemberListWebView::onUserStreamAuthorizationAccept:userId=") + userId +
                             QStringLiteral(",streamType=") + QString::number(streamType);
    table()->setTalking(userId, streamType != 0);
    // Remembered outside the table because a new member list rebuilds the records, and recordOf()
    // sets their talking flag from this id. A stream type of 0 means the student no longer
    // streams.
    talkingUserId = streamType != 0 ? userId : QString();
    if (!webAdapter) {
        return;
    }
    webAdapter->updateUserStreamAuthorization(userId, streamType);
    if (streamType != 0) {
        webAdapter->onRefreshStudentList();
    }
}

void MemberListWebView::onEnableStreamTalk(bool enabled)
{
    qInfo().noquote() << QStringLiteral("MemberListWebView::onEnableStreamTalk:") + boolText(enabled);
    if (!enabled) {
        // Switching co-streaming off lowers the hands and pushes the table at once, without
        // waiting for the fresh list requested below.
        table()->setHandup(QString(), false);
        talkingUserId.clear();
        sendMemberData2JS();
    }
    if (webAdapter) {
        webAdapter->onRefreshStudentList();
    }
}

void MemberListWebView::onUserStateUpdated(const UserState *state)
{
    if (!state) {
        return;
    }
    // Stored as well as sent, so that the next push of the whole table does not undo the hand the
    // page now shows.
    table()->setHandup(state->userId(), state->isHandUp());
    if (webAdapter) {
        webAdapter->updateUserHandupState(state->userId(), state->isHandUp());
    }
}

// ----------------------------------------------------- class and channel --

void MemberListWebView::slotMLWClassstatusChanged(const ClassEntry *entry)
{
    // A missing class entry is reported to the page as status 0.
    const int status = entry ? entry->status() : 0;
    if (status == 3) {
        LargeClassStudentInfo *students = table();
        students->setHandup(QString(), false);
        // Uses the remembered id, so it has to come before that id is cleared.
        students->setTalking(talkingUserId, false);
        talkingUserId.clear();
        students->setCanTalk(QString(), false);
        sendMemberData2JS();
    }
    qInfo().noquote() << QStringLiteral("MemberListWebView::slotMLWClassstatusChanged:") + QString::number(status);
    if (webAdapter) {
        const QString script = QStringLiteral("window.stuList.updateClassStatus(%1);").arg(status);
        runScript(script);
        qInfo().noquote() << QStringLiteral("--jsScript=") + script;
    }
}

// Replays the state a freshly loaded page lacks: class status, mute-all, the co-streaming switch
// and last the whole table.
void MemberListWebView::onReadyToRefresh()
{
    qInfo() << "MemberListWebView::onReadyToRefresh";
    // The request comes out of a call made by the page; deferring the work lets that call return
    // before scripts are run in the page.
    QTimer::singleShot(0, this, [this] {
        ClientContext *context = ClientContext::instance();
        slotMLWClassstatusChanged(context ? context->currentClass() : nullptr);
        if (allMuted) {
            slotUnspeakOpResult(QStringLiteral("0"), QStringLiteral("enable"), 1);
        }
        const ClassController *controller = context ? context->classController() : nullptr;
        if (controller && controller->isStreamTalkEnabled() && webAdapter) {
            webAdapter->notifyStreamTalk(true);
        }
        sendMemberData2JS();
    });
}

void MemberListWebView::slotChatLogInSuccess()
{
    channelLoggedIn = true;
    showMask(false, offlineKey);
    qInfo() << "MemberListWebView::slotChatLogInSuccess";
}

void MemberListWebView::slotChatDisconnect()
{
    qInfo() << "MemberListWebView::slotChatDisconnect";
    // Has to be cleared before showMask(), which would otherwise hide the mask.
    channelLoggedIn = false;
    showMask(true, offlineKey);
    // With the table empty, the first non-empty list after a new login counts as changed and is
    // pushed, even if it names the same students.
    clearMembers();
}
