// A teacher's client killed (SIGKILL) in an ongoing class while a web
// courseware is shown, and started again on the same folders: the courseware
// comes back at the page the teacher left, announced to the class with its
// backup addresses, with that page's strokes on its drawing area and no
// other page's. A stored page the courseware no longer
// has is given up after ten tries: the page shown keeps its own strokes and
// the document asked for next still opens. A PDF courseware comes back
// scrolled to the page it was left at.
//
// The teacher is the real classroom page in teacherboard_child; the pages
// come from an HttpFake of this process, which outlives both runs so that the
// courseware keeps its address; each run draws through its own scribble
// server, so the strokes of the second run can only come from the local store.
#include "teacherboardprocess.h"
#include "httpfake.h"
#include "scribble/scribbleserver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

constexpr int waitMs = TeacherBoardProcess::WaitMs;

QByteArray deck(int pages)
{
    QFile file(QStringLiteral(LUMORA_TEST_FIXTURES "/courseware.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll().replace("var pages = 5;", "var pages = " + QByteArray::number(pages) + ';');
}

// The backup addresses of the "openDoc" commands for the address the board
// sent so far, one list per command.
QList<QStringList> announcedBackups(const TeacherBoardProcess &teacher, const QString &url)
{
    QList<QStringList> found;
    for (const QJsonObject &line : teacher.all(QStringLiteral("sent"))) {
        const QJsonObject command = line.value(QStringLiteral("command")).toObject();
        if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("openDoc") &&
            command.value(QStringLiteral("docUrl")).toString() == url) {
            found << command.value(QStringLiteral("backupUrls")).toVariant().toStringList();
        }
    }
    return found;
}

} // namespace

class TestWebCoursewareRestart : public QObject
{
    Q_OBJECT

    HttpFake m_pages;
    int m_decks = 0;

private slots:
    void initTestCase() { QVERIFY(m_pages.start()); }

    void coursewareComesBackAtItsPage_data()
    {
        QTest::addColumn<int>("leftAt");     // page shown at the kill, from 1
        QTest::addColumn<int>("pagesAfter"); // pages of the deck the restart loads
        QTest::addColumn<int>("shownAfter"); // page shown after the restart
        QTest::newRow("page 3") << 3 << 5 << 3;
        QTest::newRow("page 1, never left") << 1 << 5 << 1;
        QTest::newRow("page 4, the deck now has 2") << 4 << 2 << 1;
    }

