// A teacher's client killed (SIGKILL) while it switches from the default
// whiteboard to a picture (a file, opened at once, or an address, which
// loads as web courseware), and started again on the same folders against the
// same scribble server, as after a crash: whatever the moment of the kill,
// the restarted board finishes its recovery, is back in the scribble room
// (its new strokes reach the server), keeps the document list and shows the
// document it showed or the one it was opening, announces each document once,
// and the default whiteboard shows every stroke the server had acknowledged
// before the kill, compared pixel by pixel on the screen.
#include "httpfake.h"
#include "scribble/scribbleserver.h"
#include "teacherboardprocess.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitMs = TeacherBoardProcess::WaitMs;
// What the issue asks of a restart, widened as the sanitizers slow the board.
constexpr int recoveryMs = sanitizerSlowdown * 15000;

// The moment of the kill, counted from the teacher's request to open the picture.
enum class KillAt {
    Request,       // the request written, nothing awaited
    SwitchStarted, // the board began the switch (its first log line of it)
    Announced,     // the class was told to open the picture
    Shown,         // the picture shown, nothing pending
    Delay,         // a given time after the request
};

QStringList toStrings(const QJsonArray &array)
{
    QStringList strings;
    for (const QJsonValue &value : array) {
        strings << value.toString();
    }
    return strings;
}

QList<QPoint> inkPixels(const QImage &image)
{
    QList<QPoint> ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(image.pixel(x, y))) {
                ink << QPoint(x, y);
            }
        }
    }
    return ink;
}

// The ink pixels of the first grab that the second grab lacks (one pixel of
// slack for a stroke drawn again from its stored points).
int missingInk(const QList<QPoint> &before, const QImage &after)
{
    int missing = 0;
    for (const QPoint &point : before) {
        if (!inkNear(after, point, 1)) {
            ++missing;
        }
    }
    return missing;
}

bool settledOn(const QJsonObject &list, const QString &path)
{
    return list.value(QStringLiteral("pending")).toInt() == 0 &&
           list.value(QStringLiteral("current")).toString() == path;
}

} // namespace

Q_DECLARE_METATYPE(KillAt)

class TestTeacherSwitchKill : public QObject
{
    Q_OBJECT

    // Outlives both runs, so that a web picture keeps its address.
    HttpFake m_pages;
    int m_pictures = 0;

private slots:
    void initTestCase() { QVERIFY(m_pages.start()); }

    void aSwitchKilledLosesNothing_data()
    {
        QTest::addColumn<bool>("web");
        QTest::addColumn<KillAt>("killAt");
        QTest::addColumn<int>("delayMs");
        for (bool web : {false, true}) {
            const char *kind = web ? "web picture" : "picture file";
            QTest::addRow("%s, at the request", kind) << web << KillAt::Request << 0;
            QTest::addRow("%s, switch started", kind) << web << KillAt::SwitchStarted << 0;
            QTest::addRow("%s, announced", kind) << web << KillAt::Announced << 0;
            QTest::addRow("%s, shown", kind) << web << KillAt::Shown << 0;
            for (int delay : {50, 100, 200, 300, 450, 600}) {
                QTest::addRow("%s, %d ms after the request", kind, delay) << web << KillAt::Delay << delay;
            }
        }
    }

    void aSwitchKilledLosesNothing()
    {
        QFETCH(bool, web);
        QFETCH(KillAt, killAt);
        QFETCH(int, delayMs);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QImage pictureImage(64, 48, QImage::Format_RGB32);
        pictureImage.fill(Qt::darkCyan);
        QString picture = home.filePath(QStringLiteral("picture.png"));
        QVERIFY(pictureImage.save(picture));
        if (web) {
            // An address of its own per row: the store keys documents by address.
            const QString path = QStringLiteral("/pictures/%1/picture.png").arg(++m_pictures);
            QByteArray png;
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && pictureImage.save(&buffer, "PNG"));
            m_pages.setReply(QStringLiteral("GET"), path, HttpFakeReply{200, png, "image/png", {}, 0, false});
            picture = m_pages.baseUrl() + path;
        }
        const QString whiteboard = QStringLiteral("0.blank");
        const QList<QPair<QPoint, QPoint>> strokes{{{60, 60}, {260, 200}}, {{320, 80}, {520, 260}}};

