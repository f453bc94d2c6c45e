/*
 * Holds one user's identity and sign-in data, filled either from a JSON text or from separate
 * values, and writes it back as JSON. No constructor checks what it was given: an object with an
 * unknown role or an empty id is still built, and isValid() tells it apart afterwards.
 * toJsonText() uses the same keys as the JSON constructor, so its text can be read back into a
 * User.
 */
#include "model/user.h"

#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"

#include <QDebug>

User::User(const QString &userJson)
{
    JsonReader reader(userJson);
    m_type = reader.getString(QStringLiteral("type"));
    m_id = reader.getString(QStringLiteral("id"));
    m_name = reader.getString(QStringLiteral("name"));
    m_password = reader.getString(QStringLiteral("password"));
    m_token = reader.getString(QStringLiteral("token"));
    m_avatar = reader.getString(QStringLiteral("avatar"));
    m_mobile = reader.getString(QStringLiteral("mobile"));
    m_clientType = reader.getString(QStringLiteral("clientType"));
    m_email = reader.getString(QStringLiteral("l_email"));
    qDebug().noquote() << "id:" << m_id;
    qDebug().noquote() << "type:" << m_type;
    qDebug().noquote() << "name:" << m_name;
    // The token is a secret: the line shows only whether there is one.
    qDebug().noquote() << "token:" << (m_token.isEmpty() ? QString() : QStringLiteral("***"));
    qDebug().noquote() << "avatar:" << m_avatar;
    qDebug().noquote() << "mobile:" << m_mobile;
}

User::User(const QString &id, const QString &name, const QString &password, const QString &type, const QString &token,
           const QString &expiresIn, const QString &avatar, const QString &mobile)
    : m_id(id)
    , m_name(name)
    , m_password(password)
    , m_type(type)
    , m_token(token)
    , m_expiresIn(expiresIn)
    , m_avatar(avatar)
    , m_mobile(mobile)
{}

// The type is fixed to "student", so isValid() then depends on the id alone.
User::User(const QString &id, const QString &name, const QString &avatar, const QString &mobile)
    : m_id(id)
    , m_name(name)
    , m_type(QStringLiteral("student"))
    , m_avatar(avatar)
    , m_mobile(mobile)
{}

User::~User()
{
    qDebug() << "User::user obj destroy";
}

bool User::isValid() const
{
    static const QStringList roles{QStringLiteral("parent"), QStringLiteral("student"), QStringLiteral("teacher"),
                                   QStringLiteral("assistant")};
    // The comparison is case-sensitive: type "teacher" with id "7" passes, "Teacher" with the same
    // id does not.
    return roles.contains(m_type) && !m_id.isEmpty();
}

// m_email and m_expiresIn are left out, so a User rebuilt from this text lacks both. The token
// goes in whole, while the constructor's log masks it.
QString User::toJsonText() const
{
    JsonWriter writer;
    writer.setString(QStringLiteral("type"), m_type);
    writer.setString(QStringLiteral("id"), m_id);
    writer.setString(QStringLiteral("name"), m_name);
    writer.setString(QStringLiteral("password"), m_password);
    writer.setString(QStringLiteral("token"), m_token);
    writer.setString(QStringLiteral("avatar"), m_avatar);
    writer.setString(QStringLiteral("mobile"), m_mobile);
    writer.setString(QStringLiteral("clientType"), m_clientType);
    return writer.toJsonString();
}
