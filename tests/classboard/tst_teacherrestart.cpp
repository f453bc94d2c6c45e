// A teacher's client killed (SIGKILL) in an ongoing class and started again
// on the same folders: the documents of the class come back in the order
// they were opened, the document shown last is opened again from the store,
// and numbered whiteboards continue where they were.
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

    bool start()
    {
        m_process.start(QStringLiteral(TEACHERBOARD_CHILD), QStringList());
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
            }
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    bool m_ready = false;
    QList<QJsonObject> m_sent;
    QJsonObject m_list;
};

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
};

QTEST_MAIN(TestTeacherRestart)
#include "tst_teacherrestart.moc"
