/*
 * Starts a local HTTP server, gives it fixed configuration answers, then writes "app.ini" and
 * initialises the client context from it. The order matters: the server's address goes into the
 * file, and the answers must be in place before the context can ask for them. If the folder or the
 * server fails, the constructor returns early and the scope stays not ready.
 */
#include "clientcontextscope.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"

#include <QJsonDocument>
#include <QJsonObject>

ClientContextScope::ClientContextScope(const QByteArray &appIni)
{
    if (!m_app.isValid() || !m_configServer.start()) {
        return;
    }
    QByteArray ini = appIni;
    QString businessServer = m_configServer.baseUrl();
    const QJsonDocument document = QJsonDocument::fromJson(appIni);
    // The default "{}" gets this server's address added, while a given businessServerUrl is kept
    // and repeated in the user's answer. Text that is no JSON object is written unchanged.
    if (document.isObject()) {
        QJsonObject config = document.object();
        if (config.contains(QStringLiteral("businessServerUrl"))) {
            businessServer = config.value(QStringLiteral("businessServerUrl")).toString();
        } else {
            config.insert(QStringLiteral("businessServerUrl"), businessServer);
            ini = QJsonDocument(config).toJson(QJsonDocument::Compact);
        }
    }
    const QJsonObject userConfig{{QStringLiteral("businessServerUrl"), businessServer}};
    const QByteArray userAnswer =
        QJsonDocument(QJsonObject{{QStringLiteral("status"), 1}, {QStringLiteral("data"), userConfig}}).toJson();
    m_configServer.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                            HttpFakeReply::json(userAnswer));
    const QByteArray classAnswer = "{\"status\":1,\"data\":{\"classConfigFrom\":\"scope\"}}";
    m_configServer.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                            HttpFakeReply::json(classAnswer));
    m_configServer.setReply(QStringLiteral("POST"), QStringLiteral("/service/large/lines"),
                            HttpFakeReply::json(classAnswer));
    m_configServer.setReply(QStringLiteral("GET"), QStringLiteral("/user/iniinfo"),
                            HttpFakeReply::json("{\"status\":1,\"data\":{\"institution\":[]}}"));
    // A failed write leaves the context uninitialised.
    m_ready = m_app.writeFile(QStringLiteral("app.ini"), ini) && initializeClientContext();
}

ClientContextScope::~ClientContextScope()
{
    // Runs after a failed construction too. The context goes while its server still answers; the
    // folder goes last, as the first member declared.
    uninitializeClientContext();
    m_configServer.stop();
}
