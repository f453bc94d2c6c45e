#pragma once

#include "httpfake.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariantList>

// One call the test chat page received on ENTRY, CHAT or CHATDIS.
struct ChatPageCall
{
    QString name;      // "CHAT.sendChatMsg"
    QVariantList args; // as the page's script saw them
};

// Serves the test chat page (pages/chat.html) under "/im/chat.html" and
// records what the page reports back under "/record". The page's own reply
// can be scripted per request: a status, or no answer at all. Set as the
// application's proxy for the made-up chat hosts it serves them too; the
// request's path then holds the absolute address.
class ChatPageServer
{
public:
    enum class PageReply { Ok, BadGateway, Never };
    using PageRule = std::function<PageReply(const HttpFakeRequest &)>;

    bool start()
    {
        QFile file(QStringLiteral(LUMORA_TEST_FIXTURES "/chat.html"));
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        m_page = file.readAll();
        m_fake.setHandler([this](const HttpFakeRequest &request) { return reply(request); });
        return m_fake.start();
    }

    HttpFake &fake() { return m_fake; }
    QString pageUrl(const QString &query = QString()) const
    {
        return m_fake.baseUrl() + QStringLiteral("/im/chat.html") +
               (query.isEmpty() ? QString() : QLatin1Char('?') + query);
    }
    // Decides how the page itself is answered; by default it is served.
    void setPageRule(PageRule rule)
    {
        QMutexLocker locker(&m_mutex);
        m_rule = std::move(rule);
    }

    QList<ChatPageCall> calls() const
    {
        QList<ChatPageCall> result;
        for (const HttpFakeRequest &request : m_fake.requests()) {
            if (!request.path.endsWith(QLatin1String("/record"))) {
                continue;
            }
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            result.append({call.value(QStringLiteral("call")).toString(),
                           call.value(QStringLiteral("args")).toArray().toVariantList()});
        }
        return result;
    }
    // The argument lists of every call of that name, in order.
    QList<QVariantList> callsOf(const QString &name) const
    {
        QList<QVariantList> result;
        for (const ChatPageCall &call : calls()) {
            if (call.name == name) {
                result.append(call.args);
            }
        }
        return result;
    }
    bool waitForCalls(const QString &name, int count = 1, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return callsOf(name).size() >= count; }, timeoutMs);
    }
    // Requests for the page itself whose address holds the text.
    int pageRequests(const QString &addressPart = QString()) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_fake.requests()) {
            if (request.path.contains(QLatin1String("/im/chat.html")) &&
                (addressPart.isEmpty() || request.target.contains(addressPart))) {
                ++count;
            }
        }
        return count;
    }

private:
    HttpFakeReply reply(const HttpFakeRequest &request)
    {
        if (request.path.endsWith(QLatin1String("/record"))) {
            return HttpFakeReply::json("{}");
        }
        if (!request.path.contains(QLatin1String("/im/chat.html"))) {
            return HttpFakeReply::json("{}", 404);
        }
        PageRule rule;
        {
            QMutexLocker locker(&m_mutex);
            rule = m_rule;
        }
        const PageReply kind = rule ? rule(request) : PageReply::Ok;
        if (kind == PageReply::Never) {
            return HttpFakeReply::never();
        }
        HttpFakeReply page;
        page.status = kind == PageReply::BadGateway ? 502 : 200;
        page.body = m_page;
        page.contentType = "text/html; charset=utf-8";
        return page;
    }

    HttpFake m_fake;
    QByteArray m_page;
    mutable QMutex m_mutex;
    PageRule m_rule;
};

// Sends the made-up chat hosts (".lumora.test") to a local server standing
// as their proxy; everything else goes out directly.
class ChatHostProxy : public QNetworkProxyFactory
{
public:
    explicit ChatHostProxy(quint16 port)
        : m_proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)
    {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.peerHostName().endsWith(QLatin1String(".lumora.test"), Qt::CaseInsensitive)) {
            return {m_proxy};
        }
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    QNetworkProxy m_proxy;
};
