#pragma once

#include <QEnableSharedFromThis>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

#include <memory>

class GroupInfo;

// One student of an interactive lesson's roster: praise, presence status,
// scores and ranks per key, and the group it belongs to (held weakly).
class StudentInfo : public QObject
{
    Q_OBJECT

public:
    enum Status { Present = 1, Offline = 2 };

    StudentInfo(const QString &id, const QString &name, const QString &avatar);

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    QString avatar() const { return m_avatar; }
    int withinGroupRank() const { return m_withinGroupRank; }
    int status() const { return m_status; }
    int praise() const { return m_praise; }
    int totalScore() const { return m_totalScore; }
    void setName(const QString &name) { m_name = name; }
    void setAvatar(const QString &avatar) { m_avatar = avatar; }
    void setStatus(int status) { m_status = status; }
    void setPraise(int praise) { m_praise = praise; }
    void setTotalScore(int score) { m_totalScore = score; }
    void setWithinGroupRank(int rank) { m_withinGroupRank = rank; }

    // Stores the score and adds it to the total (a replaced score is not
    // taken off; ranking recomputes the total).
    void setScore(int key, int value);
    int score(int key) const { return m_scores.value(key); }
    void setRank(int key, int rank) { m_ranks.insert(key, rank); }
    int rank(int key) const { return m_ranks.value(key); }
    QMap<int, int> scores() const { return m_scores; }
    QMap<int, int> ranks() const { return m_ranks; }

    QWeakPointer<GroupInfo> group() const { return m_group; }
    void setGroup(const QWeakPointer<GroupInfo> &group) { m_group = group; }

private:
    QString m_id;
    QString m_name;
    QString m_avatar;
    int m_withinGroupRank = 0;
    int m_status = Present;
    int m_praise = 0;
    int m_totalScore = 0;
    QMap<int, int> m_scores;
    QMap<int, int> m_ranks;
    QWeakPointer<GroupInfo> m_group;
};

using StudentInfoPtr = QSharedPointer<StudentInfo>;
using GroupInfoPtr = QSharedPointer<GroupInfo>;

// One group of the roster: its members (shared with the roster), scores,
// ranks and the largest number of members.
class GroupInfo : public QObject, public QEnableSharedFromThis<GroupInfo>
{
    Q_OBJECT

public:
    GroupInfo(const QString &id, const QString &name, int maxcount);

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    int maxcount() const { return m_maxcount; }
    int totalScore() const { return m_totalScore; }
    void setTotalScore(int score) { m_totalScore = score; }
    // Stores the score; the total is left alone.
    void setScore(int key, int value) { m_scores.insert(key, value); }
    int score(int key) const { return m_scores.value(key); }
    void setRank(int key, int rank) { m_ranks.insert(key, rank); }
    QMap<int, int> scores() const { return m_scores; }
    QMap<int, int> ranks() const { return m_ranks; }
    // Weak copies of the members, in the order they joined.
    QList<QWeakPointer<StudentInfo>> students() const;
    bool isFull() const { return m_members.size() >= m_maxcount; }

    // False when the id is a member already; else the student joins and
    // points at this group. The group must be held by a QSharedPointer.
    bool addStudent(const StudentInfoPtr &student);
    // False when the id is not a member; the student's group reference stays.
    bool removeStudent(const QString &id);
    // The key's score and the total from the live members.
    void updateScore(int key);
    // Live members by ascending rank of the key; among equal ranks the later
    // member comes first.
    QList<StudentInfoPtr> studentsByRank(int key) const;
    // Live members with their totals recomputed from their scores, by
    // descending total.
    QList<StudentInfoPtr> rankStudents() const;

private:
    QString m_id;
    QString m_name;
    int m_totalScore = 0;
    QMap<int, int> m_scores;
    QMap<int, int> m_ranks;
    int m_maxcount = 0;
    QList<StudentInfoPtr> m_members;
    QMap<QString, StudentInfoPtr> m_membersById;
};

// The roster of an interactive lesson: its students and groups with their
// scores and ranks, and the class's praise count. It saves itself as JSON to
// "classboardinfo<lesson id>" in the user's application-data folder every 60
// seconds and when it is destroyed, so that a restarted client recovers the
// roster of the same lesson. GUI thread only; the file is written on a pool
// thread, one save at a time, the newest text winning.
class ClassBoardInfo : public QObject
{
    Q_OBJECT

public:
    ClassBoardInfo(const QString &lessonId, const QString &userId, QObject *parent = nullptr);
    // Saves once more and waits until that save is on disk.
    ~ClassBoardInfo() override;

    // The file of a lesson: the lesson id is filtered (separators, ".." and
    // control characters taken out, nothing decoded), so it cannot leave the
    // folder. Empty when the data folder cannot be made.
    static QString filePath(const QString &lessonId);

    // Reads the file when it holds a usable roster, then starts the save
    // timer; always true. Partial files of saves cut short by the end of a
    // process are removed first.
    bool loadFromFile();
    // Writes the roster's JSON (indented) off the GUI thread, replacing the
    // file whole; a failure is logged once.
    void saveToFile();
    // Waits until every save asked for so far is on disk.
    void waitForSaved();

    int praiseCount() const { return m_praiseCount; }
    void setPraiseCount(int count) { m_praiseCount = count; }
    int memberCount() const { return m_memberCount; }
    void setMemberCount(int count) { m_memberCount = count; }

    bool addStudent(const StudentInfoPtr &student);
    StudentInfoPtr findStudent(const QString &id) const { return m_studentsById.value(id); }
    bool removeStudent(const QString &id);
    bool addGroup(const GroupInfoPtr &group);
    GroupInfoPtr findGroup(const QString &id) const { return m_groupsById.value(id); }
    bool removeGroup(const QString &id);
    QList<QWeakPointer<StudentInfo>> students() const;
    QList<QWeakPointer<GroupInfo>> groups() const;

    static QJsonArray studentsToJson(const QList<QWeakPointer<StudentInfo>> &students);
    QJsonObject studentJson(const QString &id) const;
    static QJsonObject groupJson(const GroupInfo &group);
    static QJsonArray groupsToJson(const QList<QWeakPointer<GroupInfo>> &groups);

    // Students with totals recomputed from their scores, by descending total.
    QList<StudentInfoPtr> rankStudents() const;
    // Groups with totals summed from their members' totals, by descending total.
    QList<GroupInfoPtr> rankGroups() const;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Saver;

    QString m_lessonId;
    QString m_userId;
    int m_praiseCount = 0;
    int m_memberCount = 0;
    int m_saveTimerId = 0;
    QMap<QString, StudentInfoPtr> m_studentsById;
    QList<StudentInfoPtr> m_students;
    QMap<QString, GroupInfoPtr> m_groupsById;
    QList<GroupInfoPtr> m_groups;
    std::shared_ptr<Saver> m_saver;
    QFuture<void> m_saving;
};
