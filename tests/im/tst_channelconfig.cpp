// What the channel pages are told (who, where, which room), the addresses
// they are loaded from, and the two small state holders beside the channel:
// the merged connection state and the online member list.
#include "hostiletexts.h"
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "logcapture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/uilanguage.h"
#include "model/notificationcenter.h"
#include "im/channelconfig.h"
#include "im/channelpagefiles.h"
#include "im/connectstatehandler.h"
#include "im/onlinelistcommunicator.h"
#include "widgets/toasttipmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebView>

#include <limits>

namespace {

// Text that isn't a JSON object, such as "NULL" or an empty string, gives an empty object here
// rather than an error. Lookups on it then return defaults (0, an empty string), so a check that
// expects 0 or empty also passes when the key is absent.
QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each one and around each data row. The tests share process-wide singletons, so each relies on
// init() for a fresh context rather than on what an earlier test left behind.
class TestChannelConfig : public QObject
{
    Q_OBJECT

private:
    // Started by the first init() and kept for the whole run. It is declared before m_context, so
    // it is destroyed after it and the server outlives the context that was given its address.
    HttpFake m_business;
    std::unique_ptr<ClientContextScope> m_context;

    // Puts a student "u1" and a class "c1" into the shared context. The fixed values return in the
    // expectations: token "tok", command "cmd", and the room id built from "c1". Call it after
    // init() has made the context.
    void setUserAndClass(const QString &name, const QString &avatar, int institution, int lessonType, int status)
    {
        ClientContext *context = ClientContext::instance();
        context->clearCurrentClass();
        context->setCurrentUser(
            compactJson({{"id", "u1"}, {"type", "student"}, {"name", name}, {"token", "tok"}, {"avatar", avatar}}));
        // A failure here returns from this helper only: the class is then not set, but the calling
        // test carries on.
        QVERIFY(context->currentUser());
        context->setCurrentClass(compactJson({{"id", "c1"},
                                       {"category", "smallClass"},
                                       {"status", status},
                                       {"institutionId", institution},
                                       {"lessonType", lessonType},
                                       {"command", "cmd"}}));
    }

private slots:
    void init()
    {
        // The port test comes first, so a server that is already listening isn't started again for
        // later tests and rows.
        QVERIFY(m_business.port() > 0 || m_business.start());
        // The answers must be in place before the context below is created, because that context
        // is pointed at this server's address.
        serveChannelConfig(
            m_business, QString(),
            {{"imserverUrl", "http://im.example.com:8080"}, {"imPageUrl", "https://page.example.com/im/control.html"}});
        m_context = std::make_unique<ClientContextScope>(
            QJsonDocument(QJsonObject{{"businessServerUrl", m_business.baseUrl()}}).toJson());
        QVERIFY(m_context->isReady());
        ClientContext::instance()->setVersion(QStringLiteral("1.6.4.0"));
    }

    void cleanup()
    {
        // The class is cleared while the context scope still exists; only then is the scope
        // destroyed.
        ClientContext::instance()->clearCurrentClass();
        m_context.reset();
    }

    // The credentialKey column names the JSON key that must carry the credential, "token" or
    // "code". The rows vary institution and lessonType together with the texts, because those two
    // numbers decide which credential is sent and in what form.
    void configText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<int>("institution");
        QTest::addColumn<int>("lessonType");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("avatarOut");
        QTest::addColumn<QString>("credentialKey");
        QTest::addColumn<QString>("credential");
        QTest::addColumn<bool>("base64");

        // Institution 0 puts "Bearer " before the token, while the rows with institution 25 expect
        // the bare "tok". In the avatar even ':' and '/' are escaped, as %3A and %2F.
        QTest::newRow("plain: percent-encoded, bearer") << "Zoe Li"
                                                        << "http://a/x.png" << 0 << 0 << "Zoe%20Li"
                                                        << "http%3A%2F%2Fa%2Fx.png"
                                                        << "token"
                                                        << "Bearer tok" << false;
        // Only the name holds an apostrophe, yet the avatar is expected in base64 too: the config
        // has a single encodetype for both fields. The next row shows the same the other way
        // round, with the avatar as the cause.
        QTest::newRow("apostrophe: base64 both")
            << "O'Neil"
            << "http://a/x.png" << 25 << 0 << QString::fromLatin1(QByteArray("O'Neil").toBase64())
            << QString::fromLatin1(QByteArray("http://a/x.png").toBase64()) << "token"
            << "tok" << true;
        QTest::newRow("parenthesis in avatar: base64 both")
            << "Zoe"
            << "http://a/(1).png" << 25 << 0 << QString::fromLatin1(QByteArray("Zoe").toBase64())
            << QString::fromLatin1(QByteArray("http://a/(1).png").toBase64()) << "token"
            << "tok" << true;
        // One line feed becomes five spaces before percent-encoding, hence five times %20 between
        // "Zoe" and "Li".
        QTest::newRow("line feed: five spaces") << "Zoe\nLi"
                                                << "" << 25 << 0 << "Zoe%20%20%20%20%20Li"
                                                << ""
                                                << "token"
                                                << "tok" << false;
        // Lesson type 4 replaces the token with the class's command, sent under "code" without a
        // "Bearer " prefix although the institution is 0.
        QTest::newRow("lite-weight class: command") << "Zoe"
                                                    << "" << 0 << 4 << "Zoe"
                                                    << ""
                                                    << "code"
                                                    << "cmd" << false;
    }

