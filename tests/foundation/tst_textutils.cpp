/*
 * Checks the text helpers of the utility namespace by comparing their results with literal
 * expected strings: encoders and decoders, escapers, the API command template and the readers of
 * addresses and error replies. Where one check covers many inputs, a slot ending in _data fills a
 * table and Qt Test runs the slot of the same name once for each row. The class has no fields, so
 * no slot depends on another. Only localizeUrl sets up a client context, because the language it
 * follows comes from that context's configuration.
 */
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "model/localizeurl.h"
#include "foundation/textutils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

class TestTextUtils : public QObject
{
    Q_OBJECT

private slots:
    void base64()
    {
        // A null string must stay null, and an empty one must come back empty but not null.
        // QCOMPARE treats the two as equal, so isNull() is asked directly.
        QVERIFY(utility::toBase64(QString()).isNull());
        const QString empty = QStringLiteral("");
        QVERIFY(!utility::toBase64(empty).isNull());
        QVERIFY(utility::toBase64(empty).isEmpty());
        // The two bytes 0x65 0x6E split into the six-bit groups 25, 22 and 56, which are Z, W and
        // 4; one = fills the group of four.
        QCOMPARE(utility::toBase64(QStringLiteral("en")), QStringLiteral("ZW4="));
        const QString text = QString::fromUtf8("中文 & more");
        QCOMPARE(utility::fromBase64(utility::toBase64(text)), text);
        QCOMPARE(utility::fromBase64(QStringLiteral("ZW4=\n!")), QStringLiteral("en")); // stray characters skipped
        QCOMPARE(utility::fromBase64(QString()), QString());
    }

    void percentEncoding()
    {
        QCOMPARE(utility::percentEncode(QStringLiteral("aZ09-._~")), QStringLiteral("aZ09-._~"));
        // A space becomes %20 and a plus sign %2B, so neither can be mistaken for the other after
        // decoding.
        QCOMPARE(utility::percentEncode(QStringLiteral("/:&= +#")), QStringLiteral("%2F%3A%26%3D%20%2B%23"));
        // One character gives three escapes, one for each of its UTF-8 bytes, with upper-case hex
        // digits.
        QCOMPARE(utility::percentEncode(QString::fromUtf8("中")), QStringLiteral("%E4%B8%AD"));
        // The plus sign stays a plus: decoding does not follow the form convention that reads it
        // as a space.
        QCOMPARE(utility::percentDecode(QStringLiteral("a+b%20c%E4%B8%AD")), QString::fromUtf8("a+b c中"));
        // The lone % at the end would look like the start of an escape. It survives the round trip
        // only if encoding turns it into an escape itself.
        const QString hostile = QString::fromUtf8("x=1&y=2#frag 中%");
        QCOMPARE(utility::percentDecode(utility::percentEncode(hostile)), hostile);
    }

    void escapeJson()
    {
        // The slash is escaped as well, which JSON allows but does not require.
        QCOMPARE(utility::escapeJson(QStringLiteral("a\"b\\c/d")), QStringLiteral("a\\\"b\\\\c\\/d"));
        QCOMPARE(utility::escapeJson(QStringLiteral("\b\t\n\f\r")), QStringLiteral("\\b\\t\\n\\f\\r"));
        // U+2028 is legal inside a JSON string and stays raw here, while escapeJsString must
        // escape it.
        const QString chinese = QString::fromUtf8("中") + QChar(0x2028);
        QCOMPARE(utility::escapeJson(chinese), chinese);
        // Other control characters would make the document invalid.
        const QString controls = QString(QChar(1)) + QChar(0x1f) + QChar(0x0b) + QChar(0x20);
        // 0x0b has no short escape in JSON, so it takes the four-digit form; 0x20 is the first
        // character past the control range and stays a space.
        QCOMPARE(utility::escapeJson(controls), QStringLiteral("\\u0001\\u001f\\u000b "));
        QString allControls;
        for (ushort c = 0; c < 0x20; ++c) {
            allControls += QChar(c);
        }
        // All 32 control characters, NUL included, pass through a real parser, which shows that
        // the escapes are valid JSON and also decode to the same characters.
        const QString document = QStringLiteral("{\"v\":\"") + utility::escapeJson(allControls) + QStringLiteral("\"}");
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(document.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed.object().value(QStringLiteral("v")).toString(), allControls);
    }

