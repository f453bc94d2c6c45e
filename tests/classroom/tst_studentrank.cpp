// The class's reward counts as students and teachers see them: the badge on
// a preview, the ranking table the class board and the hub feed, and the
// ranking page (served locally) that reads it through its bridge and is
// told of every change once watched.
#include "clientcontextscope.h"
#include "singleshot.h"

#include "model/notificationcenter.h"
#include "model/usermanager.h"
#include "preview/classrewardstatusview.h"
#include "tools/rewards/studentrankdatas.h"
#include "tools/rewards/studentrankframe.h"
#include "tools/rewards/studentrankwebadapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebView>
#include <QtTest>

#include <memory>

namespace {

// Reads the ranking at load and again whenever the client says it changed.
const QByteArray RankPage = "<html><body><script>"
                            "function post(path) { var x = new XMLHttpRequest(); x.open('POST', path);"
                            " x.send(window.webAdapter.getStudentRankDetails()); }"
                            "window.clientAdapter = { rewardChanged: function() { post('/changed'); } };"
                            "post('/loaded');"
                            "</script></body></html>";

// Counts the badge's paints.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

QJsonArray listOf(const QString &details)
{
    return QJsonDocument::fromJson(details.toUtf8()).object().value(QStringLiteral("list")).toArray();
}

} // namespace

class TestStudentRank : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<HttpFake> m_pages;

    static StudentRankDatas *ranks() { return StudentRankDatas::instance(); }

    // The body of the next request to the path after `*from`, which moves past it.
    bool waitForPost(int *from, const QString &path, QByteArray *body)
    {
        HttpFakeRequest request;
        if (!m_pages->waitForRequestTo(path, from, &request)) {
            return false;
        }
        *body = request.body;
        return true;
    }

