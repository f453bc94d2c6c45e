/*
 * Keeps the class's members and their states in two hashes keyed by user id, with a separate list
 * of the assistants' ids. addUser() and addMember() are the two ways in: each updates a known
 * member in place or inserts a new one with its state, then notes an assistant. The current user
 * is a plain pointer into the same hash. Pointers handed out stay valid until removeUser(),
 * clear() or setStudentList() deletes the object behind them.
 */
#include "classboard/usermanager.h"

#include "classboard/user.h"
#include "classboard/userstate.h"

#include <memory>
#include <utility>

UserManager::UserManager() = default;

UserManager::~UserManager()
{
    // The hashes hold raw pointers and would not delete the objects themselves.
    clear();
}

User *UserManager::setCurrentUser(const QString &userJson)
{
    m_currentUser = addUser(userJson);
    return m_currentUser;
}

User *UserManager::addUser(const QString &userJson)
{
    // Parsed into a temporary first, because the id is only known afterwards. For a known id the
    // temporary is freed on return; for a new one release() hands it to the hash.
    auto incoming = std::make_unique<User>(userJson);
    const QString id = incoming->id();
    User *existing = m_users.value(id);
    if (existing) {
        // The fields are copied into the existing object instead of replacing it, so m_currentUser
        // and other pointers to it stay valid.
        existing->setType(incoming->type());
        existing->setName(incoming->name());
        existing->setAvatar(incoming->avatar());
        existing->setExpiresIn(incoming->expiresIn());
        existing->setToken(incoming->token());
        existing->setPassword(incoming->password());
        existing->setClientType(incoming->clientType());
    } else {
        m_users.insert(id, incoming.release());
        ensureState(id);
    }
    User *user = findUser(id);
    noteAssistant(user);
    return user;
}

User *UserManager::addMember(const QString &id, const QString &name, const QString &type, const QString &mobile,
                             const QString &avatar)
{
    User *user = m_users.value(id);
    if (user) {
        user->setType(type);
        user->setName(name);
        user->setAvatar(avatar);
    } else {
        user = new User(id, name, QString(), type, QString(), QString(), avatar, mobile);
        m_users.insert(id, user);
        ensureState(id);
    }
    noteAssistant(user);
    return user;
}

User *UserManager::setLocalUser(const QString &id, const QString &name, const QString &type, const QString &mobile,
                                const QString &avatar, const QString &password, const QString &token,
                                const QString &expiresIn)
{
    // addMember() does not take the login fields, so they are set afterwards, for new and known
    // members alike.
    User *user = addMember(id, name, type, mobile, avatar);
    user->setExpiresIn(expiresIn);
    user->setPassword(password);
    user->setToken(token);
    user->setClientType(QStringLiteral("windows"));
    m_currentUser = user;
    return user;
}

void UserManager::removeUser(const QString &id)
{
    // Deleting the current user here would leave m_currentUser dangling; only clear() lets go of
    // it.
    if (m_currentUser && m_currentUser->id() == id) {
        return;
    }
    if (User *user = m_users.value(id)) {
        delete user;
        delete m_states.value(id);
    }
    m_users.remove(id);
    m_states.remove(id);
    m_assistantIds.removeAll(id);
}

void UserManager::clear()
{
    // The current user goes first out of reach, so nothing that hears a state
    // being deleted can find a member that is half gone.
    m_currentUser = nullptr;
    // The deletions below walk these local hashes, so a call back into the registry meanwhile
    // cannot change what is being iterated.
    const QHash<QString, User *> users = std::exchange(m_users, {});
    const QHash<QString, UserState *> states = std::exchange(m_states, {});
    m_assistantIds.clear();
    qDeleteAll(states);
    qDeleteAll(users);
}

void UserManager::setStudentList(const QList<QVariantMap> &students)
{
    // A copy of the keys, because removeUser() changes m_users during the loop.
    const QList<QString> ids = m_users.keys();
    for (const QString &id : ids) {
        const User *user = m_users.value(id);
        if (user && user->isStudent() && user != m_currentUser) {
            removeUser(id);
        }
    }
    // With S1 and S2 present and a new list of S2 and S3, S1 goes and S2 is built anew with a
    // fresh state. An id listed twice gives one member, with the name and avatar of the later map.
    for (const QVariantMap &student : students) {
        const QString id = student.value(QStringLiteral("id")).toString();
        if (id.isEmpty()) {
            continue;
        }
        addMember(id, student.value(QStringLiteral("name")).toString(), QStringLiteral("student"),
                  student.value(QStringLiteral("mobile")).toString(),
                  student.value(QStringLiteral("avatar")).toString());
    }
}

void UserManager::attachImSession()
{
    // The session's user-state messages are connected here as the session
    // learns them; a second call must not connect them twice.
    if (m_imSessionAttached) {
        return;
    }
    m_imSessionAttached = true;
}

UserState *UserManager::getUserState(const QString &id)
{
    // Creating the state first means the lookup cannot return null.
    ensureState(id);
    return m_states.value(id);
}

UserState *UserManager::currentUserState() const
{
    return m_currentUser ? m_states.value(m_currentUser->id()) : nullptr;
}

void UserManager::ensureState(const QString &id)
{
    // The id may already have a state, made by getUserState() before the member was added.
    // Inserting again would lose that object and its flags.
    if (!m_states.contains(id)) {
        m_states.insert(id, new UserState(id, 0, false, 0, false, false));
    }
}

void UserManager::noteAssistant(const User *user)
{
    // Updates pass through here too, so the contains() check keeps an assistant from being listed
    // twice.
    if (user && user->isAssistant() && !m_assistantIds.contains(user->id())) {
        m_assistantIds.append(user->id());
    }
}
