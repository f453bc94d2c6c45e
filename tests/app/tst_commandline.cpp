/*
 * Feeds class links to parseClassLink() and checks what arrives in the client context: application
 * id, user, class and user signature. Each row gets its own ClientContextScope from init(),
 * dropped again in cleanup(), so nothing set by one link can pass for the result of the next. The
 * same rows also check that no log line, once masked, shows the user's token. The masking of a
 * whole link is tested separately as a plain mapping from text to text.
 */
#include "clientcontextscope.h"
#include "logcapture.h"

#include "app/appentry.h"
#include "model/classentry.h"
#include "app/classlink.h"
#include "model/clientcontext.h"
#include "app/commandline.h"
#include "model/user.h"
#include "foundation/secretmask.h"

#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Apostrophes stand where JSON wants double quotes, so rows using these records also check that
// the parser converts them.
const char kUser[] = "{'type':'teacher','id':'7001','name':'Ann','token':'tok-secret-1'}";
const char kClass[] = "{'id':'900001','title':'Fractions','status':1,'category':'1'}";

// Base64 can contain +, / and =, which mean something else in a query, so the result is
// percent-encoded as well.
QString encoded(const char *json)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(json).toUtf8().toBase64()));
}

// What the log file gets: every record passes the log path's secret mask.
bool writtenLogHolds(const LogCapture &log, const QString &text)
{
    for (const QString &line : log.lines()) {
        if (utility::maskSecrets(line).contains(text)) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;

private slots:
    // Links are accepted under this name as well as under ovcr, whatever the case; the LUMORA row
    // depends on it.
    void initTestCase() { gAppName = QStringLiteral("Lumora"); }

    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
    }

    void cleanup() { m_context.reset(); }

    void classLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("classId");

        const QString user = QString::fromLatin1(kUser);
        const QString cls = QString::fromLatin1(kClass);
        // An empty quoted value gives an empty id, while app='5' keeps its quotes and arrives as
        // "5", converted to double quotes.
        QTest::newRow("only app ''") << "ovcr://x?app=''" << true << ""
                                     << ""
                                     << "";
        QTest::newRow("no query") << "ovcr://open" << true << ""
                                  << ""
                                  << "";
        QTest::newRow("plain json with apostrophes")
            << "ovcr://x?app='5'&user=" + user + "&class=" + cls << true << "\"5\""
            << "7001"
            << "900001";
        QTest::newRow("application scheme, other case") << "LUMORA://x?user=" + user << true << ""
                                                        << "7001"
                                                        << "";
        QTest::newRow("encoded user and class")
            << "ovcr://x?encodedata=1&user=" + encoded(kUser) + "&class=" + encoded(kClass) << true << ""
            << "7001"
            << "900001";
        QTest::newRow("web address") << "https://example.com/?user=" + user << false << ""
                                     << ""
                                     << "";
        QTest::newRow("empty user record") << "ovcr://x?user={}&class=" + cls << false << ""
                                           << ""
                                           << "";
        QTest::newRow("user not json") << "ovcr://x?user=nonsense" << false << ""
                                       << ""
                                       << "";
    }

    void classLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QFETCH(QString, appId);
        QFETCH(QString, userId);
        QFETCH(QString, classId);
        LogCapture log;

        QCOMPARE(parseClassLink(link), accepted);

        ClientContext *context = ClientContext::instance();
        QCOMPARE(context->appId(), appId);
        if (!userId.isEmpty()) {
            QVERIFY(context->currentUser());
            QCOMPARE(context->currentUser()->id(), userId);
        }
        if (!classId.isEmpty()) {
            QVERIFY(context->currentClass());
            QCOMPARE(context->currentClass()->id(), classId);
        } else if (accepted) {
            QVERIFY(!context->currentClass());
        }
        if (link.startsWith(QLatin1String("https"))) {
            QVERIFY(log.contains(QStringLiteral("--parseCommandLineFromWeb ovcr fail")));
            QVERIFY(log.contains(QStringLiteral("--parseCommandLineFromWeb scheme:https")));
            QVERIFY(log.contains(QStringLiteral("--parseCommandLineFromWeb appname:Lumora")));
        }
        if (link.contains(QLatin1String("user={}"))) {
            QVERIFY(log.contains(QStringLiteral("ParseCommandLineFromWeb: user info parse error")));
            // The class item is not read after a refused user.
            QVERIFY(!context->currentClass());
        }
        // The token never reaches a log line, plain or encoded.
        QVERIFY(!writtenLogHolds(log, QStringLiteral("tok-secret-1")));
        QVERIFY(!writtenLogHolds(log, encoded(kUser)));
    }

    void userSignatureIsKeptInLocalData()
    {
        // The value is kept with its quotes, and under the same text in both places.
        QVERIFY(parseClassLink(QStringLiteral("ovcr://x?usign='s1'")));
        QCOMPARE(ClientContext::instance()->usign(), QStringLiteral("\"s1\""));
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("usign")), QStringLiteral("\"s1\""));
    }

    // A signature is masked whole, but in a user record only the token goes and the id stays
    // readable. Encoded data is shown decoded, so the mask can find the token inside it. Text that
    // is not a link is masked too.
    void maskedLogTextOfALink_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "ovcr://x?usign=abc&user={'id':'1','token':'t1'}"
                               << "ovcr://x?usign=***&user={'id':'1','token':'***'}";
        QTest::newRow("encoded") << "ovcr://x?encodedata=1&user=" + encoded("{'token':'t2'}")
                                 << "ovcr://x?encodedata=1&user={'token':'***'}";
        QTest::newRow("not a link") << "--user={\"token\":\"t3\"}"
                                    << "--user={\"token\":\"***\"}";
    }

    void maskedLogTextOfALink()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // Both sides are brought to one kind of quote, because the kind is not what this test
        // fixes.
        QCOMPARE(classlink::maskedForLog(argument).replace(QLatin1Char('"'), QLatin1Char('\'')),
                 QString(expected).replace(QLatin1Char('"'), QLatin1Char('\'')));
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