        // One server for both runs, as the class's server outlives a crashed client.
        ScribbleServer server;
        QVERIFY(server.start());
        const QStringList arguments{QStringLiteral("--scribble-port"), QString::number(server.port())};
        QList<QPoint> inkBefore;
        QStringList listBefore;
        {
            TeacherBoardProcess first(home.path());
            QVERIFY(first.start(arguments));
            QVERIFY(settledOn(first.listUntil([&](const QJsonObject &list) { return settledOn(list, whiteboard); }),
                              whiteboard));
            QTRY_VERIFY_WITH_TIMEOUT(!first.all(QStringLiteral("recovery")).isEmpty(), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(server.members(QStringLiteral("L9")).contains(7001), waitMs);
            for (const auto &stroke : strokes) {
                // Once: a retrying macro would draw it again at each look.
                QVERIFY(QTest::qWaitFor([&] { return first.draw(stroke.first, stroke.second); }, waitMs));
            }
            // Acknowledged: the server holds them.
            QTRY_COMPARE_WITH_TIMEOUT(server.messages(QStringLiteral("add")).size(), strokes.size(), waitMs);
            const QImage grabbed = first.grab(home.filePath(QStringLiteral("before.png")));
            QVERIFY(!grabbed.isNull());
            inkBefore = inkPixels(grabbed);
            QVERIFY(inkBefore.size() > 500);
            listBefore = toStrings(first.ask("list", QStringLiteral("list")).value(QStringLiteral("paths")).toArray());

            first.send("open " + picture.toUtf8());
            switch (killAt) {
            case KillAt::Request:
                break;
            case KillAt::SwitchStarted:
                QTRY_VERIFY_WITH_TIMEOUT(first.logged(QStringLiteral("saveBlackBoardToCache")), waitMs);
                break;
            case KillAt::Announced:
                QTRY_VERIFY_WITH_TIMEOUT(first.openedDocUrls().contains(picture), waitMs);
                break;
            case KillAt::Shown:
                QVERIFY(settledOn(first.listUntil([&](const QJsonObject &list) { return settledOn(list, picture); }),
                                  picture));
                break;
            case KillAt::Delay:
                QTest::qWait(delayMs);
                break;
            }
            QVERIFY(first.killHard());
        }

        TeacherBoardProcess second(home.path());
        QElapsedTimer sinceRestart;
        sinceRestart.start();
        QVERIFY(second.start(arguments));
        QTRY_VERIFY_WITH_TIMEOUT(!second.all(QStringLiteral("recovery")).isEmpty(), recoveryMs);
        const QJsonObject after = second.listUntil([&](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   !list.value(QStringLiteral("current")).toString().isEmpty();
        });
        const QStringList listAfter = toStrings(after.value(QStringLiteral("paths")).toArray());
        const QString shownAfter = after.value(QStringLiteral("current")).toString();
        // The list kept, with the picture when the switch had gone that far.
        QVERIFY2(listAfter == listBefore || listAfter == listBefore + QStringList{picture},
                 qPrintable(listAfter.join(QLatin1Char(' '))));
        QVERIFY2(shownAfter == whiteboard || shownAfter == picture, qPrintable(shownAfter));
        // The restored document alone is announced, once.
        QCOMPARE(second.openedDocUrls(), QStringList{shownAfter});
        // Back in the scribble room: the server counts the teacher a member.
        QTRY_VERIFY_WITH_TIMEOUT(server.members(QStringLiteral("L9")).contains(7001), recoveryMs);
        QVERIFY2(sinceRestart.elapsed() < recoveryMs, qPrintable(QString::number(sinceRestart.elapsed())));

        if (shownAfter != whiteboard) {
            second.send("open " + whiteboard.toUtf8());
            QVERIFY(settledOn(second.listUntil([&](const QJsonObject &list) { return settledOn(list, whiteboard); }),
                              whiteboard));
        }
        // The drawing shown is the restored whiteboard's, with its strokes.
        QTRY_COMPARE_WITH_TIMEOUT(
            second.ask("strokes", QStringLiteral("strokes")).value(QStringLiteral("count")).toInt(), strokes.size(),
            waitMs);
        const QString grabFile = home.filePath(QStringLiteral("after.png"));
        QImage restored;
        int missing = inkBefore.size();
        const bool whole = QTest::qWaitFor(
            [&] { return (restored = second.grab(grabFile), missing = missingInk(inkBefore, restored)) == 0; }, waitMs);
        QVERIFY2(whole,
                 qPrintable(QStringLiteral("%1 of %2 stroke pixels missing").arg(missing).arg(inkBefore.size())));

        // The restarted board draws to the class again.
        const int addsBefore = server.messages(QStringLiteral("add")).size();
        QVERIFY(QTest::qWaitFor([&] { return second.draw({100, 300}, {300, 320}); }, waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(server.messages(QStringLiteral("add")).size(), addsBefore + 1, waitMs);
    }
};

QTEST_MAIN(TestTeacherSwitchKill)
#include "tst_teacherswitchkill.moc"
