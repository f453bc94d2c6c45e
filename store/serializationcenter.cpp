/*
 * Stands between the program and the SQLite store, adding an enabled check and an in-progress mark
 * to the calls it forwards. The position setters keep the current document and page in members
 * and, in mode 1, pass them on to the same keyed methods that outside callers use. Those methods
 * go through readIfEnabled or guardedWrite, while the lesson methods at the end leave the enabled
 * flag out. On entering a class, recovery reads the stored position in mode 0, and mode 1 then
 * starts writing it. Class and institution must be set before either, because they are part of the
 * keys.
 */
#include "store/serializationcenter.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "store/zsqlitemanager.h"

#include <QTimer>

namespace {

// The recovered document gets this long to settle before the join step ends.
constexpr int RecoverReportDelayMs = 1200;

// Marks a store write as in progress for its lifetime, so that the next start
// can tell a write that never finished.
class DataStateGuard
{
public:
    // State 0 stands while the write runs and the destructor puts back 1. No nesting count is
    // kept: an inner guard would report 1 while the outer write is still going, so a guarded write
    // should not be called inside another guard.
    DataStateGuard()
        : m_store(zSqliteManager::instance())
    {
        if (m_store) {
            m_store->setDataState(0);
        }
    }
    // Being a destructor, this runs on every way out of the scope, also after a return expression
    // has been evaluated.
    ~DataStateGuard()
    {
        if (m_store) {
            m_store->setDataState(1);
        }
    }
    // A copy would set the state back to 1 at its own end, before the original write is over.
    DataStateGuard(const DataStateGuard &) = delete;
    DataStateGuard &operator=(const DataStateGuard &) = delete;

private:
    // Not owned; the guard never deletes the store.
    zSqliteManager *m_store;
};

zSqliteManager *store()
{
    return zSqliteManager::instance();
}

// A store read, or the empty value of its type while the facade is disabled.
template<typename Result, typename... Params, typename... Args>
Result readIfEnabled(bool enabled, Result (zSqliteManager::*read)(Params...), const Args &...args)
{
    // While disabled the store is not touched at all, and the caller gets an empty text, an empty
    // byte array or 0. That answer cannot be told from a stored empty value. The two parameter
    // packs are deduced separately, so the argument types need not match the store method's
    // parameter types exactly.
    return enabled ? (store()->*read)(args...) : Result();
}

// A store write inside the data-state guard.
template<typename... Params, typename... Args>
void guardedWrite(void (zSqliteManager::*write)(Params...), const Args &...args)
{
    // Must be declared before the write, so that state 0 is set first and state 1 comes after the
    // store method has returned.
    DataStateGuard guard;
    (store()->*write)(args...);
}

} // namespace

serializationCenter *serializationCenter::instance()
{
    // Held by pointer and never deleted, so no destructor runs at program exit while other code
    // may still use it.
    static serializationCenter *const center = new serializationCenter();
    return center;
}

bool serializationCenter::initialize()
{
    // Cleared before opening, so a failed open also leaves recovery unfinished.
    m_recoverFinished = false;
    return store()->open();
}

void serializationCenter::setEnabled(bool enabled)
{
    // Changes the flag alone. The kept position is neither cleared nor stored, and document or
    // page values passed in while disabled are dropped, so after enabling again the earlier ones
    // are still current.
    m_enabled = enabled;
}

void serializationCenter::setSerializeMode(int mode)
{
    if (!m_enabled) {
        return;
    }
    m_serializeMode = mode;
    // The position gathered in mode 0 has not been written yet, so the switch stores it in one go.
    // Setting mode 1 again while it is already on stores it once more.
    if (mode == 1) {
        saveCurrentPosition();
    }
}

void serializationCenter::saveCurrentPosition()
{
    if (!m_enabled) {
        return;
    }
    setDefaultDocUrl(m_docUrl, m_classId, m_institutionId);
    setDefaultDocName(m_docName, m_classId, m_institutionId);
    // The page is filed under the document's name and URL, so the three members must belong to the
    // same document at this moment.
    setDocLastPageId(m_pageId, m_docName, m_docUrl, m_classId, m_institutionId);
}

void serializationCenter::setDocUrl(const QString &docUrl)
{
    if (!m_enabled) {
        return;
    }
    m_docUrl = docUrl;
    // In other modes the value is just kept, and the switch to mode 1 writes it later.
    if (m_serializeMode == 1) {
        setDefaultDocUrl(m_docUrl, m_classId, m_institutionId);
    }
}

void serializationCenter::setDocName(const QString &docName)
{
    if (!m_enabled) {
        return;
    }
    m_docName = docName;
    if (m_serializeMode == 1) {
        setDefaultDocName(m_docName, m_classId, m_institutionId);
    }
}

