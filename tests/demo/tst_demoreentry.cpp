// scripts/run --enter, then "Leave classroom" and the start page's "Enter the
// class", twice: three entries into the demo class by one client, as the
// teacher and as the student, looked at from outside the client. Each entry
// shows the class page on the screen, with Mia's raised hand on her tile (as
// the class has it then: she raises it again whenever the teacher comes back,
// and a student entering is told it by the demo teacher), and the class's
// whiteboard room (a member of the test's own on the scribble server) sees
// the client enter it and, at each leave, go; each leave is taken, the
// student's first one with the demo teacher's online test coming (or open)
// while the question shows, which stays above the test. After the third
// entry the class still works: a member entering the whiteboard room then is
// given its pen colour by the client through the signalling server, and the
// client never dies on the way.
#include "demorunfixture.h"
#include "demotiles.h"
#include "xwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = DemoRunFixture::kRunWaitMs;

constexpr QRgb kPageBlue = 0xff3a8ee6; // the demo start page's header and buttons
// The online test's window with the demo's answer page, at the size the page
// asks for (480 x 360) within the window's margins.
constexpr QSize kOnlineTestSize(488, 368);

using xwindows::near;

// Whether the screen shows the start page: its blue header across the window.
bool startPageShown(const QImage &screen)
{
    return xwindows::pixelsWhere(screen, screen.rect(), [](QRgb pixel) { return near(pixel, kPageBlue, 4); }).size() >
           20000;
}

// The class page shows: the header bar with its exit button, and no start page.
bool classPageShown(const QImage &screen)
{
    return !xwindows::headerExitButton(screen).isNull() && !startPageShown(screen);
}

// The start page's buttons, top to bottom, as the bounding boxes of the
// runs of rows with a button's blue that is not the header band (which spans
// the page). A button under the pointer shows its hover blue: the pointer is
// moved off the buttons before the screen is read.
QList<QRect> pageButtons(const QImage &screen)
{
    QList<QRect> buttons;
    QRect current;
    for (int y = 0; y < screen.height(); ++y) {
        QRect row;
        int blue = 0;
        for (int x = 0; x < screen.width(); ++x) {
            if (near(screen.pixel(x, y), kPageBlue, 3)) {
                ++blue;
                row |= QRect(x, y, 1, 1);
            }
        }
        if (blue > 20 && blue < 400) {
            current |= row;
        } else if (!current.isNull()) {
            if (current.height() >= 10) {
                buttons << current;
            }
            current = QRect();
        }
    }
    return buttons;
}

// "Enter the class", above "Watch the replay"; null until both show.
QPoint enterButton(const QImage &screen)
{
    const QList<QRect> buttons = pageButtons(screen);
    return buttons.size() == 2 ? buttons.first().center() : QPoint();
}

// Moves the pointer where neither page shows anything that reacts to it.
bool pointerAside(const QImage &screen)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(screen.width() / 2),
                              QString::number(screen.height() * 3 / 4)}) == 0;
}

// A member of the class's whiteboard room: a connection of the test's own to
// the run's scribble server, speaking its wire (one JSON object a line).
class WhiteboardPeer
{
public:
    bool enter(quint16 port, const QString &room, qint64 user)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            while (m_socket.canReadLine()) {
                m_received << QJsonDocument::fromJson(m_socket.readLine()).object();
            }
        });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(kWaitMs)) {
            return false;
        }
        const QJsonObject enter{{QStringLiteral("op"), QStringLiteral("enter")},
                                {QStringLiteral("room"), room},
                                {QStringLiteral("user"), user},
                                {QStringLiteral("name"), QStringLiteral("Peer %1").arg(user)},
                                {QStringLiteral("role"), 2},
                                {QStringLiteral("type"), 2},
                                {QStringLiteral("rejoin"), false}};
        m_socket.write(QJsonDocument(enter).toJson(QJsonDocument::Compact) + '\n');
        return QTest::qWaitFor([this] { return count(QStringLiteral("entered"), -1) > 0; }, kWaitMs);
    }

    // The messages of that op about that user (-1: any) the room sent.
    int count(const QString &op, qint64 user) const
    {
        int n = 0;
        for (const QJsonObject &message : m_received) {
            n += message.value(QStringLiteral("op")).toString() == op &&
                 (user < 0 || message.value(QStringLiteral("user")).toVariant().toLongLong() == user);
        }
        return n;
    }

    // The ops of the room's messages about that user, oldest first.
    QStringList opsAbout(qint64 user) const
    {
        QStringList ops;
        for (const QJsonObject &message : m_received) {
            if (message.value(QStringLiteral("user")).toVariant().toLongLong() == user) {
                ops << message.value(QStringLiteral("op")).toString();
            }
        }
        return ops;
    }

