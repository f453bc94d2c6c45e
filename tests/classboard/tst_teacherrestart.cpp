// A teacher's client killed (SIGKILL) in an ongoing class and started again
// on the same folders: the documents of the class come back in the order
// they were opened, the document shown last is opened again from the store,
// and numbered whiteboards continue where they were; the strokes of the
// whiteboard shown come back from the local store onto its drawing area, and
// the join follower hears of the finished recovery 1200 ms later.
#include "scribble/scribbleserver.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef TEACHERBOARD_CHILD
#error "TEACHERBOARD_CHILD must name the teacher board program"
#endif

namespace {

constexpr int waitMs = 20000;

// One run of teacherboard_child on the folders of the test.
class TeacherChild
{
public:
    explicit TeacherChild(const QString &home)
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
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    }

    ~TeacherChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QStringList &arguments = QStringList())
    {
        m_process.start(QStringLiteral(TEACHERBOARD_CHILD), arguments);
        return m_process.waitForStarted(10000) && QTest::qWaitFor([this] { return m_ready; }, waitMs);
    }

    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // The end a crash gives: no clean-up at all.
    bool killHard()
    {
        m_process.kill();
        return m_process.waitForFinished(10000);
    }

    // The document URLs of the "openDoc" commands sent so far, in order.
    QStringList openedUrls() const
    {
        QStringList urls;
        for (const QJsonObject &command : m_sent) {
            if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("openDoc")) {
                urls << command.value(QStringLiteral("docUrl")).toString();
            }
        }
        return urls;
    }

    // Draws a stroke with the pen on the drawing area shown; false while
    // none is shown.
    bool draw(QPoint from, QPoint to)
    {
        m_drawn = -1;
        send(QStringLiteral("draw %1 %2 %3 %4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()).toUtf8());
        return QTest::qWaitFor([this] { return m_drawn >= 0; }, waitMs) && m_drawn == 1;
    }

    // The screen under the drawing area shown; null when there is none.
    QImage grab(const QString &file)
    {
        m_grabbed = -1;
        send("grab " + file.toUtf8());
        if (!QTest::qWaitFor([this] { return m_grabbed >= 0; }, waitMs) || m_grabbed != 1) {
            return QImage();
        }
        return QImage(file);
    }

    // Milliseconds from the recovery marked finished to the join follower's
    // report; -1 until reported.
    qint64 recoveryReportDelay() const { return m_recoveryReportDelay; }

    // Asks for the board's documents until the condition holds on an answer.
    QJsonObject listUntil(const std::function<bool(const QJsonObject &)> &condition)
    {
        QJsonObject answer;
        const bool held = QTest::qWaitFor(
            [&] {
                m_list = QJsonObject();
                send("list");
                if (!QTest::qWaitFor([this] { return !m_list.isEmpty(); }, waitMs)) {
                    return false;
                }
                answer = m_list;
                return condition(answer);
            },
            waitMs);
        if (!held) {
            qWarning().noquote() << "the last answer did not hold:" << QJsonDocument(answer).toJson();
        }
        return answer;
    }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QJsonObject line = QJsonDocument::fromJson(m_pending.left(end)).object();
            m_pending.remove(0, end + 1);
            const QString type = line.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("ready")) {
                m_ready = true;
            } else if (type == QLatin1String("sent")) {
                m_sent << line.value(QStringLiteral("command")).toObject();
            } else if (type == QLatin1String("list")) {
                m_list = line;
            } else if (type == QLatin1String("drawn")) {
                m_drawn = line.value(QStringLiteral("ok")).toBool() ? 1 : 0;
            } else if (type == QLatin1String("grab")) {
                m_grabbed = line.value(QStringLiteral("ok")).toBool() ? 1 : 0;
            } else if (type == QLatin1String("recovery") && m_recoveryReportDelay < 0) {
                m_recoveryReportDelay = qint64(line.value(QStringLiteral("reportedMs")).toDouble()
                                               - line.value(QStringLiteral("finishedMs")).toDouble());
            }
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    bool m_ready = false;
    QList<QJsonObject> m_sent;
    QJsonObject m_list;
    int m_drawn = -1;
    int m_grabbed = -1;
    qint64 m_recoveryReportDelay = -1;
};