    void configText()
    {
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        QFETCH(int, institution);
        QFETCH(int, lessonType);
        QFETCH(QString, username);
        QFETCH(QString, avatarOut);
        QFETCH(QString, credentialKey);
        QFETCH(QString, credential);
        QFETCH(bool, base64);
        setUserAndClass(name, avatar, institution, lessonType, 0);

        // With an empty second argument the address comes from the imserverUrl that init() serves,
        // and a closing slash is added to it.
        const QJsonObject config = parse(ChannelConfig().getConfigStr(QStringLiteral("1"), QString()));
        const QJsonObject user = config.value("user").toObject();
        QCOMPARE(user.value("userid").toString(), QStringLiteral("u1"));
        QCOMPARE(user.value("username").toString(), username);
        QCOMPARE(user.value("avatar").toString(), avatarOut);
        QCOMPARE(user.value(credentialKey).toString(), credential);
        // The two credentials exclude each other: whichever key the row expects, the other must be
        // absent altogether, not just empty.
        QVERIFY(!user.contains(credentialKey == QLatin1String("code") ? "token" : "code"));
        QCOMPARE(user.value("role").toString(), QStringLiteral("student"));
        QCOMPARE(config.value("address").toString(), QStringLiteral("http://im.example.com:8080/"));
        QCOMPARE(config.value("channeltype").toString(), QStringLiteral("1"));
        QCOMPARE(config.value("clientType").toString(), QStringLiteral("win"));
        QCOMPARE(config.value("clientVersion").toString(), QStringLiteral("1.6.4.0"));
        // No language set: the desktop's locale decides (0 Chinese, 1 English).
        QCOMPARE(config.value("language").toInt(), uiLanguageOfLocale(QLocale::system()) == QLatin1String("ch") ? 0 : 1);
        QCOMPARE(config.value("logmode").toInt(), 0);
        QCOMPARE(config.value("encodetype").toString(), base64 ? QStringLiteral("base64") : QString());
    }

    // The stages depend on their order. First there is no user or class, which gives the literal
    // text "NULL" for the config and an empty room text; then both are set; last the server
    // address is taken away.
    void configWithoutUserOrServer()
    {
        QCOMPARE(ChannelConfig().getConfigStr(QStringLiteral("1"), QString()), QStringLiteral("NULL"));
        QCOMPARE(ChannelConfig().getRoomInfoStr(), QString());
        setUserAndClass(QStringLiteral("Zoe"), QString(), 0, 0, 0);
        ClientContext::instance()->setConfigParam(QStringLiteral("imtestmode"), QStringLiteral("2"));
        ClientContext::instance()->setLanguage(QStringLiteral("en"));
        // A non-empty second argument wins over the configured server address, which is still set
        // at this point.
        const QJsonObject config =
            parse(ChannelConfig().getConfigStr(QStringLiteral("2"), QStringLiteral("http://x/")));
        QCOMPARE(config.value("address").toString(), QStringLiteral("http://x/"));
        QCOMPARE(config.value("logmode").toInt(), 2);
        QCOMPARE(config.value("language").toInt(), 1);
        // With a user but no server address from either source the result is an empty string, not
        // the "NULL" of the case without a user.
        ClientContext::instance()->setConfigParam(QStringLiteral("imserverUrl"), QString());
        QCOMPARE(ChannelConfig().getConfigStr(QStringLiteral("1"), QString()), QString());
    }

