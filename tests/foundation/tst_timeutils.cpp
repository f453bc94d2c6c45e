#include "fakeclock.h"

#include "foundation/timeutils.h"

#include <QTest>

class TestTimeUtils : public QObject
{
    Q_OBJECT

private slots:
    void stampsArePadded()
    {
        FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime).toMSecsSinceEpoch());
        QCOMPARE(utility::timestampString(), QStringLiteral("20240305070809"));
        QCOMPARE(utility::msecsTimestamp(), QString::number(clock.currentMSecsSinceEpoch()));
        QCOMPARE(utility::uniqueTimeName().left(10), QStringLiteral("070809000_"));
    }

    void monthNumbers()
    {
        QCOMPARE(utility::monthNumber(QStringLiteral("Jan")), QStringLiteral("01"));
        QCOMPARE(utility::monthNumber(QStringLiteral("Dec")), QStringLiteral("12"));
        QCOMPARE(utility::monthNumber(QStringLiteral("jan")), QString());
        QCOMPARE(utility::monthNumber(QString()), QString());
    }

    void parseHttpDate_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("valid");
        QTest::newRow("rfc 7231") << QStringLiteral("Tue, 05 Mar 2019 07:28:00 GMT") << true;
        QTest::newRow("unknown month") << QStringLiteral("Tue, 05 Mrz 2019 07:28:00 GMT") << false;
        QTest::newRow("one-digit day") << QStringLiteral("Tue, 5 Mar 2019 07:28:00 GMT") << false;
        QTest::newRow("too few parts") << QStringLiteral("Tue, 05 Mar") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void parseHttpDate()
    {
        QFETCH(QString, header);
        QFETCH(bool, valid);
        const QDateTime parsed = utility::parseHttpDate(header);
        QCOMPARE(parsed.isValid(), valid);
        if (valid) {
            // The clock reading is the GMT instant shown in the local zone.
            const QDateTime gmt(QDate(2019, 3, 5), QTime(7, 28, 0), Qt::UTC);
            QCOMPARE(parsed.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                     gmt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        }
    }

    void msecsBetweenIsSigned()
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(utility::msecsBetween(start, start.addMSecs(1500)), 1500);
        QCOMPARE(utility::msecsBetween(start.addMSecs(1500), start), -1500);
    }
};

QTEST_GUILESS_MAIN(TestTimeUtils)
#include "tst_timeutils.moc"
