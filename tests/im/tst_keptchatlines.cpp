// The chat's lines kept for the page's next document, whose they are: a
// class's notice, the teacher's and a classmate's lines survive a student's
// flood far past both bounds, by count and by characters, and the teacher
// who wrote much keeps an equal share beside it; what is kept stays within
// the bounds, in the order written, each writer's newest. (One writer's
// oldest going first is the chat page's test.)
#include "im/keptchatlines.h"

#include <QTest>

namespace {

const QString kNotices;
const QString kTeacher = QStringLiteral("7001");
const QString kZoe = QStringLiteral("8003");
const QString kMia = QStringLiteral("8001");
const QString kLeo = QStringLiteral("8002");

// A line of that length that says who wrote it and its number among theirs.
QString line(const QString &from, int number, int length)
{
    QString text = (from.isEmpty() ? QStringLiteral("notice") : from) + QLatin1Char('/') + QString::number(number) +
                   QLatin1Char(' ');
    return text + QString(qMax(0, length - text.size()), QLatin1Char('x'));
}

} // namespace

class TestKeptChatLines : public QObject
{
    Q_OBJECT

private slots:
    void theClassLinesSurviveAStudentsFlood_data()
    {
        QTest::addColumn<int>("teacherLines");
        QTest::addColumn<QStringList>("flooders");
        QTest::addColumn<int>("floodLines"); // each flooder's
        QTest::addColumn<int>("floodLength");
        QTest::addColumn<int>("teacherKept");
        const int longest = KeptChatLines::MaximumLineLength;
        QTest::newRow("401 short lines") << 2 << QStringList{kMia} << 401 << 12 << 2;
        QTest::newRow("4,000 short lines") << 2 << QStringList{kMia} << 4000 << 12 << 2;
        QTest::newRow("128 lines of 16 KiB") << 2 << QStringList{kMia} << 128 << longest << 2;
        QTest::newRow("1,000 lines of 16 KiB") << 2 << QStringList{kMia} << 1000 << longest << 2;
        QTest::newRow("two students' 4,000 short lines each") << 2 << QStringList{kMia, kLeo} << 4000 << 12 << 2;
        // Beside the notice and Zoe's line, the teacher and Mia share the
        // rest of the count.
        QTest::newRow("a teacher of 300 lines beside 4,000 short ones")
            << 300 << QStringList{kMia} << 4000 << 12 << (KeptChatLines::MaximumLines - 2) / 2;
    }

    void theClassLinesSurviveAStudentsFlood()
    {
        QFETCH(int, teacherLines);
        QFETCH(QStringList, flooders);
        QFETCH(int, floodLines);
        QFETCH(int, floodLength);
        QFETCH(int, teacherKept);
        KeptChatLines kept;
        QStringList written;
        const auto keep = [&](const QString &from, int number, int length) {
            written << line(from, number, length);
            QVERIFY(kept.keep(from, written.constLast()));
        };
        keep(kNotices, 0, 20);
        for (int i = 0; i < teacherLines; ++i) {
            keep(kTeacher, i, 30);
        }
        keep(kZoe, 0, 30);
        for (int i = 0; i < floodLines; ++i) {
            for (const QString &flooder : flooders) {
                keep(flooder, i, floodLength);
            }
        }

        const QStringList lines = kept.lines();
        QVERIFY(lines.size() <= KeptChatLines::MaximumLines);
        QVERIFY(lines.join(QString()).size() <= KeptChatLines::MaximumCharacters);
        // In the order written.
        int at = 0;
        for (const QString &one : lines) {
            at = written.indexOf(one, at);
            QVERIFY2(at >= 0, qPrintable(one.left(40)));
        }
        QVERIFY(lines.contains(line(kNotices, 0, 20)));
        QVERIFY(lines.contains(line(kZoe, 0, 30)));
        // The teacher's newest; each flooder's newest, and some.
        const auto keptOf = [&](const QString &from, int count, int length) {
            int held = 0;
            while (held < count && lines.contains(line(from, count - 1 - held, length))) {
                ++held;
            }
            return held;
        };
        QCOMPARE(keptOf(kTeacher, teacherLines, 30), teacherKept);
        for (const QString &flooder : flooders) {
            const int held = keptOf(flooder, floodLines, floodLength);
            QVERIFY2(held > 0, qPrintable(flooder));
            QCOMPARE(lines.filter(flooder + QLatin1Char('/')).size(), held);
        }
    }
};

QTEST_APPLESS_MAIN(TestKeptChatLines)
#include "tst_keptchatlines.moc"
