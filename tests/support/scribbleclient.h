#pragma once

#include "clientcontextscope.h"
#include "scribble/scribbleenginehooks.h"
#include "scribble/scribbleserver.h"

#include "model/clientcontext.h"
#include "documents/scribble/scribbleroom.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

// A client of the new scribble engine against a scribble server of its own:
// the client context (whose configuration server is also the business
// server), a teacher and an ongoing class, and the engine found in the build.
class ScribbleClient
{
public:
    // The class's category chooses the profile section ("1vsN", "smallClass",
    // "IBL"; any other text the one-to-one class). A profile given is written
    // beside the program before anything reads it.
    explicit ScribbleClient(const QString &userType = QStringLiteral("teacher"), int classStatus = 2,
                            const QString &category = QStringLiteral("0"), const QByteArray &profile = {})
        : m_category(category)
    {
        ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
        if (!m_server.start() || !m_reports.start())
            return;
        const QJsonObject config{{QStringLiteral("newScribble"), QStringLiteral("true")},
                                 {QStringLiteral("newScribbleServerUrl"), m_server.url()},
                                 {QStringLiteral("scribbleServerUrl"), m_server.url()},
                                 {QStringLiteral("reportServerUrl"), QString(m_reports.baseUrl() + QStringLiteral("/r"))},
                                 {QStringLiteral("appId"), QStringLiteral("1")}};
        m_context = std::make_unique<ClientContextScope>(QJsonDocument(config).toJson());
        if (!m_context->isReady())
            return;
        if (!profile.isEmpty() && !m_context->app().writeFile(QStringLiteral("profile.ini"), profile))
            return;
        ClientContext::instance()->setCurrentUser(
            QStringLiteral("{\"id\":\"7001\",\"name\":\"Wu\",\"type\":\"%1\",\"token\":\"tk\"}").arg(userType));
        setClassStatus(classStatus);
        m_ready = true;
    }
    ~ScribbleClient()
    {
        ClientContext::instance()->clearCurrentClass();
        m_context.reset();
        ScribbleRoom::setEngineFolder(QString());
    }

    bool isReady() const { return m_ready; }
    ScribbleServer &server() { return m_server; }
    HttpFake &business() { return m_context->configServer(); }
    HttpFake &reports() { return m_reports; }
    const TempAppDir &app() const { return m_context->app(); }
    static ScribbleEngineHooks engine()
    {
        return ScribbleEngineHooks(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR "/libdoodle.so"));
    }

    void setClassStatus(int status)
    {
        ClientContext::instance()->setCurrentClass(
            QStringLiteral("{\"id\":\"L9\",\"category\":\"%1\",\"status\":%2,\"institutionId\":12,\"roomid\":\"c1\"}")
                .arg(m_category)
                .arg(status));
    }

    // Initialises and enters the room; false when the engine did not answer 0.
    static bool enter(ScribbleRoom &room, const QString &userId = QStringLiteral("7001"), int role = 1)
    {
        if (!room.initialize())
            return false;
        QSignalSpy result(&room, &ScribbleRoom::EnterRoomResult);
        room.EnterRoom(role, QStringLiteral("L9"), userId, 2);
        return result.wait(10000) && result.first().first().toInt() == 0;
    }

private:
    QString m_category;
    ScribbleServer m_server;
    HttpFake m_reports;
    std::unique_ptr<ClientContextScope> m_context;
    bool m_ready = false;
};
