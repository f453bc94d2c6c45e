#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// The one way into the local store. It keeps the position of the teacher's
// class board (institution, class, document, page), stores the class state
// only while enabled (the current user is a teacher), writes position changes
// through in serialize mode 1, recovers the class's default document when a
// teacher enters a class, and marks every store write in the data-state file.
//
// Serialize mode: -1 no class (setters only keep values), 0 joining a class or
// opening a document (recovery may run), 1 write-through.
//
// One instance per process, made on first use and never destroyed. GUI thread
// only.
class serializationCenter : public QObject
{
    Q_OBJECT

public:
    static serializationCenter *instance();

    // Opens the store; false when it cannot be used (the client goes on, and
    // every store call then reads empty and writes nothing).
    bool initialize();

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // Ignored while disabled; mode 1 stores the current position at once.
    void setSerializeMode(int mode);
    int serializeMode() const { return m_serializeMode; }

    // The current position. The institution, class and doc key are always
    // kept; the others only while enabled.
    void setInstitutionId(const QString &institutionId) { m_institutionId = institutionId; }
    void setClassId(const QString &classId) { m_classId = classId; }
    void setDocKey(const QString &docKey) { m_docKey = docKey; }
    void setDocUrl(const QString &docUrl);
    void setDocName(const QString &docName);
    void setPageId(const QString &pageId);
    // Stored in any mode while enabled.
    void setDocBackupUrl(const QString &backupUrl);
    QString institutionId() const { return m_institutionId; }
    QString classId() const { return m_classId; }
    QString docUrl() const { return m_docUrl; }
    QString docName() const { return m_docName; }
    QString pageId() const { return m_pageId; }
    QString docKey() const { return m_docKey; }

    // The strokes of the current page, saved by saveScribbleData in mode 1.
    void setScribbleData(const QByteArray &strokes) { m_scribbleData = strokes; }
    void saveScribbleData();

    // Looks up the class's default document when a teacher enters a class in
    // mode 0. True when one was found: sig_recoverDocSnapshot then asks for it
    // to be opened, and the opener marks recovery finished. False otherwise;
    // with nothing stored, mode 1 is set and recovery is finished at once.
    bool recoverClassDefaultDoc();
    // Whether recoverClassDefaultDoc would find a document now, asked before
    // it: enabled, in mode 0 and with a stored default document of the class.
    bool hasClassDefaultDoc();
    QString recoverDocUrl() const { return m_recoverDocUrl; }
    // Finishing reports the outcome to the join-state handler 1200 ms later.
    void setRecoverFinished(bool finished, bool ok);
    bool isRecoverFinished() const { return m_recoverFinished; }

    // The store, while enabled; empty values and no effect while disabled.
    // Keys run from the last part to the first: (page id,) doc name, doc URL,
    // class id, institution id.
    //
    // Strokes come from the store for every document of the class, never
    // with the new scribble server (which keeps them itself). A caller
    // restores a page once per class entry: a page whose last restore time
    // (getPageLastUnserialTime) is after the class join time has its strokes
    // in the drawing area already.
    QByteArray loadPageScribble(const QString &pageId, const QString &docName, const QString &docUrl,
                                const QString &classId, const QString &institutionId);
    // Nothing with the new scribble server, which keeps strokes itself.
    void savePageScribble(const QByteArray &strokes, const QString &pageId, const QString &docName,
                          const QString &docUrl, const QString &classId, const QString &institutionId);
    QString getPageLastUnserialTime(const QString &pageId, const QString &docName, const QString &docUrl,
                                    const QString &classId, const QString &institutionId);
    // The store stamps its own current time; the time text is not used.
    void setPageLastUnserialTime(const QString &time, const QString &pageId, const QString &docName,
                                 const QString &docUrl, const QString &classId, const QString &institutionId);
    void removeDocData(const QString &docName, const QString &docUrl, const QString &classId,
                       const QString &institutionId);
    QByteArray getDocSnapshot(const QString &docName, const QString &docUrl, const QString &classId,
                              const QString &institutionId);
    void saveDocSnapshot(const QByteArray &snapshot, const QString &docName, const QString &docUrl,
                         const QString &classId, const QString &institutionId);
    QString getDocBackupUrl(const QString &docName, const QString &docUrl, const QString &classId,
                            const QString &institutionId);
    void saveDocBackupUrl(const QString &backupUrl, const QString &docName, const QString &docUrl,
                          const QString &classId, const QString &institutionId);
    QString getDocLastPageId(const QString &docName, const QString &docUrl, const QString &classId,
                             const QString &institutionId);
    void setDocLastPageId(const QString &pageId, const QString &docName, const QString &docUrl, const QString &classId,
                          const QString &institutionId);
    QByteArray getDocList(const QString &classId, const QString &institutionId);
    void saveDocList(const QByteArray &docList, const QString &classId, const QString &institutionId);
    int getWhiteboardMaxIndex(const QString &classId, const QString &institutionId);
    void setWhiteboardMaxIndex(int index, const QString &classId, const QString &institutionId);
    QString getDefaultDocUrl(const QString &classId, const QString &institutionId);
    void setDefaultDocUrl(const QString &url, const QString &classId, const QString &institutionId);
    QString getDefaultDocName(const QString &classId, const QString &institutionId);
    void setDefaultDocName(const QString &name, const QString &classId, const QString &institutionId);
    QString getClassJoinTime(const QString &classId, const QString &institutionId);
    void setClassJoinTime(const QString &time, const QString &classId, const QString &institutionId);

    // Experience lessons, for every user whatever the enabled flag.
    void insertExperienceLesson(const QString &classId, const QString &userId, const QString &classType,
                                const QString &scenario);
    void updateTempLessonStartTime(const QString &classId, const QString &userId, const QString &classType,
                                   const QString &scenario);
    void endExperienceLessonStatus(const QString &classId, const QString &userId, const QString &classType,
                                   const QString &scenario);
    // 0 with the outputs filled when a lesson is still going; -1 otherwise.
    int getLastTempNotEndLesson(const QString &userId, QString &classId, QString &classType, QString &scenario,
                                int &status, QDateTime &startTime, QDateTime &endTime);
    void setLastExperienceLessonScenario(const QString &userId, const QString &scenario);
    QString getLastExperienceLessonScenario(const QString &userId);
    void saveExperienceLessonChatLog(const QString &lessonId, const QString &userId, const QString &scenario,
                                     const QString &chatText);
    QString getExperienceLessonChatLog(const QString &lessonId, const QString &userId, const QString &scenario);
    void setPublishMessage(const QString &classId, const QString &userId, const QString &scenario,
                           const QString &message);
    QString getPublishMessage(const QString &classId, const QString &userId, const QString &scenario);
    void setDisableAllMessage(const QString &classId, const QString &userId, const QString &scenario, bool disable);
    bool isEnableAllSendMessage(const QString &classId, const QString &userId, const QString &scenario);

signals:
    // Open this document at this page to recover the class board.
    void sig_recoverDocSnapshot(QString docUrl, QString docName, QString docPageIndex, QString docBackupUrl);

private:
    serializationCenter() = default;

    void saveCurrentPosition();
    bool usesNewScribble() const;

    QByteArray m_scribbleData;
    QString m_institutionId;
    QString m_classId;
    QString m_docUrl;
    QString m_docName;
    QString m_pageId;
    QString m_docBackupUrl;
    QString m_docKey;
    int m_serializeMode = -1;
    bool m_enabled = true;
    bool m_recoverFinished = false;
    QString m_recoverDocUrl;
};
