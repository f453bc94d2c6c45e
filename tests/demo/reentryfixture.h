#pragma once

// The demo class entered, left and entered again by one client as its user
// does it (scripts/run --enter, the header's exit button, the question's OK
// and the start page's "Enter the class"), looked at from outside the client.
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

namespace reentry {

inline constexpr int kWaitMs = DemoRunFixture::kRunWaitMs;

inline constexpr QRgb kPageBlue = 0xff3a8ee6; // the demo start page's header and buttons
// The online test's window with the demo's answer page, at the size the page
// asks for (480 x 360) within the window's margins.
inline constexpr QSize kOnlineTestSize(488, 368);

using xwindows::near;


// Whether the screen shows the start page: its blue header across the window.
inline bool startPageShown(const QImage &screen)
{
    return xwindows::pixelsWhere(screen, screen.rect(), [](QRgb pixel) { return near(pixel, kPageBlue, 4); }).size() >
           20000;
}

// The class page shows: the header bar with its exit button, and no start page.
inline bool classPageShown(const QImage &screen)
{
    return !xwindows::headerExitButton(screen).isNull() && !startPageShown(screen);
}

// The start page's buttons, top to bottom, as the bounding boxes of the
// runs of rows with a button's blue that is not the header band (which spans
// the page). A button under the pointer shows its hover blue: the pointer is
// moved off the buttons before the screen is read.
inline QList<QRect> pageButtons(const QImage &screen)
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
inline QPoint enterButton(const QImage &screen)
{
    const QList<QRect> buttons = pageButtons(screen);
    return buttons.size() == 2 ? buttons.first().center() : QPoint();
}

// Moves the pointer where neither page shows anything that reacts to it.
inline bool pointerAside(const QImage &screen)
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


class ReentryFixture : public DemoRunFixture
{
protected:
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

    // The header's exit button, clicked again a few seconds apart until the
    // question whether to leave shows: the bar takes no click until the
    // class is ready to be left.
    bool leaveQuestionShown(qint64 client)
    {
        QPoint exit;
        if (!waitUntil([&] { return !(exit = xwindows::headerExitButton(xwindows::grabScreen())).isNull(); })) {
            return false;
        }
        QElapsedTimer sinceClick;
        return waitUntil([&] {
            if (!xwindows::confirmDialogButton(client).isNull()) {
                return true;
            }
            if (!sinceClick.isValid() || sinceClick.elapsed() > 3000) {
                xwindows::click(exit);
                sinceClick.start();
            }
            return false;
        });
    }

    // The client's first entry into the class, by scripts/run with these
    // arguments: it enters the class's whiteboard room, and the class shows
    // once the device test is closed, with Mia's raised hand on her tile.
    struct FirstEntry
    {
        qint64 client = 0;
        QString room;
        qint64 self = 0;
        bool withDemoTeacher = false;
    };
    void enterFirst(const QStringList &arguments, FirstEntry &first)
    {
        const QImage screen = xwindows::grabScreen();
        QVERIFY(!screen.isNull());
        // The pointer starts where the class shows nothing that opens on hover.
        QVERIFY(pointerAside(screen));
        QVERIFY(startRun(arguments));
        QVERIFY2(waitUntil([&] { return !clientEnters().isEmpty(); }), howItEnded().constData());
        const QJsonObject firstEnter = clientEnters().constFirst();
        first.room = firstEnter.value(QStringLiteral("room")).toString();
        first.self = firstEnter.value(QStringLiteral("user")).toVariant().toLongLong();
        QVERIFY(!first.room.isEmpty());
        QVERIFY2(waitUntil([&] { return (first.client = clientPid()) != 0; }), howItEnded().constData());
        QVERIFY2(classShownAfterDeviceTest(first.client), howItEnded().constData());
        first.withDemoTeacher = arguments.contains(QStringLiteral("--student"));
        QVERIFY2(waitUntil([&] { return demotiles::miasHandShows(first.client, first.withDemoTeacher); }),
                 howItEnded().constData());
    }

    // Leaves the class by its exit button and the question, and enters it
    // again from the start page: the entry-th entry of the client into the
    // class, which the room's member sees it leave and enter.
    // With onlineTestComing, the demo teacher's online test comes while the
    // question shows, or showed already.
    void leaveAndEnterAgain(qint64 client, const WhiteboardPeer &peer, qint64 self, int entry, bool withDemoTeacher,
                            bool onlineTestComing)
    {
        const QImage screen = xwindows::grabScreen();
        // "Leave classroom" (the teacher's first button) or "OK" (the
        // student's): the start page shows again, and the whiteboard
        // room sees the client go with the class.
        QVERIFY2(leaveQuestionShown(client), howItEnded().constData());
        if (onlineTestComing) {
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

    void initRun() { QVERIFY(setUpRun()); }

    // A row for each role scripts/run signs the client in as: its arguments.
    static void addRoleRows()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("teacher") << QStringList{QStringLiteral("--enter")};
        QTest::newRow("student") << QStringList{QStringLiteral("--student"), QStringLiteral("--enter")};
    }

    // The screen, the client's log and what the script printed where a test
    // failed; then the run ends.
    void cleanupRun(const char *name)
    {
        if (QTest::currentTestFailed()) {
            const QString shot = QDir::temp().filePath(QStringLiteral("%1-failed.png").arg(QLatin1String(name)));
            xwindows::grabScreen().save(shot);
            qWarning().noquote() << "screen at the failure:" << shot;
            QFile log(QDir::temp().filePath(QStringLiteral("%1-failed.log").arg(QLatin1String(name))));
            if (log.open(QIODevice::WriteOnly)) {
                log.write(clientLog());
                qWarning().noquote() << "the client's log:" << log.fileName();
            }
            qWarning().noquote() << QString::fromUtf8(m_output.right(20000));
        }
        tearDownRun();
    }
};

} // namespace reentry
