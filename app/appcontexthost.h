#pragma once

#include "model/clientcontexthost.h"

#include <QMetaObject>
#include <QPointer>

// The application's side of the client context: it makes and owns the
// business service, the controller of the current user's role, the class's
// reward and plugin context, starts the run's sessions and keeps the stream
// and report figures the context hands on. GUI thread only.
class AppContextHost final : public ClientContextHost
{
public:
    AppContextHost();
    ~AppContextHost() override;

    void startRun() override;
    void publishCurrentUserAndClass() override;

    BusinessService *businessService() const override;
    bool updateToken(QString &token, bool *silence) override;
    QStringList requestInnerInstId(const QString &token, int timeoutSeconds) override;
    QHash<QString, QString> fetchUserConfigParams(const QString &appId, const QString &userId,
                                                  const QString &userType, const QString &language,
                                                  const QString &token) override;
    QHash<QString, QString> fetchClassConfigParams(bool largeClass, const QString &appId, const QString &classId,
                                                   const QString &userId, const QString &userType,
                                                   const QString &language, const QString &token,
                                                   const QString &roomType, const QString &teacherId) override;
    void classConfigLoaded() override;

    void userBecameCurrent(const User &user) override;
    void useStudentClassController() override;
    ClassController *classController() const override;
    void setLocalStreamUserId(const QString &userId) override;
    void setMaxStudentCount(int count) override;

    void classBecameCurrent(ClassEntry *entry, int classMode) override;
    QSharedPointer<ClassReward> classReward() const override;
    PluginContext *pluginContext() const override;
    void setPluginContext(std::unique_ptr<PluginContext> &&context) override;

    ChatWebView *chatWebView() const override;
    void setChatWebView(ChatWebView *view) override;

    void reportServerLineChange(const QString &text) override;

    QString streamService() const override;
    void setStreamService(const QString &name) override;

private:
    // Destroyed in this order, as the context always did: the reward, the
    // service, the plugin context, the controller.
    std::unique_ptr<ClassController> m_classController;
    std::unique_ptr<PluginContext> m_pluginContext;
    std::unique_ptr<BusinessService> m_businessService;
    QSharedPointer<ClassReward> m_classReward;
    QPointer<ChatWebView> m_chatWebView;
    QMetaObject::Connection m_speakingTime;
};

// The program's entry to the client context: ClientContext::initialize()
// with this application's host; see there.
bool initializeClientContext();
// ClientContext::uninitialize(), then the report's copy of the current user
// and class forgets them.
void uninitializeClientContext();