// The teacher's pen colour of the scribble engine on a grab.
bool isInk(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Ink in the square of the given half size around the point.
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
            TeacherChild first(home.path());
            QVERIFY(first.start());
            first.send("open " + pictureA.toUtf8());
            first.send("open " + pictureB.toUtf8());
            first.send("whiteboard");
            QTRY_COMPARE_WITH_TIMEOUT(first.openedUrls(), opened, waitMs);
            const QJsonObject before = first.listUntil([](const QJsonObject &list) {
                return list.value(QStringLiteral("pending")).toInt() == 0;
            });
            QCOMPARE(toStrings(before.value(QStringLiteral("paths")).toArray()), opened);
            QCOMPARE(before.value(QStringLiteral("current")).toString(), QStringLiteral("1.blank"));
            QVERIFY(first.killHard());
        }

        TeacherChild second(home.path());
        QVERIFY(second.start());
        const QJsonObject after = second.listUntil([](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0
                   && list.value(QStringLiteral("current")).toString() == QLatin1String("1.blank");
        });
        // The stored list rebuilt in its order, the shown whiteboard opened
        // again from the store and announced to the class.
        QCOMPARE(toStrings(after.value(QStringLiteral("paths")).toArray()), opened);
        QCOMPARE(after.value(QStringLiteral("current")).toString(), QStringLiteral("1.blank"));
        QVERIFY(second.openedUrls().contains(QStringLiteral("1.blank")));
        QCOMPARE(after.value(QStringLiteral("whiteboards")).toInt(), 1);

        second.send("whiteboard");
        QTRY_VERIFY_WITH_TIMEOUT(second.openedUrls().contains(QStringLiteral("2.blank")), waitMs);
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
            TeacherChild first(home.path());
            QVERIFY(first.start({QStringLiteral("--scribble-port"), QString::number(server.port()),
                                 QStringLiteral("--slide"), courseware}));
            QTRY_COMPARE_WITH_TIMEOUT(first.openedUrls(), (QStringList{QStringLiteral("0.blank"), courseware}),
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
                return list.value(QStringLiteral("pending")).toInt() == 0
                       && list.value(QStringLiteral("current")).toString() == QLatin1String("0.blank");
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
        TeacherChild second(home.path());
        QVERIFY(second.start({QStringLiteral("--scribble-port"), QString::number(server.port()),
                              QStringLiteral("--slide"), courseware}));
        const QJsonObject after = second.listUntil([](const QJsonObject &list) {
            return list.value(QStringLiteral("pending")).toInt() == 0
                   && list.value(QStringLiteral("current")).toString() == QLatin1String("0.blank");
        });
        QCOMPARE(toStrings(after.value(QStringLiteral("paths")).toArray()),
                 (QStringList{QStringLiteral("0.blank"), QStringLiteral("1.blank")}));
        // The join follower hears of the end of the recovery 1200 ms after it
        // was marked (the mark is looked at every 2 ms).
        QTRY_VERIFY_WITH_TIMEOUT(second.recoveryReportDelay() >= 0, waitMs);
        QVERIFY2(second.recoveryReportDelay() >= 1150 && second.recoveryReportDelay() < 3000,
                 qPrintable(QString::number(second.recoveryReportDelay())));
        // The stored documents replaced the class's courseware.
        QVERIFY(!second.openedUrls().contains(courseware));

        const QString grabFile = home.filePath(QStringLiteral("restored.png"));
        QImage restored;
        QTRY_VERIFY_WITH_TIMEOUT((restored = second.grab(grabFile), inkNear(restored, (diagonalFrom + diagonalTo) / 2)),
                                 waitMs);
        QVERIFY(inkNear(restored, diagonalFrom + (diagonalTo - diagonalFrom) / 4));
        QVERIFY(inkNear(restored, (lastFrom + lastTo) / 2));
        QVERIFY(!inkNear(restored, (lineFrom + lineTo) / 2, 20));
    }
};

QTEST_MAIN(TestTeacherRestart)
#include "tst_teacherrestart.moc"
