#pragma once

#include "classroom/jsinjectobject.h"

#include <QPointer>

class ClassBoard;

// The bridge of the member-list page ("window.userListAdapter" in the page):
// the class's students, the groups of the interactive lesson's roster and
// the last class reward, each as JSON text. A page reads them when it
// likes; without a board (a user who is not the teacher) the groups and the
// reward are empty. GUI thread only.
class UserListAdapter : public JSInjectObject
{
    Q_OBJECT

public:
    explicit UserListAdapter(ClassBoard *board, QObject *parent = nullptr);
    ~UserListAdapter() override;

    ClassBoard *board() const { return m_board; }
    QString jsObjectName() const override { return QStringLiteral("userListAdapter"); }

public slots:
    // [{"id", "name"}] of the class's students, in the registry's order.
    QString getStudents() const;
    // The roster's groups ([{"id", "name", "maxcount", "totalScore", ...}]).
    QString getGroups() const;
    // {"number": diamonds of the last reward, "userIds": [who received it]}.
    QString getReward() const;

private:
    QPointer<ClassBoard> m_board;
};
