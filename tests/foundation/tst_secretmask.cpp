/*
 * Runs utility::maskSecrets over a table of log lines, each paired with the exact text expected
 * back. The rows cover JSON members, query items, key and value pairs, command-line arguments,
 * labels and bearer tokens. Comparing whole strings proves both that the secret became *** and
 * that keys, spacing, quotes and neighbouring values stayed as they were.
 */
#include "foundation/secretmask.h"

#include <QTest>

namespace {

// JSON is easier to read with single quotes in the test table.
QString q(const char *text)
{
    // Swaps every single quote, including one after a backslash, so \\' in the source reaches the
    // masker as an escaped double quote.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

} // namespace

class TestSecretMask : public QObject
{
    Q_OBJECT

private slots:
    void masksOnlyTheValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("json member") << q("Api::login: {'token':'abc.def','user':'u1'}")
                                     << q("Api::login: {'token':'***','user':'u1'}");
        // Keys match in any case and with spaces around the colon. The escaped quote inside the
        // third_token value must not end it, or the trailing 2 would leak.
        QTest::newRow("json members, spaced, any case")
            << q("{'Access_Token' : 'a1', 'third_token': 't\\'2', 'password':'p', 'usign':'u', 'sign':'s'}")
            << q("{'Access_Token' : '***', 'third_token': '***', 'password':'***', 'usign':'***', 'sign':'***'}");
        // The closing brace is absent, so masking cannot depend on the text being valid JSON;
        // vendorKey is not a secret and stays.
        QTest::newRow("media service keys")
            << q("parse json erro:{'vendorKey':'app1','dynamicKey':'dyn%1key','recordingKey':'r2','appSignature':'z'")
            << q("parse json erro:{'vendorKey':'app1','dynamicKey':'***','recordingKey':'***','appSignature':'***'");
        // A bare number has no quotes to keep, so the masked text is no longer valid JSON and
        // suits logs only.
        QTest::newRow("json number") << q("{'sign': 123456, 'id': 7}") << q("{'sign': ***, 'id': 7}");
        // The inner quotes carry backslashes, and these must survive so that the outer string
        // still closes in the right place.
        QTest::newRow("json inside a json string")
            << q("{'body':'{\\'token\\':\\'abc\\',\\'x\\':1}'}") << q("{'body':'{\\'token\\':\\'***\\',\\'x\\':1}'}");
        QTest::newRow("empty json value") << q("{'password':''}") << q("{'password':''}");
        QTest::newRow("query items") << "GET /user/iniinfo?token=a%2Fb&trace_id=win_1&sign=0"
                                     << "GET /user/iniinfo?token=***&trace_id=win_1&sign=***";
        QTest::newRow("log pairs") << "X::y: appId=3, token=abc, url=/p"
                                   << "X::y: appId=3, token=***, url=/p";
        // signID starts with a secret key's name but is a different key, so its value stays.
        QTest::newRow("spaced pair") << "X::y: signID=k, token = abc"
                                     << "X::y: signID=k, token = ***";
        QTest::newRow("arguments") << "Ripcord --url=http://h --token=abc --password=p@ss --mode=1"
                                   << "Ripcord --url=http://h --token=*** --password=*** --mode=1";
        QTest::newRow("labelled") << "token: abc"
                                  << "token: ***";
        QTest::newRow("labelled in a line") << "User: id: u1, password:p1 name: Ann"
                                            << "User: id: u1, password:*** name: Ann";
        QTest::newRow("bearer") << "Authorization: Bearer eyJ.abc-_x"
                                << "Authorization: Bearer ***";
        QTest::newRow("empty bearer") << "Authorization: Bearer "
                                      << "Authorization: Bearer ";
        // The scheme word Bearer stays and the token after it is masked; stopping at the first
        // space would hide Bearer and leave demo-token readable.
        QTest::newRow("labelled bearer token") << "JsLog:i:control sendAuthenMsg with token:Bearer demo-token"
                                               << "JsLog:i:control sendAuthenMsg with token:Bearer ***";
        QTest::newRow("bearer token pair") << "X::y: token=Bearer abc, id=1"
                                           << "X::y: token=Bearer ***, id=1";
        // Keys that merely contain sign or token, such as design or trace_token_id, are left
        // alone.
        QTest::newRow("longer words stay") << "design=1&trace_token_id=2&signal=3 tokens=4"
                                           << "design=1&trace_token_id=2&signal=3 tokens=4";
        QTest::newRow("no secret") << "main: initialize failed"
                                   << "main: initialize failed";
        QTest::newRow("several in one line") << "a token=x b password=y c"
                                             << "a token=*** b password=*** c";
    }

    void masksOnlyTheValue()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(utility::maskSecrets(text), expected);
    }
};

QTEST_MAIN(TestSecretMask)
#include "tst_secretmask.moc"
