#pragma once

#include <QObject>
#include <QString>

// One person the client knows of in a class: the local user who logged in,
// the teacher, students, assistants and parents. Members are owned by the
// user registry (UserManager). GUI thread only.
class User : public QObject
{
    Q_OBJECT

public:
    // From the user JSON text; a text that is not a JSON object leaves every
    // field empty.
    explicit User(const QString &userJson);
    User(const QString &id, const QString &name, const QString &password, const QString &type, const QString &token,
         const QString &expiresIn, const QString &avatar, const QString &mobile);
    // A class-roster entry: type "student", every other text empty.
    User(const QString &id, const QString &name, const QString &avatar, const QString &mobile);
    ~User() override;

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QString password() const { return m_password; }
    QString type() const { return m_type; }
    QString token() const { return m_token; }
    QString expiresIn() const { return m_expiresIn; }
    QString avatar() const { return m_avatar; }
    QString mobile() const { return m_mobile; }
    QString clientType() const { return m_clientType; }
    // The user JSON's "l_email"; may be empty.
    QString email() const { return m_email; }

    void setId(const QString &id) { m_id = id; }
    void setName(const QString &name) { m_name = name; }
    void setMobile(const QString &mobile) { m_mobile = mobile; }
    void setType(const QString &type) { m_type = type; }
    void setAvatar(const QString &avatar) { m_avatar = avatar; }
    void setPassword(const QString &password) { m_password = password; }
    void setToken(const QString &token) { m_token = token; }
    void setExpiresIn(const QString &expiresIn) { m_expiresIn = expiresIn; }
    void setClientType(const QString &clientType) { m_clientType = clientType; }

    // Written and read by the tile order of the actors preview frame: -1 for
    // the teacher, else the numeric id, which may exceed 32 bits.
    qint64 sortKey() const { return m_sortKey; }
    void setSortKey(qint64 key) { m_sortKey = key; }

    // Exact, case-sensitive comparisons of the type.
    bool isTeacher() const { return m_type == QLatin1String("teacher"); }
    bool isStudent() const { return m_type == QLatin1String("student"); }
    bool isAssistant() const { return m_type == QLatin1String("assistant"); }
    // A known role and a non-empty id.
    bool isValid() const;

    // Compact JSON of "type", "id", "name", "password", "token", "avatar",
    // "mobile" and "clientType"; the JSON constructor reads it back.
    QString toJsonText() const;

private:
    qint64 m_sortKey = 0;
    QString m_id;
    QString m_name;
    QString m_password;
    QString m_type;
    QString m_token;
    QString m_expiresIn;
    QString m_avatar;
    QString m_mobile;
    QString m_clientType;
    QString m_email;
};
