#include "classroom/userlistadapter.h"

#include "classboard/classboard.h"
#include "classboard/classboardinfo.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString compact(const QJsonDocument &document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

} // namespace

UserListAdapter::UserListAdapter(ClassBoard *board, QObject *parent)
    : JSInjectObject(parent)
    , m_board(board)
{}

UserListAdapter::~UserListAdapter() = default;

QString UserListAdapter::getStudents() const
{
    QJsonArray students;
    const QList<User *> users = UserManager::instance()->students();
    for (const User *user : users) {
        if (user) {
            students.append(QJsonObject{{QStringLiteral("id"), user->id()}, {QStringLiteral("name"), user->name()}});
        }
    }
    return compact(QJsonDocument(students));
}

QString UserListAdapter::getGroups() const
{
    // The interactive lesson's teacher board keeps its roster as a child.
    const ClassBoardInfo *roster = m_board ? m_board->findChild<ClassBoardInfo *>() : nullptr;
    return compact(QJsonDocument(roster ? ClassBoardInfo::groupsToJson(roster->groups()) : QJsonArray()));
}

QString UserListAdapter::getReward() const
{
    QJsonObject reward{
        {QStringLiteral("number"), m_board ? m_board->rewardNumber() : 0},
        {QStringLiteral("userIds"), QJsonArray::fromStringList(m_board ? m_board->rewardUserIds() : QStringList())}};
    return compact(QJsonDocument(reward));
}
