/*
 * Keeps the people of a class in two hash tables that share the member id as key, one for members
 * and one for their states, beside a separate list of roster entries. Adding a member starts with
 * a lookup by id, so a known member keeps its object and only its fields change. Removal takes
 * entries out of the tables before deleting them, because a dying state still announces itself and
 * a receiver may call back in here. Received state messages enter through one slot, which looks
 * for the id in all three collections before a state is touched. The student lists and the
 * authorised count join states to members by id, so a state without a member is left out of them.
 */
#include "model/usermanager.h"

#include "model/user.h"
#include "model/userstate.h"
#include "foundation/textutils.h"

#include <QtDebug>

#include <memory>
#include <utility>

UserManager::UserManager() = default;

UserManager::~UserManager()
{
    // clear() leaves the roster alone, so its entries are deleted separately in the next step.
    clear();
    qDeleteAll(std::exchange(m_students, {}));
}

void UserManager::attachImSession(QObject *session)
{
    // A second connection would apply each received message twice. The flag is set only after a
    // real session was given, so a null session leaves a later call free to attach.
    if (m_imSessionAttached || !session) {
        return;
    }
    // Signal and slot are matched by text at run time, so the compiler does not notice when either
    // signature changes.
    connect(session, SIGNAL(signal_onReceivedUserState(QString, QString)), this,
            SLOT(onUserStatesUpdated(QString, QString)));
    m_imSessionAttached = true;
}

User *UserManager::setCurrentUser(const QString &userJson)
{
    // For a known id this is the object already registered, so pointers handed out earlier now
    // refer to the current user.
    m_currentUser = addUser(userJson);
    return m_currentUser;
}

User *UserManager::addUser(const QString &userJson)
{
    // Parsed into a temporary first, since the id is known only afterwards. When the member
    // exists, its fields are copied over and the temporary is deleted on return.
    auto incoming = std::make_unique<User>(userJson);
    const QString id = incoming->id();
    if (User *existing = m_users.value(id)) {
        existing->setType(incoming->type());
        existing->setName(incoming->name());
        existing->setAvatar(incoming->avatar());
        existing->setExpiresIn(incoming->expiresIn());
        existing->setToken(incoming->token());
        existing->setPassword(incoming->password());
        existing->setClientType(incoming->clientType());
    } else {
        // From here the table owns the object.
        m_users.insert(id, incoming.release());
        // Only a new member needs this: an existing one got its state when it was added, and the
        // removal methods drop a state no earlier than its member.
        ensureState(id);
    }
    User *user = findUser(id);
    // Also needed after an update, which may have turned a known member into an assistant.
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
        // The empty texts are the password, token and expiry; setLocalUser() fills them in after
        // this call.
        user = new User(id, name, QString(), type, QString(), QString(), avatar, mobile);
        m_users.insert(id, user);
    }
    ensureState(id);
    noteAssistant(user);
    return user;
}

User *UserManager::setLocalUser(const QString &id, const QString &name, const QString &type, const QString &mobile,
                                const QString &avatar, const QString &password, const QString &token,
                                const QString &expiresIn)
{
    // Going through addMember() turns an already known member into the local user instead of
    // making a second object for the id.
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
    // m_currentUser points at an object owned by m_users, so deleting that entry here would leave
    // it dangling.
    if (m_currentUser && m_currentUser->id() == id) {
        return;
    }
    // A state is deleted with its entry even when the id is no member (a
    // state made on demand): an entry dropped without it would be lost
    // without ever announcing its member as not authorised.
    User *user = m_users.take(id);
    // take() gives null for an id that is not in the table, and deleting null does nothing, so an
    // unknown id needs no check.
    UserState *state = m_states.take(id);
    m_assistantIds.removeAll(id);
    // Deleted once out of the tables, so a receiver of the state's last
    // announcement finds the registry consistent.
    delete state;
    delete user;
}

void UserManager::removeOtherUsers()
{
    const QString currentId = m_currentUser ? m_currentUser->id() : QString();
    // A copy of the keys, because removeUser() changes the table during the loop.
    const QList<QString> ids = m_users.keys();
    for (const QString &id : ids) {
        // Without a current user currentId is empty, and an empty id can be a real key (a user
        // text that is no JSON object). The null check makes such a member go too.
        if (!m_currentUser || id != currentId) {
            removeUser(id);
        }
    }
    // What is left belongs to no member: states made on demand or by a roster "count". They are
    // deleted only after the loop, because their last announcement could lead a receiver back into
    // the table being walked.
    QList<UserState *> orphans;
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (!m_currentUser || it.key() != currentId) {
            orphans.append(it.value());
            it = m_states.erase(it);
        } else {
            ++it;
        }
    }
    m_assistantIds.clear();
    qDeleteAll(orphans);
}

