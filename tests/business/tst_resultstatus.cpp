/*
 * Pins down how the result classes turn a server's JSON answer into status codes, texts, numbers
 * and times. Qt Test runs each private slot as a test; a slot whose name ends in _data first fills
 * the table, and its partner then runs once per row, fetching columns by name. Each test builds
 * fresh result objects and feeds them literal JSON, so no state passes between tests.
 */
#include "business/resultstatus.h"

#include <QTest>

class TestResultStatus : public QObject
{
    Q_OBJECT

private slots:
    // The same answer is expected to give different codes in the two classes only for empty text:
    // 3 in the plain one, 2 in the derived one.
    void envelope_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("plainStatus");   // ResultStatus
        QTest::addColumn<int>("derivedStatus"); // ClassActionResult
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("time");

        QTest::newRow("ok") << "{\"status\":\"ok\",\"time\":\"2024-03-01 09:00:00\"}" << 1 << 1 << QString()
                            << "2024-03-01T09:00:00";
        // The match is exact in case and in type: neither "OK" nor the number 1 counts as success,
        // and the server's message is still kept.
        QTest::newRow("OK is refused") << "{\"status\":\"OK\",\"message\":\"m\"}" << 2 << 2 << "m" << QString();
        QTest::newRow("number 1 is refused") << "{\"status\":1,\"message\":\"n\"}" << 2 << 2 << "n" << QString();
        QTest::newRow("not json") << "<html>" << 2 << 2 << "parse error" << QString();
        QTest::newRow("array") << "[1]" << 2 << 2 << "parse error" << QString();
        QTest::newRow("empty text") << "" << 3 << 2 << QString() << QString();
        // Only "yyyy-MM-dd hh:mm:ss" with a space is expected to parse; a bad time leaves the
        // status at 1.
        QTest::newRow("iso time is null")
            << "{\"status\":\"ok\",\"time\":\"2024-03-01T09:00:00\"}" << 1 << 1 << QString() << QString();
        QTest::newRow("time with ms is null")
            << "{\"status\":\"ok\",\"time\":\"2024-03-01 09:00:00.120\"}" << 1 << 1 << QString() << QString();
    }

    void envelope()
    {
        QFETCH(QString, answer);
        QFETCH(int, plainStatus);
        QFETCH(int, derivedStatus);
        QFETCH(QString, message);
        QFETCH(QString, time);

        ResultStatus plain;
        plain.fromJson(answer);
        QCOMPARE(plain.status, plainStatus);
        ClassActionResult derived;
        derived.fromJson(answer);
        QCOMPARE(derived.status, derivedStatus);
        // The empty-text row has no message of its own, so the expected one is put in here.
        QCOMPARE(derived.message, answer.isEmpty() ? QStringLiteral("parse error") : message);
        // An invalid QDateTime prints as an empty string, which equals the null QString of the
        // rows without a time.
        QCOMPARE(derived.time.toString(Qt::ISODate), time);
    }

    void classStatusReadsDataAndTopLevelStudents()
    {
        ClassStatusResult result;
        // Two student lists with different ids show which one is read. The teacher id is a number
        // too big for 32 bits and must come out as text with every digit, while the institution id
        // goes from text to int.
        result.fromJson(QStringLiteral(
            "{\"status\":\"ok\",\"data\":{\"id\":\"L9\",\"app_id\":\"a\",\"teacher_id\":1234567890123,"
            "\"start_time\":\"2030-01-02 08:00:00\",\"institution_id\":\"12\",\"students\":[{\"id\":\"x\"}]},"
            "\"students\":[{\"id\":\"s1\"},{\"id\":\"s2\"}]}"));
        QCOMPARE(result.status, 1);
        QCOMPARE(result.id, QStringLiteral("L9"));
        QCOMPARE(result.teacherId, QStringLiteral("1234567890123"));
        QCOMPARE(result.classStatus, 1); // no status in data: waiting
        QCOMPARE(result.type, QString());
        QCOMPARE(result.institutionId, 12);
        QVERIFY(result.startTime > QDateTime::currentDateTime());
        QCOMPARE(result.students.size(), 2);
        QCOMPARE(result.students.at(1).value(QStringLiteral("id")).toString(), QStringLiteral("s2"));

        // With only the nested list present, the result stays empty: there is no fall-back to it.
        ClassStatusResult inner;
        inner.fromJson(QStringLiteral("{\"status\":\"ok\",\"data\":{\"students\":[{\"id\":\"x\"}]}}"));
        QVERIFY(inner.students.isEmpty());
    }

    // Known codes 0 to 3 map to 1 to 4, whether number or text; others give 0.
    void classStatusCodes_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("classStatus");
        QTest::newRow("0 number") << "0" << 1;
        QTest::newRow("1 text") << "\"1\"" << 2;
        QTest::newRow("2") << "2" << 3;
        QTest::newRow("3") << "3" << 4;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("9") << "9" << 0;
    }

    void classStatusCodes()
    {
        QFETCH(QString, status);
        QFETCH(int, classStatus);
        ClassActionResult result;
        // The row's text goes in unquoted, so "\"1\"" becomes a JSON string and "2" a number. This
        // inner status is separate from the outer "ok".
        result.fromJson(QStringLiteral("{\"status\":\"ok\",\"data\":{\"status\":%1}}").arg(status));
        QCOMPARE(result.classStatus, classStatus);
    }

    void joinMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("joinMode");
        QTest::newRow("number 1") << "1" << 1;
        QTest::newRow("text 1") << "\"1\"" << 1;
        QTest::newRow("0") << "0" << 2;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("text x") << "\"x\"" << 2;
        // A null mode stands for an answer without the join_mode key, which must give 2, as any
        // value but 1 does.
        QTest::newRow("missing") << QString() << 2;
    }

    void joinMode()
    {
        QFETCH(QString, mode);
        QFETCH(int, joinMode);
        InstitutionInfoResult result;
        result.fromJson(mode.isEmpty()
                            ? QStringLiteral("{\"status\":\"ok\",\"data\":{\"id\":5}}")
                            : QStringLiteral("{\"status\":\"ok\",\"data\":{\"id\":5,\"join_mode\":%1}}").arg(mode));
        QCOMPARE(result.id, 5);
        QCOMPARE(result.joinMode, joinMode);
    }

    void memberCountIsTheTopLevelData()
    {
        RoomMemberCountResult result;
        // Here data is a bare number, not an object.
        result.fromJson(QStringLiteral("{\"status\":\"ok\",\"data\":17}"));
        QCOMPARE(result.status, 1);
        QCOMPARE(result.count, 17);
    }
};

QTEST_MAIN(TestResultStatus)
#include "tst_resultstatus.moc"
