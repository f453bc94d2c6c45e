#pragma once

#include "widgets/jsinjectobject.h"

#include <QPointer>
#include <QString>

class ClassBoardInfo;
class IBLTeacherClassBoard;

// The bridge of the interactive lesson's pages (the member list, the test
// answer page), published as "window.userListAdapter": the class's students
// and groups as JSON text and the class reward count, read from the lesson's
// teacher board; the board's changes are pushed into the page by calling
// window.onStudentListChanged(), window.onStudentInfoChanged(student) and
// window.onClassRewardChanged(count). Made by the page's owner, attached
// before the page loads. GUI thread only.
class UserListAdapter : public JSInjectObject
{
    Q_OBJECT

public:
    // The board may be null (a member who is not the lesson's teacher); it
    // is held weakly, since the plugin context may replace it while a page
    // still runs.
    explicit UserListAdapter(IBLTeacherClassBoard *board, QObject *parent = nullptr);
    ~UserListAdapter() override;

    QString jsObjectName() const override { return QStringLiteral("userListAdapter"); }
    // The base attach, then the board's change signals (once).
    void attachToWebView(QWebView *view) override;

    IBLTeacherClassBoard *board() const;

public slots:
    // Compact JSON arrays; "[]" without board data.
    QString getStudents() const;
    QString getGroups() const;
    // The count the board last announced; 0 before.
    int getClassReward() const { return m_classRewardCount; }

    void onStudentListChanged();
    // Pushes the board data's object for the id, as it is ({} for an id
    // the data do not know).
    void onStudentInfoChanged(const QString &info);
    // Stores the count, attached or not, and pushes it.
    void onClassRewardChanged(int newCount);

private:
    ClassBoardInfo *boardInfo() const;
    // Runs the call in the attached page's main frame; nothing unattached.
    void runInPage(const QString &script);

    QPointer<IBLTeacherClassBoard> m_board;
    int m_classRewardCount = 0;
};
