#pragma once

#include "foundation/safesingleton.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class User;
class UserState;

// The process-wide registry of the people of a class. It keeps three
// collections: the members met in the class room (the current, local user is
// one of them), the class state of each member by id, and the class roster
// the business server returns with the class (separate User objects). It owns
// all of them. Received "userState" commands of the IM session are applied to
// the member's state here. Lives for the whole run; GUI thread only.
class UserManager : public QObject, public ns_utils::SafeSingleton<UserManager>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<UserManager>;

public:
    using ns_utils::SafeSingleton<UserManager>::instance;

    // Hooks the registry to the user-state messages of the run's IM session
    // (its signal_onReceivedUserState(QString, QString)), once; a null
    // session does nothing. The session is above the class model, so the
    // signal is joined by its signature.
    void attachImSession(QObject *session);
    bool isImSessionAttached() const { return m_imSessionAttached; }

    // Adds (or updates) the member of the user JSON and makes it current.
    User *setCurrentUser(const QString &userJson);
    User *currentUser() const { return m_currentUser; }

    // Adds or updates a member from separate texts (type, name and avatar of
    // an existing member are replaced; its mobile is kept).
    User *addMember(const QString &id, const QString &name, const QString &type, const QString &mobile,
                    const QString &avatar);
    // A member made from separate fields (client type "windows") that becomes
    // the current user.
    User *setLocalUser(const QString &id, const QString &name, const QString &type, const QString &mobile,
                       const QString &avatar, const QString &password, const QString &token, const QString &expiresIn);

    // Null when the id is not a member.
    User *findUser(const QString &id) const { return m_users.value(id); }
    QList<QString> allUserIds() const { return m_users.keys(); }
    // Members of type "assistant", in the order they came, each once.
    QList<QString> assistantIds() const { return m_assistantIds; }

    // Deletes the member and its state; never the current user.
    void removeUser(const QString &id);
    // Every member and state but the current user's; the roster stays.
    void removeOtherUsers();
    // Deletes every member and state and forgets the current user; each
    // deleted state announces its member as not authorised. The roster stays.
    void clear();

    // The state of the id, created with every flag off when missing.
    UserState *getUserState(const QString &id);
    // How many member states are kept.
    int stateCount() const { return m_states.size(); }
    // The current user's state; null without a current user or state. Creates nothing.
    UserState *currentUserState() const;
    void resetUserState(const QString &id);
    // Some state has its hand up.
    bool anyHandUp() const;
    // Student members whose state is in the room, or online.
    QList<QString> inRoomStudentIds() const;
    QList<QString> onlineStudentIds() const;
    // Student members that are online and authorised.
    int authorizedCount() const;

    // Replaces the class roster with one student per map that has an "id"
    // ("name", "avatar", "mobile"); a "count" sets or creates the id's state
    // with that star count.
    void setStudentList(const QList<QVariantMap> &students);
    // Adds a roster entry at the end; an entry of that id is replaced (moved
    // to the end) only when the new name is not empty.
    void addStudent(const QString &id, const QString &name, const QString &avatar, const QString &mobile);
    // The first roster entry of the id; null when none.
    User *findStudent(const QString &id) const;
    QList<User *> students() const { return m_students; }

signals:
    // A received "userState" was applied to the state, whatever it held.
    void signal_userStateUpdated(const UserState *state);

public slots:
    // Adds the member of the user JSON, or updates the one with its id (type,
    // name, avatar, expiry, token, password and client type; not mobile or e-mail).
    User *addUser(const QString &userJson);
    // Applies a received user-state command to the state of one of the
    // class's people (a member met in the room, a roster entry, or an id whose
    // state exists); any other id is refused, logged once.
    void onUserStatesUpdated(const QString &userId, const QString &states);

private:
    UserManager();
    ~UserManager() override;

    void ensureState(const QString &id);
    void noteAssistant(const User *user);
    // Ids of student members whose state passes the test.
    template<typename Test> QList<QString> studentIdsWhere(Test test) const;

    QHash<QString, User *> m_users;
    QHash<QString, UserState *> m_states;
    User *m_currentUser = nullptr;
    QList<User *> m_students;
    bool m_strangerStateLogged = false;
    QList<QString> m_assistantIds;
    bool m_imSessionAttached = false;
};
