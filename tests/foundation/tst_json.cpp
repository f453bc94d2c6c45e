/*
 * Checks JSON in both directions: typed getters that read an object's members, and two writers
 * that build object text. A JsonReader getter removes the member it reads, so a test needing
 * several views of one value builds a new reader for each. JsonWriter prints its members sorted,
 * while OrderedJsonWriter keeps the order of its chained calls. The conversion rules sit in data
 * tables whose rows pair a JSON literal with the expected results.
 */
#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void gettersTakeTheMember()
    {
        JsonReader reader(QStringLiteral("{\"n\":7,\"s\":\"x\",\"b\":true}"));
        QCOMPARE(reader.getInt(QStringLiteral("n"), -1), 7);
        // The first read took the member, so the same call now falls back to its default.
        QCOMPARE(reader.getInt(QStringLiteral("n"), -1), -1);
        // A getter of the wrong type still removes the member.
        QCOMPARE(reader.getInt(QStringLiteral("b"), -1), -1);
        QVERIFY(!reader.contains(QStringLiteral("b")));
        QVERIFY(reader.contains(QStringLiteral("s")));
        QCOMPARE(reader.toStringHash().value(QStringLiteral("s")), QStringLiteral("x"));
        QVERIFY(reader.contains(QStringLiteral("s"))); // neither contains nor the hash takes
        QCOMPARE(reader.getString(QStringLiteral("s")), QStringLiteral("x"));
        QCOMPARE(reader.getString(QStringLiteral("s")), QString());
    }

    // Each member is pasted into the object text as it stands, so a text value carries its own
    // quotes. The numeric getters have three outcomes: the value, 0 for a number or text that does
    // not convert, and the caller's default for other types. getUInt takes no default and gives 0
    // there.
    void typeRules_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("asString");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<qint64>("asInt64");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<uint>("asUInt");
        // The int default is -1, the 64-bit default -2, the double default -3.
        QTest::newRow("integral number") << "12345" << "12345" << 12345 << qint64(12345) << 12345.0 << 12345u;
        // getInt wants an exact int and gives 0 for a fraction, while the 64-bit and unsigned
        // getters cut it to 2.
        QTest::newRow("fraction") << "2.5" << "2.5" << 0 << qint64(2) << 2.5 << 2u;
        // The unsigned result is the cut value -2 wrapped to 32 bits, 4294967296 - 2 = 4294967294.
        QTest::newRow("negative fraction") << "-2.5" << "-2.5" << 0 << qint64(-2) << -2.5 << 4294967294u;
        // This is 2 to the power 32: too large for getInt, which gives 0, while getUInt keeps the
        // low 32 bits, which are all zero.
        QTest::newRow("beyond int") << "4294967296" << "4294967296" << 0 << qint64(4294967296LL) << 4294967296.0
                                    << 0u;
        QTest::newRow("digits text") << "\"42\"" << "42" << 42 << qint64(42) << 42.0 << 42u;
        // Text has to be a number from end to end; the leading 12 is not used.
        QTest::newRow("digits then letters") << "\"12ab\"" << "12ab" << 0 << qint64(0) << 0.0 << 0u;
        // Unlike the negative number above, negative text does not wrap in getUInt but gives 0.
        QTest::newRow("negative text") << "\"-3\"" << "-3" << -3 << qint64(-3) << -3.0 << 0u;
        QTest::newRow("true") << "true" << "true" << -1 << qint64(-2) << -3.0 << 0u;
        QTest::newRow("false") << "false" << "false" << -1 << qint64(-2) << -3.0 << 0u;
        QTest::newRow("null") << "null" << "" << -1 << qint64(-2) << -3.0 << 0u;
        QTest::newRow("array") << "[1,2]" << "" << -1 << qint64(-2) << -3.0 << 0u;
    }

    void typeRules()
    {
        QFETCH(QString, member);
        QFETCH(QString, asString);
        QFETCH(int, asInt);
        QFETCH(qint64, asInt64);
        QFETCH(double, asDouble);
        QFETCH(uint, asUInt);
        const QString text = QStringLiteral("{\"k\":%1}").arg(member);
        // A fresh reader for each getter, because the first one would take the member from the
        // rest.
        QCOMPARE(JsonReader(text).getString(QStringLiteral("k")), asString);
        QCOMPARE(JsonReader(text).getInt(QStringLiteral("k"), -1), asInt);
        QCOMPARE(JsonReader(text).getInt64(QStringLiteral("k"), -2), asInt64);
        QCOMPARE(JsonReader(text).getDouble(QStringLiteral("k"), -3.0), asDouble);
        QCOMPARE(JsonReader(text).getUInt(QStringLiteral("k")), asUInt);
    }

    void objectsListsAndVariants()
    {
        JsonReader reader(QStringLiteral("{\"o\":{\"a\":1},\"p\":{\"b\":2},\"l\":[1,\"x\"],\"v\":\"t\",\"d\":\"2024-03-01 09:15\"}"));
        const QString objectText = reader.getString(QStringLiteral("o"));
        QVERIFY(objectText.contains(QLatin1Char('\n'))); // Qt's indented form
        QVERIFY(objectText.contains(QLatin1String("\"a\": 1")));
        QCOMPARE(reader.getObjectText(QStringLiteral("p")).contains(QLatin1String("\"b\": 2")), true);
        // Numbers inside a list come out as double, so the 1 is compared with 1.0.
        QCOMPARE(reader.getVariantList(QStringLiteral("l")), (QVariantList{1.0, QStringLiteral("x")}));
        QCOMPARE(reader.getVariant(QStringLiteral("v")), QVariant(QStringLiteral("t")));
        // A taken member yields an invalid variant, which a caller can tell from an empty string.
        QVERIFY(!reader.getVariant(QStringLiteral("v")).isValid());
        // Text without a zone is read as local time, the default of the QDateTime built here.
        QCOMPARE(reader.getDateTime(QStringLiteral("d")), QDateTime(QDate(2024, 3, 1), QTime(9, 15)));
        QCOMPARE(reader.getUInt(QStringLiteral("missing")), 0u);
        QVERIFY(reader.getVariantList(QStringLiteral("missing")).isEmpty());
    }

    void dateTimeFromNumbers_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
        // The fraction of a second is cut off, not rounded up.
        QTest::newRow("seconds") << "1700000000.9" << QDateTime::fromSecsSinceEpoch(1700000000);
        QTest::newRow("negative seconds") << "-86400" << QDateTime::fromSecsSinceEpoch(-86400);
        // Numbers no date-time can hold read as 0, as in the integer getters.
        QTest::newRow("beyond 64 bits") << "1e30" << epoch;
        QTest::newRow("below 64 bits") << "-1e30" << epoch;
        // As seconds this still fits 64 bits, but in milliseconds it is 9.3e18, above the limit of
        // about 9.22e18.
        QTest::newRow("milliseconds overflow") << "9.3e15" << epoch;
        // A boolean is no number at all, so it gives an invalid date-time and not the epoch.
        QTest::newRow("boolean") << "true" << QDateTime();
    }

    void dateTimeFromNumbers()
    {
        QFETCH(QString, member);
        QFETCH(QDateTime, expected);
        QCOMPARE(JsonReader(QStringLiteral("{\"k\":%1}").arg(member)).getDateTime(QStringLiteral("k")), expected);
    }

    void malformedTextGivesAnEmptyReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("truncated") << QStringLiteral("{\"a\":1");
        QTest::newRow("garbage") << QStringLiteral("\x01\x02 not json");
        // Valid JSON, but the top level is not an object; the member inside the array's element
        // must not be found.
        QTest::newRow("top-level array") << QStringLiteral("[{\"a\":1}]");
    }

    void malformedTextGivesAnEmptyReader()
    {
        QFETCH(QString, text);
        JsonReader reader(text);
        QVERIFY(!reader.contains(QStringLiteral("a")));
        QCOMPARE(reader.getInt(QStringLiteral("a"), 9), 9);
        QVERIFY(reader.toStringHash().isEmpty());
    }

    void parseErrorIsLoggedOnce()
    {
        // Registered before the reader is built, because parsing in the constructor prints the
        // message. QtTest fails the test if this exact text, prefix plus the whole input, never
        // appears.
        QTest::ignoreMessage(QtDebugMsg, "parse json erro:{oops");
        JsonReader reader(QStringLiteral("{oops"));
        Q_UNUSED(reader);
    }

    void writerIsCompactAndSorted()
    {
        JsonWriter writer;
        QCOMPARE(writer.toJsonString(), QStringLiteral("{}"));
        writer.setString(QStringLiteral("zeta"), QStringLiteral("say \"hi\" a/b"));
        writer.setInt(QStringLiteral("alpha"), 3);
        // Sorting goes by character code, so the capital B comes before the small a.
        writer.setInt(QStringLiteral("Beta"), -1);
        writer.setMap(QStringLiteral("data"), QVariantMap{{QStringLiteral("cmdType"), QStringLiteral("ping")}});
        writer.setBool(QStringLiteral("flag"), true);
        // The slash in a/b stays unescaped here, and the nested map is printed as an object, not
        // as quoted text.
        QCOMPARE(writer.toJsonString(),
                 QStringLiteral("{\"Beta\":-1,\"alpha\":3,\"data\":{\"cmdType\":\"ping\"},\"flag\":true,"
                                "\"zeta\":\"say \\\"hi\\\" a/b\"}"));
        // Setting a name again replaces its value.
        writer.setInt(QStringLiteral("alpha"), 4);
        QVERIFY(writer.toJsonString().contains(QLatin1String("\"alpha\":4")));
        writer.clear();
        QCOMPARE(writer.toJsonString(), QStringLiteral("{}"));
    }

    // Arrays keep their order and escape each item as a JSON string.
    void writerArrays()
    {
        JsonWriter writer;
        // The quote, the backslash and the line feed are escaped, while U+2028 is written as the
        // character itself.
        writer.setStringArray(QStringLiteral("users"), {QStringLiteral("u2"), QStringLiteral("a\"b\\"),
                                                        QString(QChar(0x2028)) + QStringLiteral("\n")});
        writer.setString(QStringLiteral("room"), QStringLiteral("r1"));
        writer.setArray(QStringLiteral("empty"), {});
        QCOMPARE(writer.toJsonString(), QStringLiteral("{\"empty\":[],\"room\":\"r1\",\"users\":[\"u2\","
                                                       "\"a\\\"b\\\\\",\"\u2028\\n\"]}"));
    }

    // Wire messages: members in the caller's order, no blanks, strings
    // escaped so that a hostile value stays one string; what parses back is
    // what went in.
    void orderedWriterKeepsOrderAndEscapes()
    {
        const QString hostile = QStringLiteral("a\"b\\c</script>") + QChar(0x2028) + QStringLiteral("\n");
        OrderedJsonWriter writer;
        QCOMPARE(writer.object(), QStringLiteral("{}"));
        writer.string("api", QStringLiteral("addStream"))
            .string("name", hostile)
            .numberString("streamType", 7)
            .number("x", -3)
            .real("rate", 0.125)
            .raw("qos", QStringLiteral("{}"));
        // members is the same text without the outer braces. The slash after < is escaped, so the
        // value cannot end a script element when placed in a page; JSON parsers read \/ back as a
        // plain slash.
        QVERIFY(writer.members().startsWith(QLatin1String("\"api\":\"addStream\",\"name\":\"a\\\"b\\\\c<\\/script>")));
        QVERIFY(writer.object().endsWith(QLatin1String(",\"streamType\":\"7\",\"x\":-3,\"rate\":0.125,\"qos\":{}}")));
        const QJsonObject parsed = QJsonDocument::fromJson(writer.object().toUtf8()).object();
        QCOMPARE(parsed.value(QStringLiteral("name")).toString(), hostile);
        // Exactly the six members written: no part of the hostile value turned into a member of
        // its own.
        QCOMPARE(parsed.keys().size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
