// A teacher's client killed (SIGKILL) in an ongoing class while a web
// courseware is shown, and started again on the same folders: the courseware
// comes back at the page the teacher left, with that page's strokes on its
// drawing area and no other page's. A stored page the courseware no longer
// has is given up after ten tries: the page shown keeps its own strokes and
// the document asked for next still opens.
//
// The teacher is the real classroom page in teacherboard_child; the pages
// come from an HttpFake of this process, which outlives both runs so that the
// courseware keeps its address; each run draws through its own scribble
// server, so the strokes of the second run can only come from the local store.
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

#ifndef TEACHERBOARD_CHILD
#error "TEACHERBOARD_CHILD must name the teacher board program"
#endif

namespace {

constexpr int waitMs = 30000;

// One run of teacherboard_child: commands in, one JSON answer a line out.
class Teacher
{
public:
    Teacher(const QString &home, quint16 scribblePort)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = home + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setProgram(QStringLiteral(TEACHERBOARD_CHILD));
        m_process.setArguments({QStringLiteral("--scribble-port"), QString::number(scribblePort)});
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    }

    ~Teacher()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start()
    {
        m_process.start();
        return m_process.waitForStarted(10000) &&
               QTest::qWaitFor([this] { return m_answers.contains("ready"); }, waitMs);
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // Sends the command and waits for its answer; an empty object when none came.
    QJsonObject ask(const QByteArray &line, const QString &answer)
    {
        m_answers.remove(answer);
        send(line);
        return QTest::qWaitFor([&] { return m_answers.contains(answer); }, waitMs) ? m_answers.value(answer)
                                                                                   : QJsonObject();
    }

    // Asks again until the answer holds; the last answer.
    QJsonObject askUntil(const QByteArray &line, const QString &answer,
                         const std::function<bool(const QJsonObject &)> &holds)
    {
        QJsonObject last;
        if (!QTest::qWaitFor([&] { return holds(last = ask(line, answer)); }, waitMs)) {
            qWarning().noquote() << "the last answer did not hold:" << QJsonDocument(last).toJson();
        }
        return last;
    }

    QJsonObject listUntil(const std::function<bool(const QJsonObject &)> &holds)
    {
        return askUntil("list", QStringLiteral("list"), holds);
    }

    // The value of a script in the shown courseware page.
    QJsonValue eval(const QByteArray &script) { return ask("eval " + script, QStringLiteral("eval")).value("value"); }

    bool draw(QPoint from, QPoint to)
    {
        return ask(QStringLiteral("draw %1 %2 %3 %4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()).toUtf8(),
                   QStringLiteral("drawn"))
            .value("ok")
            .toBool();
    }

    QImage grab(const QString &file)
    {
        return ask("grab " + file.toUtf8(), QStringLiteral("grab")).value("ok").toBool() ? QImage(file) : QImage();
    }

    // The end a crash gives: no clean-up at all.
    bool killHard()
    {
        m_process.kill();
        return m_process.waitForFinished(10000);
    }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QJsonObject line = QJsonDocument::fromJson(m_pending.left(end)).object();
            m_pending.remove(0, end + 1);
            m_answers.insert(line.value(QStringLiteral("type")).toString(), line);
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QHash<QString, QJsonObject> m_answers;
};

QByteArray deck(int pages)
{
    QFile file(QStringLiteral(LUMORA_TEST_FIXTURES "/courseware.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll().replace("var pages = 5;", "var pages = " + QByteArray::number(pages) + ';');
}

// The scribble engine's pen colour on a grab.
bool isInk(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

bool inkNear(const QImage &image, QPoint point, int half = 6)
{
    for (int y = point.y() - half; y <= point.y() + half; ++y) {
        for (int x = point.x() - half; x <= point.x() + half; ++x) {
            if (image.valid(x, y) && isInk(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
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
        HttpFakeReply page{200, deck(5), "text/html; charset=utf-8", {}, 0, false};
        m_pages.setReply(QStringLiteral("GET"), path, page);
        const QPoint firstFrom(60, 60), firstTo(260, 200);
        const QPoint leftFrom(320, 260), leftTo(540, 260);
        const auto shownIs = [&url](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0 &&
                   list.value(QStringLiteral("current")).toString() == url;
        };
        const auto pageShown = [](Teacher &teacher) { return teacher.eval("window.currentSlideIndex").toInt(-1) + 1; };

        {
            ScribbleServer server;
            QVERIFY(server.start());
            Teacher first(home.path(), server.port());
            QVERIFY(first.start());
            first.send("open " + url.toUtf8());
            QVERIFY(shownIs(first.listUntil(shownIs)));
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
        Teacher second(home.path(), server.port());
        QVERIFY(second.start());
        QVERIFY(shownIs(second.listUntil(shownIs)));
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
};

QTEST_MAIN(TestWebCoursewareRestart)
#include "tst_webcoursewarerestart.moc"