void serializationCenter::setPageId(const QString &pageId)
{
    if (!m_enabled) {
        return;
    }
    m_pageId = pageId;
    if (m_serializeMode == 1) {
        // Uses the name and URL held now. When changing documents in mode 1, set those two first,
        // or the new page id is stored as the last page of the previous document.
        setDocLastPageId(m_pageId, m_docName, m_docUrl, m_classId, m_institutionId);
    }
}

void serializationCenter::setDocBackupUrl(const QString &backupUrl)
{
    if (!m_enabled) {
        return;
    }
    m_docBackupUrl = backupUrl;
    // Filed under the current name and URL, so both must be set before the backup URL. There is no
    // mode check, so this also writes while a document is still being opened.
    saveDocBackupUrl(backupUrl, m_docName, m_docUrl, m_classId, m_institutionId);
}

void serializationCenter::saveScribbleData()
{
    if (!m_enabled || m_serializeMode != 1) {
        return;
    }
    // The strokes go to whatever page is current at this call, not the one current when
    // setScribbleData was called. Save before moving to another page, or they are filed under the
    // new one.
    savePageScribble(m_scribbleData, m_pageId, m_docName, m_docUrl, m_classId, m_institutionId);
}

bool serializationCenter::recoverClassDefaultDoc()
{
    // Mode 0 is required because in mode 1 the position setters overwrite the very values that are
    // read here.
    if (!m_enabled || m_serializeMode != 0) {
        return false;
    }
    const QString url = getDefaultDocUrl(m_classId, m_institutionId);
    const QString name = getDefaultDocName(m_classId, m_institutionId);
    const QString lastPageId = getDocLastPageId(name, url, m_classId, m_institutionId);
    // Set even when nothing is found, so a URL from an earlier class does not linger.
    m_recoverDocUrl = url;
    const QString backupUrl = getDocBackupUrl(name, url, m_classId, m_institutionId);
    // Either part is enough: a document stored with a name and no URL is still recovered.
    if (!url.isEmpty() || !name.isEmpty()) {
        // The mode stays 0 on this path and recovery is not marked finished here. A directly
        // connected receiver runs before this method returns true.
        emit sig_recoverDocSnapshot(url, name, lastPageId, backupUrl);
        return true;
    }
    // With nothing to recover, write-through can begin at once. This also stores the current
    // position as the class's default, so it must come after the lookups above.
    setSerializeMode(1);
    // Having nothing to recover counts as success, hence ok is true.
    setRecoverFinished(true, true);
    return false;
}

bool serializationCenter::hasClassDefaultDoc()
{
    if (!m_enabled || m_serializeMode != 0) {
        return false;
    }
    // Applies the same test as recoverClassDefaultDoc but changes no state and sends no signal, so
    // it can be asked repeatedly. Keep the two conditions alike, or the answer will differ from
    // what recovery does.
    return !getDefaultDocUrl(m_classId, m_institutionId).isEmpty() ||
           !getDefaultDocName(m_classId, m_institutionId).isEmpty();
}

void serializationCenter::setRecoverFinished(bool finished, bool ok)
{
    // The flag changes at once while the report follows later, so isRecoverFinished() can already
    // be true before the signal is sent.
    m_recoverFinished = finished;
    if (finished) {
        // Each finishing call starts a timer of its own, and a later call with finished false does
        // not cancel it. ok is captured by value because the parameter is gone when the timer
        // fires.
        QTimer::singleShot(RecoverReportDelayMs, this,
                           [ok]() { emit NotificationCenter::instance()->signal_docRecoverFinished(ok); });
    }
}

bool serializationCenter::usesNewScribble() const
{
    const ClientContext *context = ClientContext::instance();
    // Without a client context the answer is false, so strokes are then read from and written to
    // the store.
    return context && context->isNewScribble();
}

QByteArray serializationCenter::loadPageScribble(const QString &pageId, const QString &docName, const QString &docUrl,
                                                 const QString &classId, const QString &institutionId)
{
    // Any document's page, not only the one the class recovery opened: after
    // a restart the documents not on screen are opened later, when recovery
    // has finished, and their strokes live only here (the scribble server
    // knows them under the keys of the run before). The callers restore a
    // page once per class entry.
    if (!m_enabled || usesNewScribble()) {
        return QByteArray();
    }
    // A plain read with no guard. The serialize mode is not looked at, so strokes can be loaded
    // while a document is still being opened in mode 0.
    return store()->getPageScribble(pageId, docName, docUrl, classId, institutionId);
}

