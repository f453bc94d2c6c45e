/*
 * Builds a client that reports to two local HTTP fakes and reads back what reached the main one.
 * The machine roots are set first, then the fakes start, and only then is the context made, since
 * its configuration needs their addresses.
 */
#include "reportserverfixture.h"

#include "platform/os/kernelfs.h"
#include "report/reportmanager.h"

#include <QJsonDocument>
#include <QTest>

ReportServerFixture::ReportServerFixture(const QJsonObject &extraConfig)
{
    platform::os::setSysfsRoot(QStringLiteral(LUMORA_TEST_FIXTURES "/sysfs-laptop"));
    platform::os::setProcRoot(QStringLiteral(LUMORA_TEST_FIXTURES "/proc-machine"));
    // On failure the context stays null and isReady() is false; app() must not be called then.
    if (!m_main.start() || !m_backup.start()) {
        return;
    }
    // The addresses go in last, so they replace extra members of the same name.
    QJsonObject config = extraConfig;
    config.insert(QStringLiteral("reportServerUrl"), QString(m_main.baseUrl() + QStringLiteral("/r")));
    config.insert(QStringLiteral("reportServerUrlbackup"), QString(m_backup.baseUrl() + QStringLiteral("/b")));
    m_context = std::make_unique<ClientContextScope>(QJsonDocument(config).toJson());
}

ReportServerFixture::~ReportServerFixture()
{
    // Ended by hand, as the member would otherwise outlive the change of roots below.
    m_context.reset();
    platform::os::setSysfsRoot(QString());
    platform::os::setProcRoot(QString());
}

bool ReportServerFixture::settle()
{
    // The outcome of a request comes back through the event loop.
    return QTest::qWaitFor([] { return ReportManager::instance()->pendingCount() == 0; }, 20000);
}

QList<HttpFakeRequest> ReportServerFixture::takeRequests()
{
    settle();
    const QList<HttpFakeRequest> all = m_main.requests();
    // With 3 requests taken and 5 held, this gives the last two.
    const QList<HttpFakeRequest> fresh = all.mid(m_taken);
    m_taken = all.size();
    return fresh;
}

QList<HttpFakeRequest> ReportServerFixture::requestsWithOpt(const QString &opt) const
{
    // Neither waits nor moves the mark of takeRequests().
    QList<HttpFakeRequest> matching;
    for (const HttpFakeRequest &request : m_main.requests()) {
        if (queryValue(request, QStringLiteral("opt")) == opt) {
            matching.append(request);
        }
    }
    return matching;
}

QString queryValue(const HttpFakeRequest &request, const QString &key)
{
    return request.query.queryItemValue(key, QUrl::FullyDecoded);
}
