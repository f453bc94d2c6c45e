#pragma once

#include "business/businessservice.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkRequest;

// The business service over HTTP. Requests go to the current line of
// "businessServerUrl" through one network manager; blocking operations wait
// for their reply in a local event loop. With the configuration "startMode"
// "testisolated" the login, class and configuration operations answer from
// local data without a request. GUI thread only.
class DefaultBusinessService final : public BusinessService
{
    Q_OBJECT

public:
    DefaultBusinessService();
    ~DefaultBusinessService() override;

    ResultStatus login(const LoginParams &params, int timeoutSeconds) override;
    ClassStatusResult joinClassRoom(const JoinClassParams &params, int timeoutSeconds) override;
    bool leaveClassRoom(const QString &appId, const QString &userId, const QString &classId) override;
    // Sends nothing; always true.
    bool notifyLeaveClass(const QString &appId, const QString &userId, const QString &lessonId) override;
    LightWeightClassStatusResult joinLightWeightClassRoom(const JoinClassParams &params, int timeoutSeconds) override;
    InstitutionInfoResult getInstitutionInfo(const InstitutionLessonParams &params, int timeoutSeconds) override;
    QStringList requestInnerInstId(const QString &token, int timeoutSeconds) override;
    ClassActionResult startClass(const QString &appId, const QString &userId, const QString &roomId, int recordMode,
                                 const QString &token) override;
    ClassActionResult endClass(const QString &appId, const QString &userId, const QString &roomId,
                               const QString &token) override;
    ClassStatusResult getClassStatus(const QString &appId, const QString &roomId, const QString &token) override;
    void getRoomMemberCount(const QString &appId, const QString &roomId, const QString &token,
                            const RoomMemberCountCallback &callback) override;
    bool sendClassReward(const QString &roomId, const QString &token, const QStringList &targetIds, const int &count,
                         bool rewardAll) override;
    bool getClassReward(const QString &roomId, const QString &token, const QString &targetId) override;
    QString getUpdateInfo(const QString &innerInstitutionId) override;
    void getQuestionResult(const QString &token, const QMap<QString, QString> &fields) override;
    UploadPicResult uploadPicture(const QString &provider, const UploadPicInfo &info, const QString &institutionId,
                                  const QString &userId, const QString &lessonId, const QString &token) override;
    bool updateToken(QString &token, bool *silence = nullptr) override;
    bool getImServerAddr(int institutionId, int classType, const QString &roomId, QString &address,
                         QString &time) override;
    void getServerReplayVideoStatus(const QString &lessonId, const QString &token) override;
    void getInstitutionReplayVideoStatus(const QString &institutionId, const QString &userId, const QString &lessonId,
                                         const QString &token) override;
    QHash<QString, QString> fetchUserConfigParams(const QString &appId, const QString &userId, const QString &userType,
                                                  const QString &language, const QString &token) override;
    QHash<QString, QString> getClassConfigParams(const QString &appId, const QString &roomId, const QString &userId,
                                                 const QString &userType, const QString &language, const QString &token,
                                                 const QString &roomType, const QString &teacherId) override;
    QString getLargeClassLines(const QString &appId, const QString &roomId, const QString &userId,
                               const QString &userType, const QString &language, const QString &token,
                               const QString &roomType, const QString &teacherId) override;
    void changeStreamService(const QString &appId, const QString &userId, const QString &lessonId,
                             const QString &lessonType, const QString &serviceName, bool force,
                             const QString &token) override;
    void getRemoteRawData(int dataType, int institutionId, const QString &lessonId) override;
    void setRemoteRawData(int dataType, int institutionId, const QString &lessonId, const QString &userId,
                          const QString &value) override;
    void getServerTime() override;
    QStringList getVirtualDeviceNames(int &nameSetVersion, const QString &token) override;
    QString getMediaOssInfo(const QString &appId, const QString &userId, const QString &lessonId,
                            const QString &mediaType, const QString &token) override;
    void getLessonCourseware(const QString &lessonId, const QString &token) override;
    void requestSync(const QNetworkRequest &request, QString &body, QString &error) override;
    bool largeClassUserSignIn(const QString &userId, const QString &teacherId, const QString &lessonId,
                              const QString &appId, const QString &signInKey, const QString &token) override;
    void largeClassUserRegist(const QString &userId, const QString &userName, const QString &lessonId,
                              const QString &appId, const QString &token) override;
    QString largeClassGetSignInKey(const QString &teacherId, const QString &lessonId, const QString &appId,
                                   const QString &token) override;
    void updateBlackboardSavingUrlKey(const QString &teacherId, const QString &lessonId, const QString &appId,
                                      const QString &pictureUrl, const QString &fileName,
                                      const QString &token) override;

