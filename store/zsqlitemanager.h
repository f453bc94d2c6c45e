#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QSettings;

// The local store of a teacher's class state: the SQLite database
// "serialization.data" and the data-state file "serialization_state.ini" in the
// folder "data" of the user's writable data folder. One object per process, made on first use
// and never destroyed; the statements run on Qt's default SQL connection.
//
// GUI thread only, no locks. Reach it through serializationCenter, which marks
// every write in the data-state file.
//
// Failures: only a failed open is logged. A failed read gives the empty value
// of its type, a failed existence check false, a failed write nothing. The
// experience-lesson family logs each failed statement at debug level.
//
// Keys are texts, given to the page, document and class operations from the
// last key part to the first (page id, doc name, doc URL, class id,
// institution id), the value first; the existence checks take them in key
// order. An empty doc name is stored and looked up as "_"; an empty doc URL
// makes the page and document operations do nothing or read empty.
class zSqliteManager : public QObject
{
    Q_OBJECT

public:
    // The settings file that records whether the last store write finished.
    class Config
    {
    public:
        Config() = default;
        Config(const Config &) = delete;
        Config &operator=(const Config &) = delete;
        virtual ~Config();

        // Replaces the settings object by an INI file on the path.
        void setFile(const QString &path);
        // Key "/first/second"; nothing happens without a settings file.
        void setValue(const QString &first, const QString &second, const QVariant &value);
        // -1 for a missing key; an invalid variant without a settings file.
        QVariant value(const QString &first, const QString &second) const;

    private:
        QString fileName;
        QPointer<QSettings> settings;
    };

    static zSqliteManager *instance();

    // Opens the store beside the program: makes the folder, empties the
    // database when the last write did not finish, opens it, creates the tables
    // and purges every class with a page saved more than seven days ago.
    // False (after one warning) when the database cannot be used. Runs once at
    // start-up; a second call drops the previous connection and opens afresh.
    bool open();

    // 0 when a write begins, 1 when it ends. Nothing while the store is not
    // open: no write can run then.
    void setDataState(int state);

    // Seconds since 1970-01-01 00:00 UTC, from the injectable clock.
    static quint32 currentTime();

    // Page strokes.
    QByteArray getPageScribble(const QString &pageId, const QString &docName, const QString &docUrl,
                               const QString &classId, const QString &institutionId);
    void savePageScribble(const QByteArray &strokes, const QString &pageId, const QString &docName,
                          const QString &docUrl, const QString &classId, const QString &institutionId);
    QString getPageLastUnserialTime(const QString &pageId, const QString &docName, const QString &docUrl,
                                    const QString &classId, const QString &institutionId);
    // Stamps the current time as the page's last restore.
    void setPageLastUnserialTime(const QString &pageId, const QString &docName, const QString &docUrl,
                                 const QString &classId, const QString &institutionId);
    bool isPageExist(const QString &institutionId, const QString &classId, const QString &docUrl,
                     const QString &docName, const QString &pageId);

    // Documents.
    QByteArray getDocSnapshot(const QString &docName, const QString &docUrl, const QString &classId,
                              const QString &institutionId);
    void saveDocSnapshot(const QByteArray &snapshot, const QString &docName, const QString &docUrl,
                         const QString &classId, const QString &institutionId);
    QString getDocBackupUrl(const QString &docName, const QString &docUrl, const QString &classId,
                            const QString &institutionId);
    void setDocBackupUrl(const QString &backupUrl, const QString &docName, const QString &docUrl,
                         const QString &classId, const QString &institutionId);
    QString getDocLastPageId(const QString &docName, const QString &docUrl, const QString &classId,
                             const QString &institutionId);
    void setDocLastPageId(const QString &pageId, const QString &docName, const QString &docUrl, const QString &classId,
                          const QString &institutionId);
    bool isDocExist(const QString &institutionId, const QString &classId, const QString &docUrl,
                    const QString &docName);
    // Removes the document's row and the strokes of all its pages; the class
    // row stays.
    void removeDocData(const QString &docName, const QString &docUrl, const QString &classId,
                       const QString &institutionId);

    // Classes.
    QByteArray getDocList(const QString &classId, const QString &institutionId);
    void saveDocList(const QByteArray &docList, const QString &classId, const QString &institutionId);
    int getWhiteboardMaxIndex(const QString &classId, const QString &institutionId);
    void setWhiteboardMaxIndex(int index, const QString &classId, const QString &institutionId);
    QString getDefaultDocUrl(const QString &classId, const QString &institutionId);
    // An empty url keeps the stored one.
    void setDefaultDocUrl(const QString &url, const QString &classId, const QString &institutionId);
    QString getDefaultDocName(const QString &classId, const QString &institutionId);
    void setDefaultDocName(const QString &name, const QString &classId, const QString &institutionId);
    QString getClassJoinTime(const QString &classId, const QString &institutionId);
    void setClassJoinTime(const QString &joinTime, const QString &classId, const QString &institutionId);
    bool isClassExist(const QString &institutionId, const QString &classId);

    // Experience lessons. Times are local "yyyy-MM-dd hh:mm:ss" texts; a lesson
    // is 1 created, 2 started, 3 ended.
    //
    // The first not-ended lesson of the user: 0 when one was found and kept;
    // -1 when none was found, the lookup failed, or the lesson had started 100
    // hours or more ago (it is ended then, and the outputs hold its values).
    int getLastTempNotEndLession(const QString &userId, QString &classId, QString &classType, QString &scenario,
                                 int &status, QDateTime &startTime, QDateTime &endTime);
    void setLastExperienceLessonScenario(const QString &userId, const QString &scenario);
    QString getLastExperienceLessonScenario(const QString &userId);
    // Keeps an existing row.
    void insertExperienceLessonChatLog(const QString &lessonId, const QString &userId, const QString &scenario);
    // The saved chat text, ready to stand inside a single-quoted script string.
    QString getExperienceLessonChatLog(const QString &lessonId, const QString &userId, const QString &scenario);
    void removeExperienceLessonChatLog(const QString &lessonId, const QString &userId, const QString &scenario);
    void saveExperienceLessonChatLog(const QString &lessonId, const QString &userId, const QString &scenario,
                                     const QString &chatText);
    void setPublishMessage(const QString &classId, const QString &userId, const QString &scenario,
                           const QString &message);
    QString getPublishMessage(const QString &classId, const QString &userId, const QString &scenario);
    // True when chat is allowed, and when the lookup fails; false without a row.
    bool isEnableAllSendMsessage(const QString &classId, const QString &userId, const QString &scenario);
    void setDisableAllMessage(const QString &classId, const QString &userId, const QString &scenario, bool disable);
    // Ends the lesson now and drops its saved chat text.
    void endExperienceLessonStatus(const QString &classId, const QString &userId, const QString &classType,
                                   const QString &scenario);
    // Starts the lesson now, creating or replacing its row whole.
    void updateTempLessionStartTime(const QString &classId, const QString &userId, const QString &classType,
                                    const QString &scenario);
    // Creates the lesson unless a row with its key exists.
    void insertExperienceLesson(const QString &classId, const QString &userId, const QString &classType,
                                const QString &scenario);

private:
    zSqliteManager() = default;

    void checkDataState();
    void createTables();
    void purgeExpiredClasses();
    bool isOpen() const;

    QByteArray selectPageScribble(const QString &institutionId, const QString &classId, const QString &docUrl,
                                  const QString &docName, const QString &pageId);

    Config m_config;
};
