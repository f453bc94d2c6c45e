/*
 * Starts two local HTTP fakes, points a client context at them through its JSON configuration, and
 * gives tests helpers to change the user, the class and the clock. The constructor works in stages
 * and sets the ready flag last, so a test checks isReady() before it uses the rest. User and class
 * go into the process-wide context through one wrapper that switches the start mode for that call
 * and puts it back.
 */
#include "businessfixture.h"

#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "business/businessservice.h"
#include "foundation/md5.h"

namespace {
const QString BusinessKey = QStringLiteral("businessServerUrl");
const QString StartMode = QStringLiteral("startMode");

// Runs the work in the offline test mode, then restores the start mode.
template<typename Work> void offline(Work work)
{
    ClientContext *context = ClientContext::instance();
    const QString startMode = context->configParam(StartMode);
    context->setConfigParam(StartMode, QStringLiteral("testisolated"));
    work(context);
    context->setConfigParam(StartMode, startMode);
}
} // namespace

BusinessFixture::BusinessFixture(const QString &extraConfig)
{
    // The configuration needs the addresses of both fakes, so they start first. Returning here
    // leaves m_context null, and app() must then not be called.
    if (!main.start() || !backup.start()) {
        return;
    }
    // %4 stands right before the closing brace, so extraConfig brings its own leading comma;
    // empty, it leaves a valid object.
    const QString ini = QStringLiteral("{\"businessServerUrl\":\"%1\",\"businessServerUrlbackup\":\"%2\","
                                       "\"evniornment\":\"test\",\"businessSignKey\":\"%3\"%4}")
                            .arg(main.baseUrl(), backup.baseUrl(), signKey(), extraConfig);
    m_context = std::make_unique<ClientContextScope>(ini.toUtf8());
    if (!m_context->isReady()) {
        return;
    }
    if (!m_context->app().writeFile(QStringLiteral("user_config.ini"),
                                    QStringLiteral("{\"businessServerUrl\":\"%1\"}").arg(main.baseUrl()).toUtf8()) ||
        !m_context->app().writeFile(QStringLiteral("class_config.ini"), "{\"classConfigFrom\":\"fixture\"}")) {
        return;
    }
    ClientContext::instance()->setVersion(version());
    HostUrlCenter::instance()->changeLineManually(BusinessKey, false);
    m_ready = true;
}

BusinessFixture::~BusinessFixture()
{
    // Held requests end first, so that no reply outlives its server.
    main.stop();
    backup.stop();
    m_context.reset();
}

BusinessService *BusinessFixture::service() const
{
    return ClientContext::instance()->businessService();
}

QString BusinessFixture::expectedSign(const QString &query)
{
    // Nothing is sorted here: the caller passes the query in the exact order that was signed.
    return utility::md5Hex(utility::md5Hex(query) + signKey());
}

bool BusinessFixture::usesBackupLine() const
{
    return HostUrlCenter::instance()->isUsingBackup(BusinessKey);
}

void BusinessFixture::jumpClockOnRequest(qint64 ms, const QString &path)
{
    for (HttpFake *fake : {&main, &backup}) {
        QObject::connect(fake, &HttpFake::requestReceived, fake, [this, fake, ms, path](int index) {
            if (path.isEmpty() || fake->request(index).path == path) {
                clock.advance(ms);
            }
        });
    }
}

void BusinessFixture::setUserAndClass(const QString &extraClassJson)
{
    setUser(QStringLiteral("{\"type\":\"student\",\"id\":\"u1\",\"name\":\"Ann\",\"token\":\"tk\"}"));
    offline([&](ClientContext *context) {
        // The & shows whether a sender escapes the room id: in a path it must arrive as r%261.
        context->setCurrentClass(QStringLiteral("{\"id\":\"L9\",\"roomid\":\"r&1\",\"teacher_id\":\"100\","
                                                "\"teacher_name\":\"Tom\",\"status\":1%1}")
                                     .arg(extraClassJson));
    });
}

void BusinessFixture::setUser(const QString &userJson)
{
    offline([&](ClientContext *context) { context->setCurrentUser(userJson); });
}