    // The "sign" field of a signed request: MD5 hex of (MD5 hex of the query
    // text + the client signing key). The key is ours, built in and
    // overridable by the configuration "businessSignKey"; it is used only in
    // the environments "develop", "test", "preonline" and "online"
    // (configuration "evniornment"), else the key is empty.
    static QString signQuery(const QString &query);
    // "win_<version>_<16 digits>".
    static QString createTraceId();

    // Where getServerTime asks first and, when that fails, once more; the
    // configuration "serverTimeUrl" and "serverTimeFallbackUrl" override them.
    static QString serverTimeUrl(bool primary);

private slots:
    void onGetRemoteRawDataFinished();
    void onSetRemoteRawDataFinished();
    void sendClassRewardFinished();
    void sendClassRewardError(QNetworkReply::NetworkError error);
    void getClassRewardFinished();
    void OnUploadPicProgress(qint64 bytesSent, qint64 bytesTotal);
    void onUploadPicFinished();
    void onUploadError(QNetworkReply::NetworkError error);
    void onGetServerReplayVideoStatusFinished();
    void onGetServerReplayVideoStatusFailed(QNetworkReply::NetworkError error);
    void onGetServerTimeFinished();
    void onGetServerTimeError(QNetworkReply::NetworkError error);
    void onChangeStreamServiceFinished();
    void onGetLessonCoursewareFinished();
    void onGetLessonCoursewareFailed(QNetworkReply::NetworkError error);

private:
    // A blocking request's outcome: the finished reply (released by the
    // reader), or none when the wait timed out or the reply was destroyed
    // while waited for.
    struct Answer
    {
        QPointer<QNetworkReply> reply;
        bool timedOut = false;
    };

    QNetworkRequest createRequest(const QString &path, const QString &token) const;
    // The same URL without the log line, with the bearer header even for an
    // empty token.
    QNetworkRequest createBearerRequest(const QString &path, const QString &token) const;
    static void setBearerToken(QNetworkRequest &request, const QString &token);
    static void addFormField(QHttpMultiPart *multipart, const QString &name, const QString &value);
    ClassActionResult postClassAction(const QString &action, const QString &appId, const QString &userId,
                                      const QString &roomId, const QString &recordMode, const QString &token);
    static bool addImageFile(QHttpMultiPart *multipart, const QString &contentType, const QString &fileName,
                             const QString &filePath);

    Answer postMultipartBlocking(const QNetworkRequest &request, QHttpMultiPart *multipart, int seconds);
    Answer getBlocking(const QNetworkRequest &request, int seconds);
    Answer waitForAnswer(QNetworkReply *reply, int seconds);
    QNetworkReply *postMultipartAsync(QNetworkRequest request, QHttpMultiPart *multipart);
    QNetworkReply *getAsync(QNetworkRequest request);
    // Waits in a local event loop until the reply finishes, is destroyed, or
    // the clock has passed the limit (0 or less: 1000 s). A reply that
    // finishes in the same pass in which the limit is reached counts as timed
    // out; a timed-out reply alone is aborted, every other request goes on.
    // True when timed out.
    bool waitForReply(QNetworkReply *reply, int seconds);

    // 0, the reply's network error, 99 after a time-out and
    // OperationCanceledError for a reply destroyed during the wait.
    static int readBody(const Answer &answer, QString &body);
    static int readBody(QNetworkReply *reply, QString &body);
    // Fills the record: status 4 after a time-out, 3 for a network error, else
    // parsed from the body. Returns the code (4 after a time-out).
    static int readResult(const Answer &answer, ResultStatus &result);
    static void release(const Answer &answer);
    // The configuration-style answer: true and the "data" text when the
    // integer "status" is 1; logs the tag with "-timeout", "-neterror:%1" or
    // "-failed:%1" otherwise.
    // errorText (when given) gets the answer text or the network error.
    static bool readTaggedData(const Answer &answer, const QString &tag, QString &data, QString *errorText = nullptr);
    void deleteSenderReply();
    static void switchServerLine();
    static QHash<QString, QString> loadLocalConfig(const QString &fileName);
    void ensureNetworkManager();

    QHash<QString, QString> getUserConfigParams(const QString &appId, const QString &userId, const QString &userType,
                                                const QString &language, const QString &token);
    QString getClassConfigParamsInner(const QString &appId, const QString &roomId, const QString &userId,
                                      const QString &userType, const QString &language, const QString &token,
                                      const QString &roomType, const QString &teacherId, const QString &path);
    // Posts a configuration-style form and reads its "data" text.
    bool postTaggedForm(const QString &path, const QString &token, const QList<QPair<QString, QString>> &fields,
                        const QString &tag, QString &data, QString *errorText = nullptr);
    void fetchServerTime(bool primary);
    void readRewardEntry(int total, const QVariantMap &entry);

    QPointer<QNetworkAccessManager> m_manager;
    QHash<QNetworkReply *, UploadPicInfo> m_pendingUploads;
    QStringList m_pendingRewardTargets;
    int m_pendingRewardCount = 0;
    bool m_pendingRewardAll = false;
};