    void coursewareComesBackAtItsPage()
    {
        QFETCH(int, leftAt);
        QFETCH(int, pagesAfter);
        QFETCH(int, shownAfter);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // A courseware of its own per row: the store keys pages by address.
        const QString path = QStringLiteral("/deck%1/doc.html").arg(++m_decks);
        const QString url = m_pages.baseUrl() + path + QStringLiteral("?kind=player");
        const QStringList backups{m_pages.baseUrl() + QStringLiteral("/backup1") + path,
                                  m_pages.baseUrl() + QStringLiteral("/backup2") + path};
        HttpFakeReply page{200, deck(5), "text/html; charset=utf-8", {}, 0, false};
        m_pages.setReply(QStringLiteral("GET"), path, page);
        const QPoint firstFrom(60, 60), firstTo(260, 200);
        const QPoint leftFrom(320, 260), leftTo(540, 260);
        const auto shownIs = [&url](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   list.value(QStringLiteral("current")).toString() == url;
        };
        const auto pageShown = [](TeacherBoardProcess &teacher) {
            return teacher.eval("window.currentSlideIndex").toInt(-1) + 1;
        };

        {
            ScribbleServer server;
            QVERIFY(server.start());
            TeacherBoardProcess first(home.path());
            QVERIFY(first.start({QStringLiteral("--scribble-port"), QString::number(server.port())}));
            first.send("open " + (url + QLatin1Char('\t') + backups.join(QLatin1Char('\t'))).toUtf8());
            QVERIFY(shownIs(first.listUntil(shownIs)));
            QCOMPARE(announcedBackups(first, url), QList<QStringList>{backups});
            QTRY_COMPARE_WITH_TIMEOUT(first.eval("window.playbackController ? 'loaded' : ''").toString(),
                                      QStringLiteral("loaded"), waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(first.draw(firstFrom, firstTo), waitMs);
            if (leftAt != 1) {
                QVERIFY(first.ask("goto " + QByteArray::number(leftAt), QStringLiteral("goto")).value("ok").toBool());
                QTRY_COMPARE_WITH_TIMEOUT(pageShown(first), leftAt, waitMs);
                QTRY_VERIFY_WITH_TIMEOUT(first.draw(leftFrom, leftTo), waitMs);
            }
            // The strokes reach the local store as drawn: killed at once.
            first.listUntil([](const QJsonObject &) { return true; });
            QVERIFY(first.killHard());
        }

        page.body = deck(pagesAfter);
        m_pages.setReply(QStringLiteral("GET"), path, page);
        ScribbleServer server;
        QVERIFY(server.start());
        TeacherBoardProcess second(home.path());
        QVERIFY(second.start({QStringLiteral("--scribble-port"), QString::number(server.port())}));
        QVERIFY(shownIs(second.listUntil(shownIs)));
        // Reopened from the store with the addresses the class may fall back on.
        QCOMPARE(announcedBackups(second, url), QList<QStringList>{backups});
        // Asked while the courseware still recovers, the next document opens
        // once the recovery has ended, however it ended.
        second.send("whiteboard");
        const auto whiteboardShown = [](const QJsonObject &list) {
            return list.value(QStringLiteral("current")).toString() == QLatin1String("1.blank") &&
                   list.value(QStringLiteral("pending")).toInt() == 0;
        };
        QVERIFY(whiteboardShown(second.listUntil(whiteboardShown)));
        QCOMPARE(pageShown(second), shownAfter);
        const QStringList record = second.eval("window.record").toVariant().toStringList();
        const QString jump = QStringLiteral("playbackController.gotoSlide(%1)").arg(leftAt - 1);
        // Nothing but the jumps to the stored page: one (none or one for
        // page 1, which shows anyway), or ten tries for a page the deck lost.
        QVERIFY2(record.count(jump) == record.size(), qPrintable(record.join(QLatin1Char(' '))));
        if (pagesAfter < leftAt) {
            QCOMPARE(record.size(), 10);
        } else if (leftAt != 1) {
            QCOMPARE(record.size(), 1);
        } else {
            QVERIFY(record.size() <= 1);
        }

        // Back on the courseware: the strokes of the page shown, no others.
        second.send("open " + url.toUtf8());
        QVERIFY(shownIs(second.listUntil(shownIs)));
        const QString grabFile = home.filePath(QStringLiteral("restored.png"));
        const QPoint firstMiddle = (firstFrom + firstTo) / 2;
        const QPoint leftMiddle = (leftFrom + leftTo) / 2;
        const bool atLeftPage = shownAfter == leftAt;
        QImage restored;
        QTRY_VERIFY_WITH_TIMEOUT(
            (restored = second.grab(grabFile), inkNear(restored, atLeftPage && leftAt != 1 ? leftMiddle : firstMiddle)),
            waitMs);
        if (leftAt != 1) {
            QVERIFY(!inkNear(restored, atLeftPage ? firstMiddle : leftMiddle, 20));
        }
        QCOMPARE(pageShown(second), shownAfter);
    }

    // A PDF courseware left at page 3 comes back scrolled to page 3, and
    // stays there: its page bar announcing the page must not scroll it back.
    void aPdfComesBackAtItsPage()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString path = QStringLiteral("/pdf/doc.html");
        const QString url = m_pages.baseUrl() + path + QStringLiteral("?kind=pdf");
        const HttpFakeReply page{200, deck(5), "text/html; charset=utf-8", {}, 0, false};
        m_pages.setReply(QStringLiteral("GET"), path, page);
        const auto shownIs = [&url](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   list.value(QStringLiteral("current")).toString() == url;
        };
        const auto pageShown = [](TeacherBoardProcess &teacher) {
            return teacher.eval("window.slideAPI ? window.slideAPI.currentSlideIndex() : -1").toInt(-2) + 1;
        };
        const auto offset = [](TeacherBoardProcess &teacher) { return teacher.eval("window.scrollY").toInt(-1); };
        const auto announced = [](TeacherBoardProcess &teacher, int page) {
            for (const QJsonObject &sent : teacher.all(QStringLiteral("sent"))) {
                const QJsonObject command = sent.value(QStringLiteral("command")).toObject();
                if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("gotoDocPage") &&
                    command.value(QStringLiteral("pageIndex")).toInt() == page)
                    return true;
            }
            return false;
        };
        {
            ScribbleServer server;
            QVERIFY(server.start());
            TeacherBoardProcess first(home.path());
            QVERIFY(first.start({QStringLiteral("--scribble-port"), QString::number(server.port())}));
            first.send("open " + url.toUtf8());
            QVERIFY(shownIs(first.listUntil(shownIs)));
            QTRY_VERIFY_WITH_TIMEOUT(first.eval("window.pagesReady === true").toBool(), waitMs);
            QVERIFY(first.ask("goto 3", QStringLiteral("goto")).value("ok").toBool());
            QTRY_COMPARE_WITH_TIMEOUT(pageShown(first), 3, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT((first.listUntil([](const QJsonObject &) { return true; }), announced(first, 3)),
                                     waitMs);
            QCOMPARE(offset(first), 2000);
            QVERIFY(first.killHard());
        }

        ScribbleServer server;
        QVERIFY(server.start());
        TeacherBoardProcess second(home.path());
        QVERIFY(second.start({QStringLiteral("--scribble-port"), QString::number(server.port())}));
        QVERIFY(shownIs(second.listUntil(shownIs)));
        // The class hears the page from the page's own scroll notice, which
        // must come while the courseware is still shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            (second.listUntil([](const QJsonObject &) { return true; }), announced(second, 3)), waitMs);
        // The recovery ends with the next document asked for opening.
        second.send("whiteboard");
        const auto whiteboardShown = [](const QJsonObject &list) {
            return list.value(QStringLiteral("current")).toString() == QLatin1String("1.blank") &&
                   list.value(QStringLiteral("pending")).toInt() == 0;
        };
        QVERIFY(whiteboardShown(second.listUntil(whiteboardShown)));
        QCOMPARE(pageShown(second), 3);
        QCOMPARE(offset(second), 2000);
        // One jump took it there; the class heard page 3.
        const QStringList record = second.eval("window.record").toVariant().toStringList();
        QCOMPARE(record.filter(QStringLiteral("gotoSlide(")), QStringList{QStringLiteral("gotoSlide(2, 0)")});
    }
};

QTEST_MAIN(TestWebCoursewareRestart)
#include "tst_webcoursewarerestart.moc"