void serializationCenter::savePageScribble(const QByteArray &strokes, const QString &pageId, const QString &docName,
                                           const QString &docUrl, const QString &classId, const QString &institutionId)
{
    // The mode is not checked here but in saveScribbleData, so a direct caller can save any page
    // in any mode while enabled.
    if (m_enabled && !usesNewScribble()) {
        guardedWrite(&zSqliteManager::savePageScribble, strokes, pageId, docName, docUrl, classId, institutionId);
    }
}

QString serializationCenter::getPageLastUnserialTime(const QString &pageId, const QString &docName,
                                                     const QString &docUrl, const QString &classId,
                                                     const QString &institutionId)
{
    return readIfEnabled(m_enabled, &zSqliteManager::getPageLastUnserialTime, pageId, docName, docUrl, classId,
                         institutionId);
}

void serializationCenter::setPageLastUnserialTime(const QString &time, const QString &pageId, const QString &docName,
                                                  const QString &docUrl, const QString &classId,
                                                  const QString &institutionId)
{
    Q_UNUSED(time)
    if (m_enabled) {
        // The caller's time goes no further than this method; the store is given just the keys.
        guardedWrite(&zSqliteManager::setPageLastUnserialTime, pageId, docName, docUrl, classId, institutionId);
    }
}

void serializationCenter::removeDocData(const QString &docName, const QString &docUrl, const QString &classId,
                                        const QString &institutionId)
{
    // A removal is not marked in the data state.
    if (m_enabled) {
        // Calls the store directly, so the data state keeps whatever value it had.
        store()->removeDocData(docName, docUrl, classId, institutionId);
    }
}

QByteArray serializationCenter::getDocSnapshot(const QString &docName, const QString &docUrl, const QString &classId,
                                               const QString &institutionId)
{
    // An empty result means either that the facade is disabled or that the store returned nothing.
    return readIfEnabled(m_enabled, &zSqliteManager::getDocSnapshot, docName, docUrl, classId, institutionId);
}

void serializationCenter::saveDocSnapshot(const QByteArray &snapshot, const QString &docName, const QString &docUrl,
                                          const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        guardedWrite(&zSqliteManager::saveDocSnapshot, snapshot, docName, docUrl, classId, institutionId);
    }
}

QString serializationCenter::getDocBackupUrl(const QString &docName, const QString &docUrl, const QString &classId,
                                             const QString &institutionId)
{
    return readIfEnabled(m_enabled, &zSqliteManager::getDocBackupUrl, docName, docUrl, classId, institutionId);
}

void serializationCenter::saveDocBackupUrl(const QString &backupUrl, const QString &docName, const QString &docUrl,
                                           const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        // Reached from setDocBackupUrl with the current position, or directly with another
        // document's keys; the direct route leaves m_docBackupUrl unchanged.
        guardedWrite(&zSqliteManager::setDocBackupUrl, backupUrl, docName, docUrl, classId, institutionId);
    }
}

QString serializationCenter::getDocLastPageId(const QString &docName, const QString &docUrl, const QString &classId,
                                              const QString &institutionId)
{
    // Recovery calls this with the default document's name and URL, which may both be empty.
    return readIfEnabled(m_enabled, &zSqliteManager::getDocLastPageId, docName, docUrl, classId, institutionId);
}

void serializationCenter::setDocLastPageId(const QString &pageId, const QString &docName, const QString &docUrl,
                                           const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        // Writes for the document named by the arguments and leaves m_pageId alone, so storing
        // another document's page does not move the current position.
        guardedWrite(&zSqliteManager::setDocLastPageId, pageId, docName, docUrl, classId, institutionId);
    }
}

QByteArray serializationCenter::getDocList(const QString &classId, const QString &institutionId)
{
    return readIfEnabled(m_enabled, &zSqliteManager::getDocList, classId, institutionId);
}

void serializationCenter::saveDocList(const QByteArray &docList, const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        guardedWrite(&zSqliteManager::saveDocList, docList, classId, institutionId);
    }
}

int serializationCenter::getWhiteboardMaxIndex(const QString &classId, const QString &institutionId)
{
    // Gives 0 while disabled, so a caller that counts on from this number starts from 0 then.
    return readIfEnabled(m_enabled, &zSqliteManager::getWhiteboardMaxIndex, classId, institutionId);
}

void serializationCenter::setWhiteboardMaxIndex(int index, const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        guardedWrite(&zSqliteManager::setWhiteboardMaxIndex, index, classId, institutionId);
    }
}

QString serializationCenter::getDefaultDocUrl(const QString &classId, const QString &institutionId)
{
    // One half of the recovery test; the name lookup below is the other.
    return readIfEnabled(m_enabled, &zSqliteManager::getDefaultDocUrl, classId, institutionId);
}