    void escapeJsString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // Both kinds of quote are escaped, so the result fits a literal delimited by either.
        QTest::newRow("quotes and backslash")
            << QStringLiteral("it's \"x\"\\") << QStringLiteral("it\\'s \\\"x\\\"\\\\");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
        QTest::newRow("line and paragraph separators")
            << (QStringLiteral("a") + QChar(0x2028) + QChar(0x2029)) << QStringLiteral("a\\u2028\\u2029");
        // A raw tab is allowed in a script literal, so it stays, unlike in escapeJson.
        QTest::newRow("plain") << QString::fromUtf8("中 tab\t") << QString::fromUtf8("中 tab\t");
    }

    void escapeJsString()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        const QString out = utility::escapeJsString(text);
        QCOMPARE(out, escaped);
        // Nothing that ends a script line may remain raw inside the literal.
        for (const QChar c : out) {
            QVERIFY(c != QLatin1Char('\n') && c != QLatin1Char('\r') && c.unicode() != 0x2028 && c.unicode() != 0x2029);
        }
    }

    void escapeForScripts()
    {
        // The backslash, newline and tab become seven characters: two backslashes and five spaces.
        // The string is changed in place.
        QString script = QStringLiteral("\\\n\t");
        utility::escapeForScript(script);
        QCOMPARE(script, QStringLiteral("\\\\     "));
        QString html = QStringLiteral("<a href=\"x\">&</a>");
        utility::escapeHtml(html);
        // Each & is escaped once: the ones that belong to &lt; and &gt; must not turn into
        // &amp;lt; or &amp;gt;. Double quotes stay as they are.
        QCOMPARE(html, QStringLiteral("&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;"));
    }

    void makeApiCommandDoesNotReplaceTwice()
    {
        // The %2 inside the command must survive. Filling a template of %1, %2 and %3 with one
        // arg() call after another would put the version into it, giving {"n":"1"}, and leave the
        // version's own place unfilled.
        QCOMPARE(utility::makeApiCommand(QStringLiteral("dice"), QStringLiteral("{\"n\":\"%2\"}"), QStringLiteral("1")),
                 QStringLiteral("{\"api\":\"dice\", \"command\": {\"n\":\"%2\"}, \"version\": \"1\"}"));
    }

    void repeatedUrlParams_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("repeated");
        QTest::newRow("no equals sign") << QStringLiteral("http://host/path") << false;
        QTest::newRow("distinct") << QStringLiteral("aa=1&bb=2&cc=3") << false;
        // A repeated name of a single character is not reported, while the same pattern with two
        // characters is.
        QTest::newRow("one-character repeat") << QStringLiteral("a=1&a=2") << false;
        QTest::newRow("two-character repeat") << QStringLiteral("ab=1&cd=2&ab=3") << true;
        // The address stands directly before the first ab, and the later ab does not count as its
        // repeat; in the next row both guid names follow an & and do count.
        QTest::newRow("first name counts") << QStringLiteral("http://h/r?ab=1&ab=2") << false;
        QTest::newRow("url repeats later") << QStringLiteral("http://h/r?x=1&guid=2&guid=3") << true;
    }

    void repeatedUrlParams()
    {
        QFETCH(QString, text);
        QFETCH(bool, repeated);
        if (repeated) {
            // This must come before the call. It also makes the message a requirement, since Qt
            // Test fails a test whose expected message never arrives.
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^error:repeat url param:")));
        }
        QCOMPARE(utility::hasRepeatedUrlParam(text), repeated);
    }

    void parseErrorReply()
    {
        int code = -1;
        QString message;
        QString command;
        utility::parseErrorReply(QStringLiteral("{\"errorcode\":5,\"errormsg\":\"bad\",\"errorcmd\":\"join\"}"), code,
                                 message, command);
        QCOMPARE(code, 5);
        QCOMPARE(message, QStringLiteral("bad"));
        QCOMPARE(command, QStringLiteral("join"));
    }

    void localizeUrl_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The language value is "ch" but the path segment is "zh", and every /en/ in the address
        // is switched, not just the first.
        QTest::newRow("ch switches en") << "ch" << "https://h/en/help/en/x" << "https://h/zh/help/zh/x";
        QTest::newRow("en switches zh") << "en" << "https://h/zh/help" << "https://h/en/help";
        // An address that already holds the wanted segment is left alone, even with an /en/
        // further on.
        QTest::newRow("already there") << "ch" << "https://h/zh/a/en/b" << "https://h/zh/a/en/b";
        QTest::newRow("neither") << "en" << "https://h/help" << "https://h/help";
    }

    void localizeUrl()
    {
        QFETCH(QString, language);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The scope comes first because the next steps use ClientContext::instance(), and it lasts
        // until the slot ends.
        ClientContextScope scope;
        QVERIFY(scope.isReady());
        ClientContext::instance()->setConfigParam(QStringLiteral("language"), language);
        utility::localizeUrl(&url);
        QCOMPARE(url, expected);
        // A null pointer must be accepted; returning from the call is the whole check.
        utility::localizeUrl(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTextUtils)
#include "tst_textutils.moc"
