#pragma once

#include "business/businessparams.h"
#include "business/resultstatus.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkRequest;

// The client's only road to the business HTTP API server. The client context
// owns the one instance (DefaultBusinessService) and hands it out through
// ClientContext::businessService(). GUI thread only.
//
// Blocking operations return when the answer is in or their time-out has
// passed (time-outs are seconds; 0 or less means 1000 s); the event loop keeps
// running meanwhile, so other slots and requests may run during the wait.
// Asynchronous operations return once the request is sent and answer through
// the signals below.
class BusinessService : public QObject
{
    Q_OBJECT

public:
    BusinessService() = default;
    ~BusinessService() override = default;

    // Status 1 when the server accepted the login.
    virtual ResultStatus login(const LoginParams &params, int timeoutSeconds) = 0;
    // Switches the business line on a time-out or network error.
    virtual ClassStatusResult joinClassRoom(const JoinClassParams &params, int timeoutSeconds) = 0;
    // Sends nothing; always true.
    virtual bool leaveClassRoom(const QString &appId, const QString &userId, const QString &classId) = 0;
    // The classroom page left the lesson (the result is not used).
    virtual bool notifyLeaveClass(const QString &appId, const QString &userId, const QString &lessonId) = 0;
    virtual LightWeightClassStatusResult joinLightWeightClassRoom(const JoinClassParams &params,
                                                                  int timeoutSeconds) = 0;
    virtual InstitutionInfoResult getInstitutionInfo(const InstitutionLessonParams &params, int timeoutSeconds) = 0;
    // The institution ids of the token's user; empty on any failure.
    virtual QStringList requestInnerInstId(const QString &token, int timeoutSeconds) = 0;
    virtual ClassActionResult startClass(const QString &appId, const QString &userId, const QString &roomId,
                                         int recordMode, const QString &token) = 0;
    virtual ClassActionResult endClass(const QString &appId, const QString &userId, const QString &roomId,
                                       const QString &token) = 0;
    // Never switches the business line.
    virtual ClassStatusResult getClassStatus(const QString &appId, const QString &roomId, const QString &token) = 0;
    // Answers the callback's receiver with (std::shared_ptr<RoomMemberCountResult>, qint64 requestId).
    virtual void getRoomMemberCount(const QString &appId, const QString &roomId, const QString &token,
                                    const RoomMemberCountCallback &callback) = 0;
    // False (and nothing sent) for an empty target list or without a current class.
    virtual bool sendClassReward(const QString &roomId, const QString &token, const QStringList &targetIds,
                                 const int &count, bool rewardAll) = 0;
    // An empty target asks for every student; false without a current class.
    virtual bool getClassReward(const QString &roomId, const QString &token, const QString &targetId) = 0;
    virtual QString getUpdateInfo(const QString &innerInstitutionId) = 0;
    // Posts the fields (in key order); the answer is not read.
    virtual void getQuestionResult(const QString &token, const QMap<QString, QString> &fields) = 0;
    // Status 0 when the upload started, 2 when the picture file cannot be read;
    // each upload ends with exactly one signal_UploadpicFinished.
    virtual UploadPicResult uploadPicture(const QString &provider, const UploadPicInfo &info,
                                          const QString &institutionId, const QString &userId, const QString &lessonId,
                                          const QString &token) = 0;
    // Exchanges the token for a fresh one (waits at most 20 s). True when a
    // new token was stored into the argument. On false, *silence (when given)
    // tells a silent server (no answer in time, or a transport error without
    // any HTTP status: keep the old token) from a refusal (an HTTP answer
    // without a new token).
    virtual bool updateToken(QString &token, bool *silence = nullptr) = 0;
    // Switches the business line on a time-out or network error.
    virtual bool getImServerAddr(int institutionId, int classType, const QString &roomId, QString &address,
                                 QString &time) = 0;
    virtual void getServerReplayVideoStatus(const QString &lessonId, const QString &token) = 0;
    virtual void getInstitutionReplayVideoStatus(const QString &institutionId, const QString &userId,
                                                 const QString &lessonId, const QString &token) = 0;
    // Up to three attempts, switching the business line after each empty one.
    virtual QHash<QString, QString> fetchUserConfigParams(const QString &appId, const QString &userId,
                                                          const QString &userType, const QString &language,
                                                          const QString &token) = 0;
    // Up to three attempts on one line, then one line switch when all failed.
    virtual QHash<QString, QString> getClassConfigParams(const QString &appId, const QString &roomId,
                                                         const QString &userId, const QString &userType,
                                                         const QString &language, const QString &token,
                                                         const QString &roomType, const QString &teacherId) = 0;
    virtual QString getLargeClassLines(const QString &appId, const QString &roomId, const QString &userId,
                                       const QString &userType, const QString &language, const QString &token,
                                       const QString &roomType, const QString &teacherId) = 0;
    virtual void changeStreamService(const QString &appId, const QString &userId, const QString &lessonId,
                                     const QString &lessonType, const QString &serviceName, bool force,
                                     const QString &token) = 0;
    virtual void getRemoteRawData(int dataType, int institutionId, const QString &lessonId) = 0;
    virtual void setRemoteRawData(int dataType, int institutionId, const QString &lessonId, const QString &userId,
                                  const QString &value) = 0;
    // Announces the time through NotificationCenter::signal_fetchservertime_success.
    virtual void getServerTime() = 0;
    virtual QStringList getVirtualDeviceNames(int &nameSetVersion, const QString &token) = 0;
    virtual QString getMediaOssInfo(const QString &appId, const QString &userId, const QString &lessonId,
                                    const QString &mediaType, const QString &token) = 0;
    virtual void getLessonCourseware(const QString &lessonId, const QString &token) = 0;
    // A blocking GET of the caller's own request (20 s).
    virtual void requestSync(const QNetworkRequest &request, QString &body, QString &error) = 0;
    virtual bool largeClassUserSignIn(const QString &userId, const QString &teacherId, const QString &lessonId,
                                      const QString &appId, const QString &signInKey, const QString &token) = 0;
    virtual void largeClassUserRegist(const QString &userId, const QString &userName, const QString &lessonId,
                                      const QString &appId, const QString &token) = 0;
    virtual QString largeClassGetSignInKey(const QString &teacherId, const QString &lessonId, const QString &appId,
                                           const QString &token) = 0;
    virtual void updateBlackboardSavingUrlKey(const QString &teacherId, const QString &lessonId, const QString &appId,
                                              const QString &pictureUrl, const QString &fileName,
                                              const QString &token) = 0;

signals:
    // Declared for the callers that listen; the blocking operations return
    // their records instead, so these five are never emitted.
    void signal_leaveClassRoomResult(QString result);
    void signal_startClassResult(ClassStatusResult result);
    void signal_endClassResult(ClassStatusResult result);
    void signal_classStatusResult(ClassStatusResult result);
    void signal_getClassReward(int rewardCount);

