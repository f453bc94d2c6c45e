#include "classroom/userlistadapter.h"

#include "classboard/classboard.h"
#include "classboard/classboardinfo.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classroom/ibl/iblteacherclassboard.h"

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

UserListAdapter::UserListAdapter(IBLTeacherClassBoard *board, QObject *parent)
    : JSInjectObject(parent)
    , m_iblBoard(board)
{
    if (!board) {
        return;
    }
    connect(board, &IBLTeacherClassBoard::signal_studentListChanged, this, &UserListAdapter::studentListChanged);
    connect(board, &IBLTeacherClassBoard::signal_studentInfoChanged, this, &UserListAdapter::studentInfoChanged);
    connect(board, &IBLTeacherClassBoard::signal_classRewardUpdated, this,
            [this](int count) { m_classRewardCount = count; });
}

UserListAdapter::~UserListAdapter() = default;

ClassBoard *UserListAdapter::board() const
{
    return m_iblBoard ? m_iblBoard->teacherBoard() : m_board.data();
}

IBLTeacherClassBoard *UserListAdapter::iblBoard() const
{
    return m_iblBoard;
}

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
    // The interactive lesson's table, else a roster the board keeps as a child.
    const QSharedPointer<ClassBoardInfo> table = m_iblBoard ? m_iblBoard->classBoardInfo() : nullptr;
    const ClassBoard *classBoard = board();
    const ClassBoardInfo *roster =
        table ? table.data() : (classBoard ? classBoard->findChild<ClassBoardInfo *>() : nullptr);
    return compact(QJsonDocument(roster ? ClassBoardInfo::groupsToJson(roster->groups()) : QJsonArray()));
}

QString UserListAdapter::getReward() const
{
    const ClassBoard *classBoard = board();
    QJsonObject reward{
        {QStringLiteral("number"), classBoard ? classBoard->rewardNumber() : 0},
        {QStringLiteral("userIds"), QJsonArray::fromStringList(classBoard ? classBoard->rewardUserIds() : QStringList())}};
    return compact(QJsonDocument(reward));
}