void UserManager::clear()
{
    // The tables are emptied first, so nothing that hears a state being
    // deleted finds a member that is half gone.
    m_currentUser = nullptr;
    const QHash<QString, User *> users = std::exchange(m_users, {});
    const QHash<QString, UserState *> states = std::exchange(m_states, {});
    m_assistantIds.clear();
    // States go first, so the member objects still exist while the states make their last
    // announcements.
    qDeleteAll(states);
    qDeleteAll(users);
}

UserState *UserManager::getUserState(const QString &id)
{
    // Guarantees a non-null result, which resetUserState() and onUserStatesUpdated() rely on.
    ensureState(id);
    return m_states.value(id);
}

UserState *UserManager::currentUserState() const
{
    return m_currentUser ? m_states.value(m_currentUser->id()) : nullptr;
}

void UserManager::resetUserState(const QString &id)
{
    getUserState(id)->reset();
}

bool UserManager::anyHandUp() const
{
    // Looks at every state, whatever the member's role and even without a member, unlike the
    // student queries below.
    for (const UserState *state : m_states) {
        if (state->isHandUp()) {
            return true;
        }
    }
    return false;
}

// Walks the states and keeps those whose id is a member of type "student". With a teacher, a
// student and a roster-only id all online, only the student's id comes back. The order is that of
// the hash table, so callers cannot count on it.
template<typename Test> QList<QString> UserManager::studentIdsWhere(Test test) const
{
    QList<QString> ids;
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        const User *user = m_users.value(it.key());
        if (user && user->isStudent() && test(*it.value())) {
            ids.append(it.key());
        }
    }
    return ids;
}

QList<QString> UserManager::inRoomStudentIds() const
{
    return studentIdsWhere([](const UserState &state) { return state.isInRoom(); });
}

QList<QString> UserManager::onlineStudentIds() const
{
    return studentIdsWhere([](const UserState &state) { return state.isOnline(); });
}

int UserManager::authorizedCount() const
{
    return studentIdsWhere([](const UserState &state) { return state.isOnline() && state.isAuthorized(); }).size();
}

void UserManager::setStudentList(const QList<QVariantMap> &students)
{
    // Pointers got earlier from students() or findStudent() end here.
    qDeleteAll(std::exchange(m_students, {}));
    for (const QVariantMap &student : students) {
        if (!student.contains(QStringLiteral("id"))) {
            continue;
        }
        const QString id = student.value(QStringLiteral("id")).toString();
        m_students.append(new User(id, student.value(QStringLiteral("name")).toString(),
                                   student.value(QStringLiteral("avatar")).toString(),
                                   student.value(QStringLiteral("mobile")).toString()));
        if (student.contains(QStringLiteral("count"))) {
            const int count = student.value(QStringLiteral("count")).toInt();
            // Roster counts go into the same table as member states. When the student later enters
            // as a member, ensureState() finds this state and keeps it.
            if (UserState *state = m_states.value(id)) {
                state->setStarCount(count);
            } else {
                m_states.insert(id, new UserState(id, count, false, 0, false, false));
            }
        }
    }
}

void UserManager::addStudent(const QString &id, const QString &name, const QString &avatar, const QString &mobile)
{
    // An empty name never replaces a known entry, but it still adds one when the id is new.
    for (int i = 0; i < m_students.size(); ++i) {
        if (m_students.at(i)->id() == id) {
            if (name.isEmpty()) {
                return;
            }
            // The loop must end here, as the removal shifts the indexes behind i.
            delete m_students.takeAt(i);
            break;
        }
    }
    m_students.append(new User(id, name, avatar, mobile));
}

User *UserManager::findStudent(const QString &id) const
{
    for (User *student : m_students) {
        if (student->id() == id) {
            return student;
        }
    }
    return nullptr;
}

void UserManager::onUserStatesUpdated(const QString &userId, const QString &states)
{
    // States are kept only for the class's people: a peer naming ids of its
    // own must not make the registry grow.
    if (!m_states.contains(userId) && !findUser(userId) && !findStudent(userId)) {
        if (!m_strangerStateLogged) {
            m_strangerStateLogged = true;
            qWarning().noquote() << "UserManager::onUserStatesUpdated: no member or roster entry, refused (logged "
                                    "once):" +
                                        utility::cutForLog(userId);
        }
        return;
    }
    qDebug().noquote() << "UserManager::onUserStatesUpdated:userId=" + userId + ", states=" + states;
    // Creates the state when the id was accepted as a roster entry that has none yet.
    UserState *state = getUserState(userId);
    state->applyCommand(states);
    emit signal_userStateUpdated(state);
}

void UserManager::ensureState(const QString &id)
{
    // The check matters: insert() on a known key would overwrite the pointer and lose the old
    // state undeleted.
    if (!m_states.contains(id)) {
        m_states.insert(id, new UserState(id, 0, false, 0, false, false));
    }
}

void UserManager::noteAssistant(const User *user)
{
    // Runs on every add and update, so the contains() test is what keeps each id in the list once.
    if (user && user->isAssistant() && !m_assistantIds.contains(user->id())) {
        m_assistantIds.append(user->id());
    }
}