private slots:
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        m_pages = std::make_unique<HttpFake>();
        QVERIFY(m_pages->start());
        HttpFakeReply page;
        page.body = RankPage;
        page.contentType = "text/html";
        m_pages->setReply(QStringLiteral("GET"), QStringLiteral("/rank"), page);
        UserManager::instance()->setStudentList({QVariantMap{{"id", "s1"}, {"name", "Ann"}},
                                                 QVariantMap{{"id", "s2"}, {"name", "Bob"}},
                                                 QVariantMap{{"id", "s3"}, {"name", "Cy"}}});
    }

    void cleanup()
    {
        ranks()->stopTracking();
        UserManager::instance()->setStudentList({});
        m_pages.reset();
        m_scope.reset();
    }

    void badgeShowsTheCount()
    {
        QWidget bar;
        auto *badge = new ClassRewardStatusView(&bar);
        QCOMPARE(badge->size(), QSize(24, 15));
        QCOMPARE(badge->rewardCount(), 0);
        auto *five = new ClassRewardStatusView(&bar);
        five->move(30, 0);
        five->setRewardCount(5);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QImage zero = badge->grab().toImage();
        // The icon's yellow under the white text.
        QCOMPARE(zero.pixelColor(1, 7).red() > 200 && zero.pixelColor(1, 7).blue() < 120, true);

        PaintCounter counter;
        badge->installEventFilter(&counter);
        badge->setRewardCount(5);
        badge->setRewardCount(5);
        QTRY_COMPARE(counter.paints, 1);
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
        QCOMPARE(badge->grab().toImage(), five->grab().toImage());
        QVERIFY(badge->grab().toImage() != zero);
    }

    void rankingUpdates_data()
    {
        QTest::addColumn<QStringList>("steps"); // "user uid avatar name n" or "score uid n"
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("uname");
        QTest::addColumn<QString>("avatar");
        QTest::addColumn<int>("reward");

        QTest::newRow("a new student") << QStringList{"user s1 a1 Ann 2"} << "s1"
                                       << "Ann"
                                       << "a1" << 2;
        QTest::newRow("3 after 5 keeps 5") << QStringList{"user s1 a1 Ann 5", "score s1 3"} << "s1"
                                           << "Ann"
                                           << "a1" << 5;
        QTest::newRow("a higher score") << QStringList{"user s1 a1 Ann 5", "score s1 6"} << "s1"
                                        << "Ann"
                                        << "a1" << 6;
        QTest::newRow("empty name and avatar keep theirs") << QStringList{"user s1 a1 Ann 1", "user s1 - - 4"} << "s1"
                                                           << "Ann"
                                                           << "a1" << 4;
        QTest::newRow("a new name, a lower count") << QStringList{"user s1 a1 Ann 4", "user s1 a2 Anna 1"} << "s1"
                                                   << "Anna"
                                                   << "a2" << 4;
        QTest::newRow("a score for an unknown id") << QStringList{"score s9 3"} << "s9"
                                                   << ""
                                                   << "" << 3;
    }

    void rankingUpdates()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, uid);
        QFETCH(QString, uname);
        QFETCH(QString, avatar);
        QFETCH(int, reward);
        ranks()->startTracking();
        ranks()->startTracking(); // a second start adds nothing
        QSignalSpy changed(ranks(), &StudentRankDatas::notifyRewardChanged);
        NotificationCenter *hub = NotificationCenter::instance();
        for (const QString &step : steps) {
            const QStringList p = step.split(QLatin1Char(' '));
            const auto text = [](const QString &v) { return v == QLatin1String("-") ? QString() : v; };
            if (p.first() == QLatin1String("user")) {
                emit hub->signal_studentRankUpdatedUser(p[1], text(p[2]), text(p[3]), p[4].toInt());
            } else {
                emit hub->signal_studentRankUpdatedScore(p[1], p[2].toInt());
            }
        }
        QCOMPARE(changed.count(), steps.size()); // every update tells, raised or not
        const StudentRankData data = ranks()->record(uid);
        QCOMPARE(data.uid, uid);
        QCOMPARE(data.uname, uname);
        QCOMPARE(data.avatar, avatar);
        QCOMPARE(data.reward, reward);

        // Leaving the class room forgets everything and stops listening.
        ranks()->stopTracking();
        QCOMPARE(ranks()->recordCount(), 0);
        emit hub->signal_studentRankUpdatedScore(uid, 1);
        QCOMPARE(ranks()->recordCount(), 0);
    }

    void detailsListOnlyRosterStudents()
    {
        QCOMPARE(listOf(ranks()->rankDetailsJson()), QJsonArray());
        QVERIFY(QJsonDocument::fromJson(ranks()->rankDetailsJson().toUtf8()).object().contains("list"));
        ranks()->updateStudentRankData(QStringLiteral("s2"), QStringLiteral("b.png"), QStringLiteral("Bob"), 2);
        ranks()->updateStudentRankData(QStringLiteral("t1"), QString(), QStringLiteral("Teacher"), 9);
        ranks()->updateStudentRankData(QStringLiteral("s1"), 1);
        const QJsonArray list = listOf(ranks()->rankDetailsJson());
        QCOMPARE(list.size(), 2); // the teacher is no student of the roster
        QCOMPARE(list.at(0).toObject(), (QJsonObject{{"uid", "s1"}, {"uname", ""}, {"avatar", ""}, {"reward", 1}}));
        QCOMPARE(list.at(1).toObject(),
                 (QJsonObject{{"uid", "s2"}, {"uname", "Bob"}, {"avatar", "b.png"}, {"reward", 2}}));
        // A student who left the roster stays in the table, out of the list.
        UserManager::instance()->setStudentList({QVariantMap{{"id", "s2"}, {"name", "Bob"}}});
        QCOMPARE(listOf(ranks()->rankDetailsJson()).size(), 1);
        QCOMPARE(ranks()->recordCount(), 3);
    }

    // The page reads the ranking at load; 3 s after the first load the
    // bridge follows the changes, after a later load it refreshes at once
    // (again 3 s later); leaving empties the page.
    void pageFollowsTheRanking()
    {
        StudentRankFrame frame;
        QCOMPARE(frame.setActive(true), -1);
        frame.reload(); // nothing to reload yet
        frame.unloadPage();
        QVERIFY(!frame.view());
        ranks()->updateStudentRankData(QStringLiteral("s1"), QString(), QStringLiteral("Ann \u2028\"<b>"), 1);

        int from = 0;
        QByteArray body;
        QElapsedTimer clock;
        clock.start();
        frame.loadPage(m_pages->baseUrl() + QStringLiteral("/rank"));
        QCOMPARE(frame.setActive(false), 0);
        QVERIFY(waitForPost(&from, QStringLiteral("/loaded"), &body));
        QCOMPARE(listOf(QString::fromUtf8(body)).at(0).toObject().value("uname").toString(),
                 QStringLiteral("Ann \u2028\"<b>"));
        QVERIFY(!frame.bridge()->isWatching());
        QTRY_VERIFY_WITH_TIMEOUT(frame.bridge()->isWatching(), 20000);
        QVERIFY2(clock.elapsed() >= earliestSingleShot(3000), qPrintable(QString::number(clock.elapsed())));

        ranks()->updateStudentRankData(QStringLiteral("s2"), 4);
        QVERIFY(waitForPost(&from, QStringLiteral("/changed"), &body));
        QCOMPARE(listOf(QString::fromUtf8(body)).size(), 2);

        // A later load: the page is refreshed 3 s after it, once.
        frame.reload();
        QVERIFY(waitForPost(&from, QStringLiteral("/loaded"), &body));
        QVERIFY(waitForPost(&from, QStringLiteral("/changed"), &body));
        ranks()->updateStudentRankData(QStringLiteral("s3"), 1);
        QVERIFY(waitForPost(&from, QStringLiteral("/changed"), &body));
        QCOMPARE(listOf(QString::fromUtf8(body)).size(), 3);

        frame.unloadPage();
        QTRY_COMPARE(frame.view()->url().toString(), QStringLiteral("about:blank"));
    }
};

QTEST_MAIN(TestStudentRank)
#include "tst_studentrank.moc"
