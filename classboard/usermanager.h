#pragma once

#include "foundation/safesingleton.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class User;
class UserState;

// The process-wide registry of the class's members and of their class state.
// It owns every User and UserState it holds; the current (local) user is one
// of the members. GUI thread only.
class UserManager : public QObject, public ns_utils::SafeSingleton<UserManager>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<UserManager>;

public:
    using ns_utils::SafeSingleton<UserManager>::instance;

    // Adds (or updates) the member of the user JSON and makes it current.
    User *setCurrentUser(const QString &userJson);
    User *currentUser() const { return m_currentUser; }

    // Adds or updates a member from separate texts; its mobile is only set
    // for a new member.
    User *addMember(const QString &id, const QString &name, const QString &type, const QString &mobile,
                    const QString &avatar);
    // A member made from separate fields that becomes the current user.
    User *setLocalUser(const QString &id, const QString &name, const QString &type, const QString &mobile,
                       const QString &avatar, const QString &password, const QString &token, const QString &expiresIn);

    User *findUser(const QString &id) const { return m_users.value(id); }
    QList<QString> allUserIds() const { return m_users.keys(); }
    QList<QString> assistantIds() const { return m_assistantIds; }

    // Never removes the current user.
    void removeUser(const QString &id);
    // Deletes every member and state and forgets the current user.
    void clear();

    // Replaces the class roster (every member of type "student" but the
    // current user) with one student per map ("id", "name", "avatar", "mobile").
    void setStudentList(const QList<QVariantMap> &students);

    // Hooks the registry to the IM session's user-state messages; once.
    void attachImSession();
    bool isImSessionAttached() const { return m_imSessionAttached; }

    // The state of the id, created with every flag off when missing.
    UserState *getUserState(const QString &id);
    // The current user's state; null without a current user or state. Creates nothing.
    UserState *currentUserState() const;

signals:
    // A member's class state changed (hand up among others).
    void signal_userStateUpdated(const UserState *state);

public slots:
    // Adds the member of the user JSON, or updates the one with its id (type,
    // name, avatar, expiry, token, password and client type; not mobile or e-mail).
    User *addUser(const QString &userJson);

private:
    UserManager();
    ~UserManager() override;

    void ensureState(const QString &id);
    void noteAssistant(const User *user);

    QHash<QString, User *> m_users;
    QHash<QString, UserState *> m_states;
    User *m_currentUser = nullptr;
    QList<QString> m_assistantIds;
    bool m_imSessionAttached = false;
};