    void roomText_data()
    {
        // An institution's class carries its status as it is: 1 waiting, 2 ongoing, 3 finished.
        QTest::addColumn<int>("serverStatus");
        // Waiting and ongoing share play mode 1; only the finished class gets 2.
        QTest::addColumn<int>("playmode");
        QTest::newRow("waiting") << 1 << 1;
        QTest::newRow("ongoing") << 2 << 1;
        QTest::newRow("finished") << 3 << 2;
    }

    // The room id joins class id and institution id with an underscore, so "c1" and 25 give
    // "c1_25".
    void roomText()
    {
        QFETCH(int, serverStatus);
        QFETCH(int, playmode);
        setUserAndClass(QStringLiteral("Zoe"), QString(), 25, 0, serverStatus);
        const QJsonObject room = parse(ChannelConfig().getRoomInfoStr());
        QCOMPARE(room.value("roomid").toString(), QStringLiteral("c1_25"));
        QCOMPARE(room.value("classmode").toInt(), 4);
        QCOMPARE(room.value("playmode").toInt(), playmode);
        QCOMPARE(room.value("institutionid").toString(), QStringLiteral("25"));
    }

    // The https form drops the port for a host name but keeps it for an IP address. A closing
    // slash is added where it is missing and not doubled where it is present; an empty server
    // stays empty in both forms.
    void addresses_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("https");
        QTest::newRow("com host with port") << "http://im.example.com:8080"
                                            << "http://im.example.com:8080/"
                                            << "https://im.example.com/";
        QTest::newRow("ip with port kept") << "http://10.0.0.5:8080/"
                                           << "http://10.0.0.5:8080/"
                                           << "https://10.0.0.5:8080/";
        QTest::newRow("none") << ""
                              << ""
                              << "";
    }

    void addresses()
    {
        QFETCH(QString, server);
        QFETCH(QString, plain);
        QFETCH(QString, https);
        // Replaces the address served in init(), so each row tests its own server text.
        ClientContext::instance()->setConfigParam(QStringLiteral("imserverUrl"), server);
        ClientContext::instance()->setConfigParam(QStringLiteral("imPageUrl"),
                                                  QStringLiteral("https://page.example.com/im/control.html"));
        QCOMPARE(imServerUrl(), plain);
        QCOMPARE(imServerHttpsUrl(), https);
        // The page address goes the other way, from https to http, with host and path unchanged.
        QCOMPARE(imPageHttpUrl(), QStringLiteral("http://page.example.com/im/control.html"));
        QVERIFY(localControlPageUrl().endsWith(QStringLiteral("/assets/control.html")));
    }

    // Follows one handler through its life: calls before start(), two links dropping and
    // returning, a finished class, and calls after reset(). The spy's count is cumulative, so each
    // expected size includes the signals of the earlier steps.
    void connectionStateMerges()
    {
        QWidget host;
        ToastTipManager::instance()->setHostWidget(&host, 0, 0);
        ToastTipManager::instance()->enableToasts();
        setUserAndClass(QStringLiteral("Zoe"), QString(), 0, 0, 0);
        ConnectStateHandler *handler = ConnectStateHandler::instance();
        QSignalSpy net(NotificationCenter::instance(), &NotificationCenter::signal_net_disconnect);

        // Before start only the channel drop is logged.
        LogCapture log;
        handler->onChannelDisconnect();
        handler->onScribbleDisconnect();
        QCOMPARE(net.size(), 0);
        QVERIFY(log.contains(QStringLiteral("ConnectStateHandler::onChannelDisconnect")));

        handler->start();
        // A reconnect with no drop before it changes nothing, so no signal is sent.
        handler->onChannelReconnect();
        QCOMPARE(net.size(), 0);
        handler->onChannelDisconnect();
        handler->onScribbleDisconnect();
        handler->onChannelReconnect();
        // Three calls give only two signals, and the tip stays up because the scribble link is
        // still down although the channel is back.
        QCOMPARE(net.size(), 2);
        QVERIFY(handler->reconnectingTipId() > 0);
        // Now both links are up: the third signal carries false, meaning not disconnected, and the
        // tip id returns to 0.
        handler->onScribbleReconnect();
        QCOMPARE(net.size(), 3);
        QCOMPARE(net.constLast().constFirst().toBool(), false);
        QCOMPARE(handler->reconnectingTipId(), 0);

        // A finished class gets no tip but still hears of the drop.
        ClientContext::instance()->currentClass()->setStatus(3);
        handler->onChannelDisconnect();
        QCOMPARE(handler->reconnectingTipId(), 0);
        QCOMPARE(net.constLast().constFirst().toBool(), true);
        // After reset() the handler is back to ignoring drops as it did before start(), so the
        // count stays at 4.
        handler->reset();
        handler->onScribbleDisconnect();
        QCOMPARE(net.size(), 4);
        ToastTipManager::instance()->reset();
    }

    void memberListAndStates()
    {
        // Declared before the list, so the view is destroyed after the object that was handed its
        // pointer.
        QWebView view;
        OnlineListCommunicator list;
        list.setView(&view);
        QSignalSpy lists(&list, &OnlineListCommunicator::signal_recvOnlineMembersList);
        QSignalSpy entered(&list, &OnlineListCommunicator::signal_StudentEnterRoom);
        QSignalSpy offline(&list, &OnlineListCommunicator::signal_StudentOffline);
        QSignalSpy self(&list, &OnlineListCommunicator::sigSelfUnspeakStateNotify);
        QSignalSpy result(&list, &OnlineListCommunicator::sigUnspeakOpResult);

        // Nothing is collected while logged out.
        list.onRecvOnlineMemberData(compactJson({{"data", QJsonArray{compactJson({{"uid", "a"}})}}, {"to", 1}}));
        QCOMPARE(lists.size(), 0);
        list.setLoginState(true);

        // "to" missing counts 50 as the end; a broken element is skipped.
        QJsonArray data{QStringLiteral("not json"), 5};
        // Adds 49 usable members to the two broken elements. The page from 0 to 50 needs 50, so it
        // is still one short and no list is sent.
        for (int i = 0; i < 49; ++i) {
            data.append(compactJson({{"uid", QString::number(i)}}));
        }
        list.onRecvOnlineMemberData(compactJson({{"from", 0}, {"data", data}}));
        QCOMPARE(lists.size(), 0);
        // Members add up across calls: this one makes 49 + 1 = 50 and completes the page. Its
        // device arrives as the text "2" and is read as a number.
        list.onRecvOnlineMemberData(
            compactJson({{"from", 0}, {"data", QJsonArray{compactJson({{"uid", "last"}, {"device", "2"}})}}}));
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.constFirst().constFirst().value<QVector<OnlineMemberItem>>().size(), 50);
        QCOMPARE(lists.constFirst().constFirst().value<QVector<OnlineMemberItem>>().constLast().device, 2);

        // An "onlinestudents" not above "from" does not shorten the page.
        list.onRecvOnlineMemberData(
            compactJson({{"from", 10}, {"to", 12}, {"onlinestudents", 5}, {"data", QJsonArray{compactJson({{"uid", "x"}})}}}));
        // The page from 10 to 12 needs two members and only one came. Had the 5 been taken as the
        // end, the size would have been negative and the page would have counted as complete.
        QCOMPARE(lists.size(), 1);
        // A hostile "from" makes no page complete (and overflows nothing).
        list.onRecvOnlineMemberData(
            compactJson({{"from", std::numeric_limits<int>::min()}, {"data", QJsonArray{compactJson({{"uid", "y"}})}}}));
        // With the default end of 50, the page size would be 50 + 2147483648, which is more than
        // an int can hold.
        QCOMPARE(lists.size(), 1);

        // Only students are announced: neither an assistant's login nor a teacher's logout may
        // raise a signal.
        list.onRecvMemberStateChange(compactJson({{"online", "login"}, {"role", "assistant"}, {"userid", "a1"}}));
        list.onRecvMemberStateChange(compactJson({{"online", "logout"}, {"role", "teacher"}, {"userid", "t1"}}));
        QCOMPARE(entered.size() + offline.size(), 0);
        list.onRecvMemberStateChange(
            compactJson({{"online", "login"}, {"role", "student"}, {"userid", "s1"}, {"canTalk", 1}}));
        QCOMPARE(entered.size(), 1);
        QVERIFY(entered.constFirst().constFirst().value<OnlineMemberItem>().canTalk);

        // The state text is matched by case, so "Enable" is ignored while "disable" is reported as
        // false.
        list.onSelfUnspeakNotify(QStringLiteral("Enable"));
        QCOMPARE(self.size(), 0);
        list.onSelfUnspeakNotify(QStringLiteral("disable"));
        QCOMPARE(self.constFirst().constFirst().toBool(), false);
        list.onUnspeakResult(QStringLiteral("s1"), QStringLiteral("enable"), 0);
        QCOMPARE(result.size(), 1);
    }
};

// Creates the application object that the QWidget and QWebView above need. The moc file is
// included afterwards because the Q_OBJECT class is defined in this source file and must be
// complete by then.
QTEST_MAIN(TestChannelConfig)
#include "tst_channelconfig.moc"