private:
    QTcpSocket m_socket;
    QList<QJsonObject> m_received;
};

} // namespace

class TestDemoReentry : public DemoRunFixture
{
    Q_OBJECT

private:
    // The JSON lines of a server's log in the run folder.
    QList<QJsonObject> logLines(const QString &name) const
    {
        QList<QJsonObject> lines;
        for (const QByteArray &line : runFile(name).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.isEmpty()) {
                lines << object;
            }
        }
        return lines;
    }

    // The scribble server's port, from its first line.
    quint16 scribblePort() const
    {
        for (const QJsonObject &line : logLines(QStringLiteral("scribble-server.log"))) {
            if (line.value(QStringLiteral("type")) == QLatin1String("listening")) {
                return quint16(line.value(QStringLiteral("port")).toInt());
            }
        }
        return 0;
    }

    // The enters into a whiteboard room the scribble server received from
    // others than the test's own members, oldest first.
    QList<QJsonObject> clientEnters() const
    {
        QList<QJsonObject> enters;
        for (const QJsonObject &line : logLines(QStringLiteral("scribble-server.log"))) {
            const QJsonObject message = line.value(QStringLiteral("message")).toObject();
            if (message.value(QStringLiteral("op")) == QLatin1String("enter") &&
                message.value(QStringLiteral("user")).toVariant().toLongLong() < 9900) {
                enters << message;
            }
        }
        return enters;
    }

    // After an entry: the device test the entry opens over the class is
    // closed as a window manager's close button does, and the class page
    // shows without it.
    bool classShownAfterDeviceTest(qint64 client)
    {
        quint64 deviceTest = 0;
        return waitUntil([&] { return (deviceTest = xwindows::deviceTestWindow(client)) != 0; }) &&
               xwindows::requestClose(deviceTest) && waitUntil([&] {
                   return xwindows::deviceTestWindow(client) == 0 && classPageShown(xwindows::grabScreen());
               });
    }

