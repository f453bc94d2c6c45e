#pragma once

#include "widgets/jsinjectobject.h"

#include <QPointer>

class ClassBoard;
class IBLTeacherClassBoard;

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
    // Over an interactive lesson's teacher model (may be null): its table's
    // groups and its praise count. Held through a guarded pointer, since the
    // plugin context replaces the model when another teacher board attaches
    // while a page (the modal answer page among them) still runs.
    explicit UserListAdapter(IBLTeacherClassBoard *board, QObject *parent = nullptr);
    ~UserListAdapter() override;

    // The class board (the IBL model's teacher board); null once gone.
    ClassBoard *board() const;
    IBLTeacherClassBoard *iblBoard() const;
    // The praise count the IBL model last announced.
    int classRewardCount() const { return m_classRewardCount; }
    QString jsObjectName() const override { return QStringLiteral("userListAdapter"); }

public slots:
    // [{"id", "name"}] of the class's students, in the registry's order.
    QString getStudents() const;
    // The roster's groups ([{"id", "name", "maxcount", "totalScore", ...}]).
    QString getGroups() const;
    // {"number": diamonds of the last reward, "userIds": [who received it]}.
    QString getReward() const;

signals:
    void studentListChanged();
    void studentInfoChanged(const QString &userId);

private:
    QPointer<ClassBoard> m_board;
    QPointer<IBLTeacherClassBoard> m_iblBoard;
    int m_classRewardCount = 0;
};