void serializationCenter::setDefaultDocUrl(const QString &url, const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        // Bypasses the mode check in setDocUrl, so a direct call overwrites the class's default in
        // any mode while enabled and does not change m_docUrl.
        guardedWrite(&zSqliteManager::setDefaultDocUrl, url, classId, institutionId);
    }
}

QString serializationCenter::getDefaultDocName(const QString &classId, const QString &institutionId)
{
    return readIfEnabled(m_enabled, &zSqliteManager::getDefaultDocName, classId, institutionId);
}

void serializationCenter::setDefaultDocName(const QString &name, const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        // URL and name are stored by separate guarded writes, so between the two the store can
        // hold the new URL with the old name.
        guardedWrite(&zSqliteManager::setDefaultDocName, name, classId, institutionId);
    }
}

QString serializationCenter::getClassJoinTime(const QString &classId, const QString &institutionId)
{
    return readIfEnabled(m_enabled, &zSqliteManager::getClassJoinTime, classId, institutionId);
}

void serializationCenter::setClassJoinTime(const QString &time, const QString &classId, const QString &institutionId)
{
    if (m_enabled) {
        // Unlike the page restore time, this time is the caller's own text and is passed on to the
        // store.
        guardedWrite(&zSqliteManager::setClassJoinTime, time, classId, institutionId);
    }
}

void serializationCenter::insertExperienceLesson(const QString &classId, const QString &userId,
                                                 const QString &classType, const QString &scenario)
{
    // From here on the enabled flag is not tested, so these calls reach the store even while the
    // class methods above return empty values.
    guardedWrite(&zSqliteManager::insertExperienceLesson, classId, userId, classType, scenario);
}

void serializationCenter::updateTempLessonStartTime(const QString &classId, const QString &userId,
                                                    const QString &classType, const QString &scenario)
{
    guardedWrite(&zSqliteManager::updateTempLessionStartTime, classId, userId, classType, scenario);
}

void serializationCenter::endExperienceLessonStatus(const QString &classId, const QString &userId,
                                                    const QString &classType, const QString &scenario)
{
    guardedWrite(&zSqliteManager::endExperienceLessonStatus, classId, userId, classType, scenario);
}

int serializationCenter::getLastTempNotEndLesson(const QString &userId, QString &classId, QString &classType,
                                                 QString &scenario, int &status, QDateTime &startTime,
                                                 QDateTime &endTime)
{
    // The lookup ends a lesson that has run too long, so it counts as a write.
    DataStateGuard guard;
    // The result is computed before the guard ends, so state 0 covers the whole lookup. The
    // reference arguments are handed straight through for the store to fill.
    return store()->getLastTempNotEndLession(userId, classId, classType, scenario, status, startTime, endTime);
}

void serializationCenter::setLastExperienceLessonScenario(const QString &userId, const QString &scenario)
{
    // Keyed by the user alone, without a lesson, so it is one value per user rather than per
    // class.
    guardedWrite(&zSqliteManager::setLastExperienceLessonScenario, userId, scenario);
}

QString serializationCenter::getLastExperienceLessonScenario(const QString &userId)
{
    return store()->getLastExperienceLessonScenario(userId);
}

void serializationCenter::saveExperienceLessonChatLog(const QString &lessonId, const QString &userId,
                                                      const QString &scenario, const QString &chatText)
{
    // The lesson, user and scenario together are the key; reading the log back needs the same
    // three values.
    guardedWrite(&zSqliteManager::saveExperienceLessonChatLog, lessonId, userId, scenario, chatText);
}

QString serializationCenter::getExperienceLessonChatLog(const QString &lessonId, const QString &userId,
                                                        const QString &scenario)
{
    return store()->getExperienceLessonChatLog(lessonId, userId, scenario);
}

void serializationCenter::setPublishMessage(const QString &classId, const QString &userId, const QString &scenario,
                                            const QString &message)
{
    guardedWrite(&zSqliteManager::setPublishMessage, classId, userId, scenario, message);
}

QString serializationCenter::getPublishMessage(const QString &classId, const QString &userId, const QString &scenario)
{
    // A read, so the data state is not touched.
    return store()->getPublishMessage(classId, userId, scenario);
}

void serializationCenter::setDisableAllMessage(const QString &classId, const QString &userId, const QString &scenario,
                                               bool disable)
{
    guardedWrite(&zSqliteManager::setDisableAllMessage, classId, userId, scenario, disable);
}

bool serializationCenter::isEnableAllSendMessage(const QString &classId, const QString &userId, const QString &scenario)
{
    // The setter takes a "disable" flag while this asks about "enable". Neither value is inverted
    // here, so do not compare the two directly.
    return store()->isEnableAllSendMsessage(classId, userId, scenario);
}
