#pragma once

#include "classboard/classboardinfo.h"
#include "im/onlinelistcommunicator.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class ClassBoard;
class ClassEntry;
class IBLPluginContext;

// The teacher's model of an interactive lesson, beside the teacher's class
// board: the score table of the class (who is in the room, the teams, the
// praise and the test ranks), the lesson commands to the students' pages,
// the final ranking and the online-test answer page. Owned by the IBL plugin
// context, which replaces it when another teacher board attaches. Every
// operation but stopTest does nothing until joinClassRoom made the table.
// GUI thread only.
class IBLTeacherClassBoard : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultGroupCount = 20;
    static constexpr int PraiseSyncDelayMs = 1000;
    static constexpr int MemberSyncDelayMs = 3000;
    static constexpr int FinalRankingSize = 10;

    // Reads the team size ("groupCount"; 20 when empty, not a number or
    // below 1) and listens to the context's lesson commands.
    IBLTeacherClassBoard(IBLPluginContext *context, ClassBoard *teacherBoard);
    ~IBLTeacherClassBoard() override;

    // A new score table for the class (its saved state loaded), then the
    // room's member list is asked for.
    void joinClassRoom(const ClassEntry *currentClass);
    // Divides the table's students into teams of size, in list order.
    void groupStudents(int size);
    // The student's team, made or joined when it has none yet (it is told
    // with groupMsg); null without a table.
    GroupInfoPtr assignGroup(const StudentInfoPtr &student);
    void startTest(int tid);
    // Ranks students and teams for the test, tells each team its three best
    // present members and shows the answer page modally over the teacher
    // board. The board may be gone when the page closes.
    void stopTest(int tid);
    // Sends each student its team's and the class's ten best.
    void publishFinalScore();
    void startLatencyTest();
    void sendCommand(const QString &command, const QString &target);

    // Null before joinClassRoom.
    QSharedPointer<ClassBoardInfo> classBoardInfo() const { return m_classBoardInfo; }
    ClassBoard *teacherBoard() const;
    int groupCount() const { return m_groupCount; }
    // Ids of documents whose final ranking was published.
    QMap<QString, int> finalScoreDocs() const { return m_finalScoreDocs; }

    // The syncOrderGroupList command (compact JSON arrays and objects inside).
    static QString syncOrderGroupListCommand(int praise, const QString &group, const QString &student,
                                             const QString &groups, const QString &students);

signals:
    void signal_studentListChanged();
    void signal_studentInfoChanged(const QString &userid);
    void signal_setClassScore(const QString &uid, int score, int totalScore);
    void signal_classRewardUpdated(int count);

public slots:
    void onRecivedMemberList(const QVector<OnlineMemberItem> &members);
    void onMemberEnterRoom(const OnlineMemberItem &member);
    void onMemberOffline(const QString &uid, bool isLogout);
    void onStudentJoined(const QString &id);
    void onClassStarted(const ClassEntry *entry);
    void onDocSendMessage(const QString &docId, const QString &msg, const QString &body);
    void onRecivedInteractiveCmd(const QString &msg, const QString &version);
    void onRecivedPraiseCmd(const QString &uid);
    void onTimerSyncPraiseCount();
    void onTimerSyncMemberList();
    void onLatencyTestAck(const QString &msg);

private:
    void memberPresent(const OnlineMemberItem &member);
    void scheduleMemberSync();
    void sendGroupMsg(const StudentInfoPtr &student, const GroupInfoPtr &group);
    void sendGroupRanks(int tid);
    // Posted 1 ms later, each send on its own.
    void postCommand(const QString &command, const QString &target, bool onlineDoc);
    QString currentDocId() const;

    QPointer<IBLPluginContext> m_context;
    QSharedPointer<ClassBoardInfo> m_classBoardInfo;
    QPointer<ClassBoard> m_teacherBoard;
    bool m_praiseSyncPending = false;
    QMap<QString, int> m_finalScoreDocs;
    int m_groupCount = DefaultGroupCount;
    bool m_memberSyncPending = false;
};
