/*
 * Keeps one process-wide table from user id to role number and accepted secrets. Enrolling
 * normalises the role and strips the header prefix before storing, and a lookup strips it the same
 * way, so both forms of a credential compare equal. The table is touched only under its mutex.
 */
#include "signallingaccounts.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

struct Account
{
    QString role;
    QSet<QString> credentials;
};

struct Book
{
    QMutex mutex;
    QHash<QString, Account> accounts;
};

Book &book()
{
    // A function-local static is built on first use, and the language makes that first use safe
    // across threads.
    static Book instance;
    return instance;
}

QString secretOf(const QString &credential)
{
    const QString bearer = QStringLiteral("Bearer ");
    // "bearer tok-5" becomes "tok-5"; text without the prefix is returned unchanged.
    return credential.startsWith(bearer, Qt::CaseInsensitive) ? credential.mid(bearer.size()) : credential;
}

} // namespace

QString SignallingAccounts::roleNumber(const QString &role)
{
    static const QHash<QString, QString> numbers = {{QStringLiteral("teacher"), QStringLiteral("1")},
                                                    {QStringLiteral("student"), QStringLiteral("2")},
                                                    {QStringLiteral("assistant"), QStringLiteral("3")},
                                                    {QStringLiteral("parent"), QStringLiteral("4")}};
    const QString text = role.trimmed().toLower();
    // A number passes through as it is, so "3" gives "3", while " Teacher " is trimmed and lowered
    // to give "1". Anything else, "5" included, falls to the lookup and comes back empty.
    if (text.size() == 1 && text.at(0) >= QLatin1Char('1') && text.at(0) <= QLatin1Char('4')) {
        return text;
    }
    return numbers.value(text);
}

void SignallingAccounts::enrol(const QString &userId, const QString &role, const QString &credential)
{
    const QString number = roleNumber(role);
    const QString secret = secretOf(credential);
    if (userId.isEmpty() || number.isEmpty() || secret.isEmpty()) {
        qWarning("SignallingAccounts::enrol: an account needs an id, a role and a credential");
        return;
    }
    Book &b = book();
    const QMutexLocker hold(&b.mutex);
    // Creates the account on first enrolment. Later ones replace the role but add to the
    // credentials, so older secrets stay valid.
    Account &account = b.accounts[userId];
    account.role = number;
    account.credentials.insert(secret);
}

void SignallingAccounts::enrolUser(const QString &userJson)
{
    const QJsonObject user = QJsonDocument::fromJson(userJson.toUtf8()).object();
    // Going through a variant accepts an id written as a JSON number as well as a string.
    enrol(user.value(QStringLiteral("id")).toVariant().toString(), user.value(QStringLiteral("type")).toString(),
          user.value(QStringLiteral("token")).toString());
}

QString SignallingAccounts::roleOf(const QString &userId, const QString &credential)
{
    const QString secret = secretOf(credential);
    Book &b = book();
    const QMutexLocker hold(&b.mutex);
    const auto it = b.accounts.constFind(userId);
    return it != b.accounts.constEnd() && !secret.isEmpty() && it->credentials.contains(secret) ? it->role : QString();
}
