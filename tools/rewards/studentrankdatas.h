#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// One student's line of the ranking page.
struct StudentRankData
{
    QString uid;
    QString uname;
    QString avatar; // picture URL
    int reward = 0;
};

// The rewards (stars) each student received in the current class, for the
// ranking page. The class board starts tracking when it enters the class
// room and announces the roster; later star changes arrive through the hub;
// leaving the class room stops tracking and clears the table. Process-wide,
// made on first use; GUI thread only.
class StudentRankDatas : public QObject
{
    Q_OBJECT

public:
    static StudentRankDatas *instance();

    // Follows the hub's rank signals; a second call does nothing.
    void startTracking();
    // Stops following them and forgets every record.
    void stopTracking();
    bool isTracking() const { return m_tracking; }

    // {"list": [{"avatar", "reward", "uid", "uname"}, ...]} in user-id order,
    // for the students of the class roster only (indented JSON text).
    QString rankDetailsJson() const;

    // The record of the user, or an empty one.
    StudentRankData record(const QString &uid) const { return m_records.value(uid); }
    int recordCount() const { return m_records.size(); }

signals:
    void notifyRewardChanged();

public slots:
    // Names and avatars replace the stored ones only when not empty; a
    // reward only ever rises.
    void updateStudentRankData(const QString &uid, const QString &avatar, const QString &uname, int irewardNum);
    void updateStudentRankData(const QString &uid, int irewardNum);

private:
    StudentRankDatas() = default;

    QMap<QString, StudentRankData> m_records;
    bool m_tracking = false;
};
