#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class ClassStatusResult;
class JsonReader;

// The record of one class as the start page, the command line or the business
// server describe it in a JSON object. The client context owns the current one;
// classroom signals pass it as a const pointer.
class ClassEntry : public QObject
{
    Q_OBJECT

public:
    enum Status { StatusUnknown = 0, StatusWaiting = 1, StatusOngoing = 2, StatusFinished = 3, StatusExpired = 4 };

    // Parses the class JSON; a text that is not a JSON object gives a record
    // whose members all read as missing (isValid() is then false).
    explicit ClassEntry(const QString &classJson);

    void reset();

    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id; }
    bool isValid() const { return !m_id.isEmpty(); }
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId) { m_roomId = roomId; }
    QString courseId() const { return m_courseId; }
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    QString title() const { return m_title; }
    QDateTime startTime() const { return m_startTime; }
    QDateTime endTime() const { return m_endTime; }
    void setEndTime(const QDateTime &time) { m_endTime = time; }
    QDateTime actualStartTime() const { return m_actualStartTime; }
    void setActualStartTime(const QDateTime &time) { m_actualStartTime = time; }
    QDateTime actualEndTime() const { return m_actualEndTime; }
    void setActualEndTime(const QDateTime &time) { m_actualEndTime = time; }
    int initialStatus() const { return m_initialStatus; }
    void setInitialStatus(int status) { m_initialStatus = status; }
    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }
    bool isActive() const { return m_status == StatusWaiting || m_status == StatusOngoing; }
    QString category() const { return m_category; }
    // Stores the category and sets the client's class mode from it.
    void setCategory(const QString &category);
    int elapsedSeconds() const { return m_elapsedSeconds; }
    void setElapsedSeconds(int seconds) { m_elapsedSeconds = seconds; }
    int section() const { return m_section; }
    QString teacherId() const { return m_teacherId; }
    void setTeacherId(const QString &teacherId) { m_teacherId = teacherId; }
    QString teacherName() const { return m_teacherName; }
    void setTeacherName(const QString &teacherName) { m_teacherName = teacherName; }
    int institutionId() const { return m_institutionId; }
    bool isInstitutionClass() const { return m_institutionId > 0; }
    QString lessonSlideUrl() const { return m_lessonSlideUrl; }
    QStringList slideBackupUrls() const { return m_slideBackupUrls; }
    // 2 marks an experience lesson, 4 a light-weight class entered by command.
    int lessonType() const { return m_lessonType; }
    bool isExperienceLesson() const { return m_lessonType == 2; }
    bool isLiteWeightClassEntry() const { return m_lessonType == 4; }
    void markLiteWeight() { m_lessonType = 4; }
    QString command() const { return m_command; }
    bool needLianMai() const { return m_needLianMai; }
    int recordMode() const { return m_recordMode; }
    void setRecordMode(int recordMode) { m_recordMode = recordMode; }

    // The id the business API and the local store use: "<id>_<institution>"
    // for an institution class that is not an experience lesson, else the id.
    QString lessonId() const;

    // Class type code of the category: "1vs1" 0, "1vsN" 3, "largeClass" 1,
    // "interactiveLargeClass" 5, "IBL" 1000, "smallClass" 7, a non-negative
    // number unchanged, anything else 3.
    int classType() const;
    // 7 for "smallClass" in any letter case, else classType().
    int configClassType() const;

    // Start as "yyyy.M.d hh:mm", "-", end as "hh:mm".
    QString timeRangeText() const;

    // The class times moved onto the local clock by its offset from the
    // server's time.
    void setLocalStartTime(const QDateTime &startTime, const QDateTime &serverTime);
    void setLocalEndTime(const QDateTime &endTime, const QDateTime &serverTime);
    QDateTime localStartTime() const { return m_localStartTime; }
    QDateTime localEndTime() const { return m_localEndTime; }

    // The title of an experience lesson of the category.
    QString experienceTitle(const QString &category) const;

    // The teacher's start-class request. Returns 0 when the class started (or
    // the answer comes later), 2 when the server refused a lesson dated in
    // the future, 1 otherwise; requestResult gets the request's status.
    int startClass(int &requestResult);
    // The teacher's end-class request; true when the class ended or the
    // request went out to the page.
    bool endClass(int &requestResult);

signals:
    // A start, end or status request failed on the network or timed out.
    void signal_classActionException(const QString &message);

public slots:
    void classActionReturned(const ClassStatusResult &result);
    void classStatusReturned(const ClassStatusResult &result);
    void onStartClassResponse(const QString &classId, bool success, const QString &message);
    void onEndClassResponse(const QString &classId, bool success, const QString &message);

private:
    // Actual times, the class roster and the slide backup lines of a class
    // that is not an experience lesson.
    void dealLiteWeight(JsonReader &reader);
    void dealExperienceLesson();
    // The answer is about this class of this application.
    bool isOwnResult(const ClassStatusResult &result) const;

    QString m_id;
    QString m_roomId;
    QString m_courseId;
    QString m_type;
    QString m_title;
    QDateTime m_startTime;
    QDateTime m_endTime;
    QDateTime m_actualStartTime;
    QDateTime m_actualEndTime;
    int m_initialStatus = 0;
    int m_status = 0;
    QString m_category;
    int m_elapsedSeconds = 0;
    int m_section = 0;
    QString m_teacherId;
    QString m_teacherName;
    QDateTime m_localStartTime;
    QDateTime m_localEndTime;
    int m_institutionId = 0;
    QString m_lessonSlideUrl;
    QStringList m_slideBackupUrls;
    int m_lessonType = 0;
    QString m_command;
    bool m_needLianMai = false;
    int m_recordMode = 0;
};
