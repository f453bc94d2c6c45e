/*
 * Keeps one user's hand-up, authorization, star count and speaking time, and exchanges them with
 * other clients as small JSON commands over the IM session. Local changes enter through the
 * setters, which update the fields and then emit a signal or send a command; remote changes enter
 * through applyCommand(). Star counts follow the business service's reward signal. setHandup()
 * sends only from the current user's own state, setAuthorized() only from another user's state, so
 * the two directions do not echo each other.
 */
#include "model/userstate.h"

#include "model/clientcontext.h"
#include "business/businessservice.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "foundation/jsonreader.h"
#include "im/defaultimsession.h"
#include "report/scribblereports.h"

namespace {

// The commands carry booleans as the digits 1 and 0; applyCommand() compares the received text
// with "1".
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

UserState::UserState(const QString &userId, int starCount, bool hasStarCount, int speakLength, bool authorized,
                     bool handup)
    : m_userId(userId)
    , m_handup(handup)
    , m_authorized(authorized)
    , m_starCount(starCount)
    , m_speakLength(speakLength)
    , m_hasStarCount(hasStarCount)
    , m_requestedAuthorized(authorized)
{
    // Without a context or business service no reward signal is connected, and the star count then
    // stays at its constructor value until reset().
    const ClientContext *context = ClientContext::instance();
    if (context && context->businessService()) {
        connect(context->businessService(), &BusinessService::signal_classRewardCountChanged, this,
                &UserState::onRewardChanged);
    }
}

UserState::~UserState()
{
    // Destruction also emits signal_userAuthorized with false, so listeners see the authorization
    // end together with the state.
    reset();
}

void UserState::setStarCount(int count)
{
    // Counts are ignored until the state is known to have one, through the constructor or a first
    // reward signal. An unchanged count emits nothing, so listeners may treat each signal as a
    // real change.
    if (!m_hasStarCount || count == m_starCount) {
        return;
    }
    m_starCount = count;
    emit signal_userStarCountChanged(m_userId, count);
    emit NotificationCenter::instance()->signal_studentRankUpdatedScore(m_userId, count);
}

void UserState::setSpeakLength(int secs)
{
    if (secs == m_speakLength) {
        return;
    }
    m_speakLength = secs;
    emit signal_speakLengthSet(m_userId, secs);
}

void UserState::setStreamVolume(StreamVolumeLevel level)
{
    m_streamVolume = level;
    emit signal_onStreamVolumeChanged(m_userId, level);
}

void UserState::reset()
{
    m_handup = false;
    m_authorized = false;
    m_requestedAuthorized = false;
    m_hasStarCount = false;
    m_online = false;
    m_starCount = 0;
    m_speakLength = 0;
    // Emitted after all the fields are cleared, so a slot that reads the state back finds the
    // reset values.
    emit signal_userAuthorized(m_userId, false);
}

void UserState::onRewardChanged(const QString &userid, int all_cnt, int user_cnt)
{
    Q_UNUSED(all_cnt)
    if (userid != m_userId) {
        return;
    }
    // Must precede setStarCount(), which drops the count while the flag is false. After a reset, a
    // reward count of 3 sets the flag, differs from 0 and is announced; a count of 0 only sets the
    // flag.
    m_hasStarCount = true;
    setStarCount(user_cnt);
}

bool UserState::isCurrentUserState() const
{
    return UserManager::instance()->currentUserState() == this;
}

void UserState::send(const QString &states, const QString &to) const
{
    // Without a session the command is dropped, not queued; the fields keep their new values all
    // the same.
    if (DefaultImSession *session = DefaultImSession::instance()) {
        session->sendUserState(m_userId, states, to);
    }
}

void UserState::setHandup(bool up)
{
    m_handup = up;
    if (isCurrentUserState()) {
        // Raising the hand sends {"cmd": "handup","result": 1,"needAck": 0}.
        send(QStringLiteral(R"({"cmd": "%1","result": %2,"needAck": 0})").arg(QStringLiteral("handup"), flag(up)),
             QString());
    }
}

void UserState::setAuthorized(bool authorized, bool docMode, bool needAck)
{
    // With needAck the authorization in force stays as it was: only the request is recorded, and
    // m_authorized follows when the authorizeAck command reaches applyCommand(). Without needAck
    // it takes effect here at once.
    if (!needAck) {
        m_authorized = authorized;
        m_docMode = docMode;
    }
    m_requestedAuthorized = authorized;
    if (isCurrentUserState()) {
        return;
    }
    // Addressed to the user whose state this is. Granting with document mode off and an
    // acknowledgement wanted sends result 1, docMode 0, needAck 1.
    send(QStringLiteral(R"({"cmd": "%1","result": %2, "docMode":%3, "needAck": %4})")
             .arg(QStringLiteral("authorize"), flag(authorized), flag(docMode), flag(needAck)),
         m_userId);
}

void UserState::syncAuthorize(const QString &to)
{
    send(QStringLiteral(R"({"cmd": "%1","authorize": %2, "docMode":"%3" })")
             .arg(QStringLiteral("sync"), flag(m_authorized), flag(m_docMode)),
         to);
}

void UserState::syncStarCount(const QString &to)
{
    send(QStringLiteral(R"({"cmd": "%1", "starNum": %2})").arg(QStringLiteral("sync"), QString::number(m_starCount)),
         to);
}

void UserState::syncState(const QString &to)
{
    send(QStringLiteral(R"({"cmd": "%1", "handup": %2, "authorize": %3, "docMode": %4, "starNum": %5})")
             .arg(QStringLiteral("sync"), flag(m_handup), flag(m_authorized), flag(m_docMode),
                  QString::number(m_starCount)),
         to);
}

// Dispatches on "cmd"; an unknown command changes nothing. A missing or empty value leaves its
// field alone, while any non-empty text other than "1" counts as false.
void UserState::applyCommand(const QString &commandJson)
{
    JsonReader reader(commandJson);
    const QString cmd = reader.getString(QStringLiteral("cmd"));
    if (cmd == QLatin1String("handup")) {
        const QString result = reader.getString(QStringLiteral("result"));
        if (!result.isEmpty()) {
            m_handup = result == QLatin1String("1");
        }
    } else if (cmd == QLatin1String("authorize")) {
        const QString result = reader.getString(QStringLiteral("result"));
        if (!result.isEmpty()) {
            m_authorized = result == QLatin1String("1");
            emit signal_userAuthorized(m_userId, m_authorized);
            // Acknowledges after the new value is stored, so the answer carries the state now in
            // force. A missing needAck reads as 0 and sends no answer.
            if (reader.getInt(QStringLiteral("needAck"), 0) != 0) {
                send(QStringLiteral(R"({"cmd":"%1","result":%2})")
                         .arg(QStringLiteral("authorizeAck"), QString::number(m_authorized ? 1 : 0)),
                     QString());
            }
        }
        reportScribbleAuthorized(result == QLatin1String("1"));
    } else if (cmd == QLatin1String("authorizeAck")) {
        const QString result = reader.getString(QStringLiteral("result"));
        bool ok = false;
        if (!result.isEmpty()) {
            m_authorized = result == QLatin1String("1");
            emit signal_userAuthorized(m_userId, m_authorized);
            // Stays false when the acknowledgement has no result, so the report below counts that
            // as a refusal.
            ok = m_authorized;
        }
        const ClientContext *context = ClientContext::instance();
        const User *me = context ? context->currentUser() : nullptr;
        if (me && me->type() == QLatin1String("teacher")) {
            reportScribbleAuthRet(ok, m_userId, 0);
        }
    } else if (cmd == QLatin1String("sync")) {
        const QString handup = reader.getString(QStringLiteral("handup"));
        if (!handup.isEmpty()) {
            m_handup = handup == QLatin1String("1");
        }
        const QString authorize = reader.getString(QStringLiteral("authorize"));
        if (!authorize.isEmpty()) {
            m_authorized = authorize == QLatin1String("1");
            emit signal_userAuthorized(m_userId, m_authorized);
        }
    }
}
