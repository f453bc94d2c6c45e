#pragma once

#include "httpfake.h"

#include "model/clientcontext.h"
#include "im/msgchannelmanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

// The business server's configuration answers that let a test make a user and
// a class current: the user's configuration keeps the business and report
// servers, the class's configuration carries the channel's addresses.
inline void serveChannelConfig(HttpFake &business, const QString &reportServerUrl, const QJsonObject &classParams)
{
    const QJsonObject user{
        {"status", 1},
        {"data", QJsonObject{{"businessServerUrl", business.baseUrl()}, {"reportServerUrl", reportServerUrl}}}};
    const QJsonObject klass{{"status", 1}, {"data", classParams}};
    business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                      HttpFakeReply::json(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                      HttpFakeReply::json(QJsonDocument(klass).toJson(QJsonDocument::Compact)));
}

// The class channel of a client in this process on the signalling server:
// the configuration served (reports to the business server's "/r"), the
// application's id and version set and the channel's local page loaded into
// the view; false when the page does not load in time.
inline bool loadClassChannel(HttpFake &business, const QString &signallingUrl, QWebView &view, int waitMs)
{
    const QJsonObject channel{{"imserverUrl", signallingUrl},
                              {"imserverUrlbackup", signallingUrl},
                              {"imPageUrl", "https://127.0.0.1:1/im/control.html"}};
    serveChannelConfig(business, business.baseUrl() + QStringLiteral("/r"), channel);
    ClientContext::instance()->setAppId(QStringLiteral("app1"));
    ClientContext::instance()->setVersion(QStringLiteral("1.6.4.0"));
    MsgChannelManager *manager = MsgChannelManager::instance();
    manager->attachView(&view);
    manager->setWaits(10000, 75000, 200, 50);
    QSignalSpy loaded(view.page()->mainFrame(), &QWebFrame::loadFinished);
    manager->loadLocalPage();
    return loaded.wait(waitMs);
}