private slots:
    void init() { QVERIFY(setUpRun()); }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QString shot = QDir::temp().filePath(QStringLiteral("tst_demoreentry-failed.png"));
            xwindows::grabScreen().save(shot);
            qWarning().noquote() << "screen at the failure:" << shot;
            QFile log(QDir::temp().filePath(QStringLiteral("tst_demoreentry-failed.log")));
            if (log.open(QIODevice::WriteOnly)) {
                log.write(clientLog());
                qWarning().noquote() << "the client's log:" << log.fileName();
            }
            qWarning().noquote() << QString::fromUtf8(m_output.right(20000));
        }
        tearDownRun();
    }

    void enteringThreeTimes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("teacher") << QStringList{QStringLiteral("--enter")};
        QTest::newRow("student") << QStringList{QStringLiteral("--student"), QStringLiteral("--enter")};
    }

    void enteringThreeTimes()
    {
        QFETCH(QStringList, arguments);
        const QImage screen = xwindows::grabScreen();
        QVERIFY(!screen.isNull());
        // The pointer starts where the class shows nothing that opens on hover.
        QVERIFY(pointerAside(screen));
        QVERIFY(startRun(arguments));

        // The first entry: the client enters the class's whiteboard room.
        QVERIFY2(waitUntil([&] { return !clientEnters().isEmpty(); }), howItEnded().constData());
        const QJsonObject firstEnter = clientEnters().constFirst();
        const QString room = firstEnter.value(QStringLiteral("room")).toString();
        const qint64 self = firstEnter.value(QStringLiteral("user")).toVariant().toLongLong();
        QVERIFY(!room.isEmpty());
        qint64 client = 0;
        QVERIFY2(waitUntil([&] { return (client = clientPid()) != 0; }), howItEnded().constData());
        QVERIFY2(classShownAfterDeviceTest(client), howItEnded().constData());
        const bool withDemoTeacher = arguments.contains(QStringLiteral("--student"));
        QVERIFY2(waitUntil([&] { return demotiles::miasHandShows(client, withDemoTeacher); }),
                 howItEnded().constData());
        // A member of the test's own in that room from now on.
        WhiteboardPeer peer;
        QVERIFY(peer.enter(scribblePort(), room, 9901));

        for (int entry = 2; entry <= 3; ++entry) {
            // "Leave classroom" (the teacher's first button) or "OK" (the
            // student's): the start page shows again, and the whiteboard
            // room sees the client go with the class.
            QPoint exit;
            QVERIFY2(waitUntil([&] { return !(exit = xwindows::headerExitButton(xwindows::grabScreen())).isNull(); }),
                     howItEnded().constData());
            // Clicked again, a few seconds apart, until the question shows:
            // the bar takes no click until the class is ready to be left.
            QElapsedTimer sinceClick;
            QVERIFY2(waitUntil([&] {
                         if (!xwindows::confirmDialogButton(client).isNull()) {
                             return true;
                         }
                         if (!sinceClick.isValid() || sinceClick.elapsed() > 3000) {
                             xwindows::click(exit);
                             sinceClick.start();
                         }
                         return false;
                     }),
                     howItEnded().constData());
            if (withDemoTeacher && entry == 2) {
                // The demo teacher's online test comes while the question
                // shows (or showed already): the question stays above it,
                // its buttons in sight, and is answered there.
                quint64 test = 0;
                QVERIFY2(waitUntil([&] { return (test = xwindows::windowSized(client, {kOnlineTestSize})) != 0; }),
                         howItEnded().constData());
                const quint64 question = xwindows::windowSized(client, {QSize(360, 214)});
                QVERIFY(xwindows::frameGeometry(question).intersects(xwindows::frameGeometry(test)));
                QVERIFY2(waitUntil([&] { return !xwindows::confirmDialogButton(client).isNull(); }),
                         "the question does not show above the online test");
            }
            QVERIFY2(
                answerQuestionUntil(client, [&] { return peer.count(QStringLiteral("userLeft"), self) == entry - 1; }),
                howItEnded().constData());
            QPoint enter;
            QVERIFY(pointerAside(screen));
            QVERIFY2(waitUntil([&] {
                         const QImage now = xwindows::grabScreen();
                         return startPageNow().contains(QLatin1String("Enter the class")) && startPageShown(now) &&
                                !(enter = enterButton(now)).isNull();
                     }),
                     howItEnded().constData());

            // "Enter the class": the class page again, in the same client,
            // whose whiteboard room entry the member sees.
            QVERIFY(xwindows::click(enter));
            QVERIFY2(waitUntil([&] { return peer.count(QStringLiteral("userEntered"), self) == entry - 1; }),
                     howItEnded().constData());
            QVERIFY2(classShownAfterDeviceTest(client), howItEnded().constData());
            QVERIFY2(waitUntil([&] { return demotiles::miasHandShows(client, withDemoTeacher); }),
                     howItEnded().constData());
            QCOMPARE(clientPid(), client);
            QCOMPARE(clientEnters().size(), entry);
        }

        // The class works after the third entry: a member entering the
        // whiteboard room now is handed a pen colour by the client's board
        // (through the signalling server), and the client lives on.
        WhiteboardPeer newcomer;
        QVERIFY(newcomer.enter(scribblePort(), room, 9902));
        const auto colourMessages = [&] {
            QByteArray found;
            for (const QJsonObject &line : logLines(QStringLiteral("signalling-server.log"))) {
                const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
                if (line.value(QStringLiteral("type")) == QLatin1String("event") && text.contains("setScribbleColor") &&
                    text.contains("9902")) {
                    found += text + '\n';
                }
            }
            return found;
        };
        QVERIFY2(waitUntil([&] { return !colourMessages().isEmpty(); }), howItEnded().constData());
        // The whiteboard room holds the client once: since the member came,
        // it left twice and entered twice, each time in turn.
        QCOMPARE(peer.opsAbout(self), QStringList({QStringLiteral("userLeft"), QStringLiteral("userEntered"),
                                                   QStringLiteral("userLeft"), QStringLiteral("userEntered")}));
        QCOMPARE(newcomer.count(QStringLiteral("userLeft"), self), 0);
        QVERIFY2(waitUntil([&] { return classPageShown(xwindows::grabScreen()); }), howItEnded().constData());
        QCOMPARE(clientPid(), client);
        QVERIFY(m_run->state() == QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestDemoReentry)
#include "tst_demoreentry.moc"