    void signal_classRewardCountChanged(QString userid, int all_cnt, int user_cnt);
    void signal_sendClassRewardFailed();
    void signal_sendClassRewardSuccessed(QList<QString> target_ids, int count, bool rewardAll, QString result);

    void signal_getServerReplayVideoStatusFailed(QString msg);
    void signal_getServerReplayVideoStatusSuccess(QString roomId, QString playUrl);
    void signal_replayVideoExpired();

    void signal_UploadpicStart(QString sendertag, QString filename, int width, int height, QByteArray base64);
    void signal_UploadpicFinished(QString sendertag, QString filename, QString url, int width, int height);
    void signal_UploadpicProcess(QString sendertag, QString filename, int percent);

    void signal_getRemoteRawDataOK(QString content);
    void signal_getRemoteRawDataFailed(QNetworkReply::NetworkError err);
    void signal_setRemoteRawDataOK(int dt_type, QString user_id, QString rawData);
    void signal_setRemoteRawDataFailed(QNetworkReply::NetworkError err);

    void signal_changeStreamServiceSuccessed(QString streamService);
    void signal_changeStreamServiceFailed(int code, QString errorMsg);

    // A failure gives signal_getLessonCoursewareFailed and then one empty
    // success list, which the pre-download relies on.
    void signal_getLessonCoursewareSuccess(QStringList urlList);
    void signal_getLessonCoursewareFailed(QString errorMsg);
};
