// A teacher's client killed (SIGKILL) in an ongoing class and started again
// on the same folders: the documents of the class come back in the order
// they were opened, the document shown last is opened again from the store,
// and numbered whiteboards continue where they were; the class is told to
// open the restored document once, and nothing before it; the strokes of the
// whiteboard shown come back from the local store onto its drawing area, and
// the join follower hears of the finished recovery 1200 ms later; those of
// the whiteboards not on screen come back when the teacher shows them.
#include "scribble/scribbleserver.h"
#include "teacherboardprocess.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int waitMs = TeacherBoardProcess::WaitMs;

// Milliseconds from the recovery marked finished to the join follower's
// report; -1 until reported.
qint64 recoveryReportDelay(const TeacherBoardProcess &teacher)
{
    const QList<QJsonObject> reports = teacher.all(QStringLiteral("recovery"));
    if (reports.isEmpty()) {
        return -1;
    }
    return qint64(reports.first().value(QStringLiteral("reportedMs")).toDouble() -
                  reports.first().value(QStringLiteral("finishedMs")).toDouble());
}

QStringList toStrings(const QJsonArray &array)
{
    QStringList strings;
    for (const QJsonValue &value : array) {
        strings << value.toString();
    }
    return strings;
}

} // namespace

class TestTeacherRestart : public QObject
{
    Q_OBJECT

private slots:
    void documentsComeBackAfterAKill()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString pictureA = home.filePath(QStringLiteral("a.png"));
        const QString pictureB = home.filePath(QStringLiteral("b.png"));
        for (const QString &path : {pictureA, pictureB}) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(path));
        }
        const QStringList opened{QStringLiteral("0.blank"), pictureA, pictureB, QStringLiteral("1.blank")};

        {
            TeacherBoardProcess first(home.path());
            QVERIFY(first.start());
            first.send("open " + pictureA.toUtf8());
            first.send("open " + pictureB.toUtf8());
            first.send("whiteboard");
            QTRY_COMPARE_WITH_TIMEOUT(first.openedDocUrls(), opened, waitMs);
            const QJsonObject before = first.listUntil(
                [](const QJsonObject &list) { return list.value(QStringLiteral("pending")).toInt() == 0; });
            QCOMPARE(toStrings(before.value(QStringLiteral("paths")).toArray()), opened);
            QCOMPARE(before.value(QStringLiteral("current")).toString(), QStringLiteral("1.blank"));
            QVERIFY(first.killHard());
        }

        TeacherBoardProcess second(home.path());
        QVERIFY(second.start());
        const QJsonObject after = second.listUntil([](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   list.value(QStringLiteral("current")).toString() == QLatin1String("1.blank");
        });
        // The stored list rebuilt in its order, the shown whiteboard opened
        // again from the store and announced to the class, once and alone:
        // the default whiteboard is not announced before it.
        QCOMPARE(toStrings(after.value(QStringLiteral("paths")).toArray()), opened);
        QCOMPARE(after.value(QStringLiteral("current")).toString(), QStringLiteral("1.blank"));
        QCOMPARE(second.openedDocUrls(), QStringList{QStringLiteral("1.blank")});
        QCOMPARE(after.value(QStringLiteral("whiteboards")).toInt(), 1);

        second.send("whiteboard");
        QTRY_VERIFY_WITH_TIMEOUT(second.openedDocUrls().contains(QStringLiteral("2.blank")), waitMs);
    }

    // A class with a courseware of its own: an empty store opens it after
    // the default whiteboard; once the teacher closed it, the stored
    // documents come back without it. The whiteboard shown comes back with
    // its own strokes from the store (the scribble server of the second run
    // never saw the room, as after losing it), the last one drawn just before
    // the kill included, and not with another whiteboard's.
    void strokesComeBackOnTheWhiteboardShown()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString courseware = home.filePath(QStringLiteral("courseware.png"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(courseware));
        const QPoint diagonalFrom(40, 40), diagonalTo(240, 200);
        const QPoint lineFrom(300, 260), lineTo(520, 260);
        const QPoint lastFrom(320, 60), lastTo(520, 120);

        {
            ScribbleServer server;
            QVERIFY(server.start());
            TeacherBoardProcess first(home.path());
            QVERIFY(first.start({QStringLiteral("--scribble-port"), QString::number(server.port()),
                                 QStringLiteral("--slide"), courseware}));
            QTRY_COMPARE_WITH_TIMEOUT(first.openedDocUrls(), (QStringList{QStringLiteral("0.blank"), courseware}),
                                      waitMs);
            first.send("open 0.blank");
            first.listUntil([](const QJsonObject &list) {
                return list.value(QStringLiteral("current")).toString() == QLatin1String("0.blank");
            });
            QTRY_VERIFY_WITH_TIMEOUT(first.draw(diagonalFrom, diagonalTo), waitMs);
            first.send("whiteboard");
            first.listUntil([](const QJsonObject &list) {
                return list.value(QStringLiteral("current")).toString() == QLatin1String("1.blank");
            });
            QTRY_VERIFY_WITH_TIMEOUT(first.draw(lineFrom, lineTo), waitMs);
            first.send("close " + courseware.toUtf8());
            first.send("open 0.blank");
            const QJsonObject before = first.listUntil([](const QJsonObject &list) {
                return list.value(QStringLiteral("pending")).toInt() == 0 &&
                       list.value(QStringLiteral("current")).toString() == QLatin1String("0.blank");
            });
            QCOMPARE(toStrings(before.value(QStringLiteral("paths")).toArray()),
                     (QStringList{QStringLiteral("0.blank"), QStringLiteral("1.blank")}));
            // A last stroke with no page change after it: killed before the
            // teacher moves on, the client must have stored it already.
            QTRY_VERIFY_WITH_TIMEOUT(first.draw(lastFrom, lastTo), waitMs);
            first.listUntil([](const QJsonObject &) { return true; });
            QVERIFY(first.killHard());
        }

        ScribbleServer server;
        QVERIFY(server.start());
        TeacherBoardProcess second(home.path());
        QVERIFY(second.start({QStringLiteral("--scribble-port"), QString::number(server.port()),
                              QStringLiteral("--slide"), courseware}));
        const QJsonObject after = second.listUntil([](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   list.value(QStringLiteral("current")).toString() == QLatin1String("0.blank");
        });
        QCOMPARE(toStrings(after.value(QStringLiteral("paths")).toArray()),
                 (QStringList{QStringLiteral("0.blank"), QStringLiteral("1.blank")}));
        // The join follower hears of the end of the recovery 1200 ms after it
        // was marked (the mark is looked at every 2 ms).
        QTRY_VERIFY_WITH_TIMEOUT(recoveryReportDelay(second) >= 0, waitMs);
        QVERIFY2(recoveryReportDelay(second) >= 1150 && recoveryReportDelay(second) < 3000,
                 qPrintable(QString::number(recoveryReportDelay(second))));
        // The stored documents replaced the class's courseware, and the
        // whiteboard restored, the default one, was announced once.
        QCOMPARE(second.openedDocUrls(), QStringList{QStringLiteral("0.blank")});

        const QString grabFile = home.filePath(QStringLiteral("restored.png"));
        QImage restored;
        QTRY_VERIFY_WITH_TIMEOUT((restored = second.grab(grabFile), inkNear(restored, (diagonalFrom + diagonalTo) / 2)),
                                 waitMs);
        QVERIFY(inkNear(restored, diagonalFrom + (diagonalTo - diagonalFrom) / 4));
        QVERIFY(inkNear(restored, (lastFrom + lastTo) / 2));
        QVERIFY(!inkNear(restored, (lineFrom + lineTo) / 2, 20));
    }

    // Three whiteboards written on, the client killed while one of them is
    // shown: after the restart each of them, shown again, holds the strokes
    // drawn on it, whichever was on screen at the kill. Each board has its
    // own number of strokes, so that strokes landing on another board show.
    void everyWhiteboardKeepsItsStrokes_data()
    {
        QTest::addColumn<QString>("shownAtKill");
        QTest::newRow("killed on the first") << QStringLiteral("0.blank");
        QTest::newRow("killed on the second") << QStringLiteral("1.blank");
        QTest::newRow("killed on the third") << QStringLiteral("2.blank");
    }

    void everyWhiteboardKeepsItsStrokes()
    {
        QFETCH(QString, shownAtKill);
        const QStringList boards{QStringLiteral("0.blank"), QStringLiteral("1.blank"), QStringLiteral("2.blank")};
        QTemporaryDir home;
        QVERIFY(home.isValid());

        {
            ScribbleServer server;
            QVERIFY(server.start());
            TeacherBoardProcess first(home.path());
            QVERIFY(first.start({QStringLiteral("--scribble-port"), QString::number(server.port())}));
            for (int board = 0; board < boards.size(); ++board) {
                if (board > 0) {
                    first.send("whiteboard");
                }
                QVERIFY(showUntilSettled(first, boards.at(board)));
                for (int stroke = 0; stroke <= board; ++stroke) {
                    const QPoint from(60 + 40 * stroke, 60 + 90 * board);
                    // Once: a retrying macro would draw it again at each look.
                    QVERIFY(QTest::qWaitFor([&] { return first.draw(from, from + QPoint(30, 60)); }, waitMs));
                }
                QTRY_COMPARE_WITH_TIMEOUT(strokesShown(first), board + 1, waitMs);
            }
            first.send("open " + shownAtKill.toUtf8());
            QVERIFY(showUntilSettled(first, shownAtKill));
            QVERIFY(first.killHard());
        }

        ScribbleServer server;
        QVERIFY(server.start());
        TeacherBoardProcess second(home.path());
        QVERIFY(second.start({QStringLiteral("--scribble-port"), QString::number(server.port())}));
        const QJsonObject after = second.listUntil([&](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   list.value(QStringLiteral("current")).toString() == shownAtKill;
        });
        QCOMPARE(toStrings(after.value(QStringLiteral("paths")).toArray()), boards);
        // The class hears of the restored whiteboard once, and of no other.
        QCOMPARE(second.openedDocUrls(), QStringList{shownAtKill});
        QTRY_COMPARE_WITH_TIMEOUT(strokesShown(second), boards.indexOf(shownAtKill) + 1, waitMs);
        for (int board = 0; board < boards.size(); ++board) {
            second.send("open " + boards.at(board).toUtf8());
            QVERIFY(showUntilSettled(second, boards.at(board)));
            QCOMPARE(strokesShown(second), board + 1);
        }
    }

private:
    // Shows the whiteboard (opened by the caller) and waits until its
    // opening, recovery included, has finished.
    static bool showUntilSettled(TeacherBoardProcess &teacher, const QString &path)
    {
        const QJsonObject list = teacher.listUntil([&](const QJsonObject &answer) {
            return answer.value(QStringLiteral("pending")).toInt() == 0 &&
                   answer.value(QStringLiteral("current")).toString() == path;
        });
        return list.value(QStringLiteral("current")).toString() == path;
    }

    // The strokes on the shown page of the shown document; -1 without one.
    static int strokesShown(TeacherBoardProcess &teacher)
    {
        return teacher.ask("strokes", QStringLiteral("strokes")).value(QStringLiteral("count")).toInt(-1);
    }
};

QTEST_MAIN(TestTeacherRestart)
#include "tst_teacherrestart.moc"
