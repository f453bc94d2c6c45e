// The dice on one member's screen (Xvfb): the commands the teacher's manager
// sends (byte for byte for plain ids, still JSON for hostile ones), the
// received commands each role follows, the dice page in QtWebKit with real
// clicks on the die (xdotool), the face a roll ends on as the screen shows
// it, a number that waits for the page, the page's callback name, the
// remote copy without an assets folder (served by a local fake) and the
// page's centring request.
#include "clientcontextscope.h"
#include "hostiletexts.h"
#include "httpfake.h"
#include "logcapture.h"

#include "foundation/fileutils.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/dice/dicedisplaydialog.h"
#include "tools/dice/dicewebadapter.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

// The IM session with its channel replaced by a record of what it would send.
class RecordingImSession : public DefaultImSession
{
public:
    QStringList sent;
    void sendToUser(const QString &message, const QString &target, bool reliable) override
    {
        if (target.isEmpty() && reliable) {
            sent.append(message);
        }
    }
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString diceMessage(const QString &command)
{
    return QStringLiteral("{\"api\":\"dice\", \"command\": %1, \"version\": \"1.0\"}").arg(command);
}

// The number the page's die was last rolled to ("0" before any roll).
QString pageNumber(QWebView *view)
{
    return view->page()->mainFrame()->findFirstElement(QStringLiteral("#cube")).attribute(QStringLiteral("data-number"));
}

// The number the still die shows face on, as its page tells; empty while it
// turns.
QString pageShowing(QWebView *view)
{
    return view->page()
        ->mainFrame()
        ->findFirstElement(QStringLiteral("#cube"))
        .attribute(QStringLiteral("data-showing"));
}

// The pips that look at the viewer in a picture of the die: dark or red
// blobs on the light sides that are round and filled, as a pip seen face on
// is. A pip on a side seen at a slant is a thin ellipse and does not count.
// Says how many and of which colour ("4 red", "3 dark"), or what it found.
QString pipsFacingTheViewer(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    // The sides and their edges are light grey, the background white, the
    // pips #333333 or #e02424: a pip is what has little green.
    const auto inPip = [&](int x, int y) { return qGreen(image.pixel(x, y)) < 128; };
    QVector<bool> seen(w * h, false);
    int dark = 0;
    int red = 0;
    int slanted = 0;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[y0 * w + x0] || !inPip(x0, y0)) {
                continue;
            }
            QRect bounds;
            int pixels = 0;
            qint64 redness = 0;
            QVector<QPoint> todo{QPoint(x0, y0)};
            seen[y0 * w + x0] = true;
            while (!todo.isEmpty()) {
                const QPoint p = todo.takeLast();
                bounds |= QRect(p, QSize(1, 1));
                ++pixels;
                redness += qRed(image.pixel(p)) - qGreen(image.pixel(p));
                for (const QPoint &step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint next = p + step;
                    if (next.x() >= 0 && next.y() >= 0 && next.x() < w && next.y() < h &&
                        !seen[next.y() * w + next.x()] && inPip(next.x(), next.y())) {
                        seen[next.y() * w + next.x()] = true;
                        todo.append(next);
                    }
                }
            }
            const double aspect = double(qMin(bounds.width(), bounds.height())) / qMax(bounds.width(), bounds.height());
            const double filled = double(pixels) / (bounds.width() * bounds.height());
            if (pixels >= 60 && aspect >= 0.6 && filled >= 0.6) {
                (redness / pixels > 100 ? red : dark)++;
            } else if (pixels >= 4) {
                ++slanted;
            }
        }
    }
    if (red && dark) {
        return QStringLiteral("%1 red and %2 dark").arg(red).arg(dark);
    }
    if (!red && !dark) {
        return QStringLiteral("none (%1 slanted)").arg(slanted);
    }
    return red ? QStringLiteral("%1 red").arg(red) : QStringLiteral("%1 dark").arg(dark);
}

// Runs xdotool while the event loop goes on, so that the client handles each
// click as it lands.
bool xdo(const QStringList &arguments)
{
    QProcess xdotool;
    QSignalSpy finished(&xdotool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForStarted(20000) && (finished.count() > 0 || finished.wait(20000)) &&
           xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace

class TestDice : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RecordingImSession> m_im;
    std::unique_ptr<QWidget> m_board;
    std::unique_ptr<DiceDialogManager> m_manager;
    HttpFake m_remote;

    static ClientContext *context() { return ClientContext::instance(); }

    static bool become(const char *role, const QString &id = QStringLiteral("t1"),
                       const QString &lesson = QStringLiteral("L100"))
    {
        // A user changes only outside a class.
        context()->clearCurrentClass();
        context()->setCurrentUser(compact({{"id", id}, {"type", QLatin1String(role)}, {"name", "N"}, {"token", "x"}}));
        context()->setCurrentClass(compact({{"id", lesson}, {"category", "1vsN"}, {"status", 2}, {"teacherId", "t1"}}));
        return context()->currentUser() && context()->currentUser()->id() == id && context()->currentClass();
    }

    // A command of the teacher t1 in room L100, as a student receives it.
    static QString fromTeacher(QJsonObject command)
    {
        if (!command.contains(QStringLiteral("userid"))) {
            command.insert(QStringLiteral("userid"), QStringLiteral("t1"));
        }
        if (!command.contains(QStringLiteral("roomid"))) {
            command.insert(QStringLiteral("roomid"), QStringLiteral("L100"));
        }
        return compact(command);
    }

    // Waits until the dialog's page registered its roll function.
    static bool pageReady(DiceDisplayDialog *dialog)
    {
        return QTest::qWaitFor(
            [&] { return dialog && dialog->webAdapter() && !dialog->webAdapter()->callbackName().isEmpty(); }, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_remote.start());
        HttpFakeReply page;
        page.body = "<html><body>remote dice</body></html>";
        page.contentType = "text/html; charset=utf-8";
        m_remote.setReply(QStringLiteral("GET"), QStringLiteral("/light_demo/dicedemo/dice.html"), page);
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_im = std::make_unique<RecordingImSession>();
    }

    void init()
    {
        m_im->sent.clear();
        m_board = std::make_unique<QWidget>();
        m_board->setGeometry(200, 150, 1000, 700);
        m_board->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
        m_manager = std::make_unique<DiceDialogManager>();
        m_manager->setAnchorWidget(m_board.get());
    }

    void cleanup()
    {
        m_manager.reset();
        m_board.reset();
        context()->setConfigParam(QStringLiteral("dicePageHost"), QString());
    }

    void cleanupTestCase()
    {
        m_im.reset();
        m_scope.reset();
    }

    void dottedIdentifiers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the page's own") << "random" << true;
        QTest::newRow("dotted") << "dice.roll_1" << true;
        QTest::newRow("dollar") << "$app.$roll" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("call") << "alert(1)" << false;
        QTest::newRow("two statements") << "random;alert" << false;
        QTest::newRow("leading digit") << "1random" << false;
        QTest::newRow("trailing dot") << "random." << false;
        QTest::newRow("double dot") << "a..b" << false;
        QTest::newRow("space") << "a b" << false;
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << false;
        QTest::newRow("bracket") << "window['x']" << false;
        QTest::newRow("too long") << QString(300, QLatin1Char('a')) << false;
    }

    void dottedIdentifiers()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(DiceWebadapter::isDottedIdentifier(name), accepted);
    }

    // The teacher's open, roll and close as the room gets them: the
    // templates byte for byte with plain ids, the number bare.
    void teacherCommandTexts()
    {
        QVERIFY(become("teacher"));
        m_manager->onClickDice();
        QCOMPARE(m_im->sent, QStringList{diceMessage(R"({"cmd": "open","userid":"t1","roomid":"L100"})")});
        m_manager->slot_onDiceNumberChanged(4);
        QCOMPARE(m_im->sent.last(), diceMessage(R"({"cmd": "start","number": 4,"userid":"t1","roomid":"L100"})"));
        m_manager->reset();
        QCOMPARE(m_im->sent.last(), diceMessage(R"({"cmd": "close","userid":"t1","roomid":"L100"})"));
        QVERIFY(!m_manager->dialog());
        QCOMPARE(m_im->sent.size(), 3);
    }

    // Hostile ids stay one JSON value each: a peer reads back what was sent.
    void hostileIdsStayValues_data() { addHostileTextRows(); }

    void hostileIdsStayValues()
    {
        QFETCH(QString, value);
        QVERIFY(become("teacher", value, value));
        const QString lesson = context()->currentClass()->lessonId();
        m_manager->slot_onDiceNumberChanged(6);
        m_manager->reset();
        QCOMPARE(m_im->sent.size(), 2);
        for (const QString &message : qAsConst(m_im->sent)) {
            const QJsonObject parsed = QJsonDocument::fromJson(message.toUtf8()).object();
            QCOMPARE(parsed.value("api").toString(), QStringLiteral("dice"));
            const QJsonObject command = parsed.value("command").toObject();
            QCOMPARE(command.value("userid").toString(), value);
            QCOMPARE(command.value("roomid").toString(), lesson);
        }
        QCOMPARE(QJsonDocument::fromJson(m_im->sent.first().toUtf8()).object().value("command").toObject().value("number"),
                 QJsonValue(6));
    }

    // What a student's manager does with the teacher's commands; its own
    // reset tells nobody.
    void studentFollowsTheTeacher()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        // Another room, or a command naming the student itself: nothing.
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}, {"roomid", "L999"}}));
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}, {"userid", "s1"}}));
        m_manager->reciveDiceMessage(QStringLiteral("not json"));
        QVERIFY(!m_manager->dialog());

        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}}));
        QPointer<DiceDisplayDialog> dialog = m_manager->dialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(300, 330));
        QCOMPARE(dialog->webView()->size(), QSize(278, 273));
        // Students cannot close it themselves.
        QVERIFY(dialog->findChildren<QToolButton *>().isEmpty());
        // Centred over the anchor.
        const QPoint boardCentre = m_board->mapToGlobal(m_board->rect().center());
        QVERIFY((dialog->frameGeometry().center() - boardCentre).manhattanLength() <= 2);
        // A second open changes nothing.
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}}));
        QCOMPARE(m_manager->dialog(), dialog.data());

        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "close"}}));
        QVERIFY(!m_manager->dialog());
        QTRY_VERIFY(!dialog);

        // A start without open opens and rolls; a number as text counts too.
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "start"}, {"number", "3"}}));
        dialog = m_manager->dialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->currentNumber(), 3);
        QVERIFY(pageReady(dialog));
        QTRY_COMPARE(pageNumber(dialog->webView()), QStringLiteral("3"));

        // 0 and 7 show the dialog but never reach the page.
        for (int number : {0, 7}) {
            LogCapture log;
            m_manager->reciveDiceMessage(fromTeacher({{"cmd", "start"}, {"number", number}}));
            QVERIFY(m_manager->dialog() && m_manager->dialog()->isVisible());
            QVERIFY(log.contains(QStringLiteral("DiceWebadapter::notifyDiceNumberToPage:may be callback is not set yet:")));
            QVERIFY(!log.contains(QStringLiteral("DiceWebadapter:eval js:")));
            QCOMPARE(pageNumber(dialog->webView()), QStringLiteral("3"));
        }

        // A student's click on the die reaches the dialog and is ignored.
        QSignalSpy numbers(dialog.data(), &DiceDisplayDialog::signal_numberChanged);
        dialog->webAdapter()->userClick(QStringLiteral("animationstop"));
        QTest::qWait(50);
        QCOMPARE(numbers.count(), 0);

        m_manager->reset();
        QVERIFY(!m_manager->dialog());
        QVERIFY(m_im->sent.isEmpty());
    }

    // A start of 5 before the page loaded waits in the bridge and rolls as
    // soon as the page calls setCallback; a later number replaces it.
    void numberWaitsForThePage()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        LogCapture log;
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "start"}, {"number", 2}}));
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "start"}, {"number", 5}}));
        DiceDisplayDialog *dialog = m_manager->dialog();
        QVERIFY(dialog);
        QVERIFY(log.contains(QStringLiteral("DiceWebadapter::setDiceNumber,callback is not ready,just cache")));
        QCOMPARE(dialog->webAdapter()->waitingNumber(), 5);
        QVERIFY(pageReady(dialog));
        QTRY_COMPARE(pageNumber(dialog->webView()), QStringLiteral("5"));
        QCOMPARE(dialog->webAdapter()->waitingNumber(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("DiceWebadapter:eval js:random(5)")), 1);
        QVERIFY(!log.contains(QStringLiteral("random(2)")));
    }

    // A roll ends with the rolled side facing the viewer, on the teacher's
    // page and on the student's, whatever the die showed before and also
    // when a second number comes while it turns: the screen shows that
    // side's pips (1 and 4 red) and no other side face on.
    void rollEndsOnItsNumber_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QList<int>>("rolls");
        for (int number = 1; number <= 6; ++number) {
            QTest::addRow("teacher rolls %d", number) << QStringLiteral("teacher") << QList<int>{number};
            QTest::addRow("student sees %d after %d", number, number % 6 + 1)
                << QStringLiteral("student") << QList<int>{number % 6 + 1, number};
        }
        QTest::newRow("student sees 3 after 3") << QStringLiteral("student") << QList<int>{3, 3};
        QTest::newRow("student sees 5 that came while 2 turned") << QStringLiteral("student") << QList<int>{-2, 5};
    }

    void rollEndsOnItsNumber()
    {
        QFETCH(QString, role);
        QFETCH(QList<int>, rolls);
        const bool teacher = role == QLatin1String("teacher");
        QVERIFY(become(teacher ? "teacher" : "student", teacher ? QStringLiteral("t1") : QStringLiteral("s1")));
        if (teacher) {
            m_manager->onClickDice();
        } else {
            m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}}));
        }
        DiceDisplayDialog *dialog = m_manager->dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(pageReady(dialog));
        QWebView *view = dialog->webView();
        const auto roll = [&](int number) {
            if (teacher) {
                dialog->showDiceAnimation(number);
            } else {
                m_manager->reciveDiceMessage(fromTeacher({{"cmd", "start"}, {"number", number}}));
            }
        };
        // A negative number rolls and goes on without waiting for the end.
        for (int number : qAsConst(rolls)) {
            roll(qAbs(number));
            QTRY_COMPARE(pageNumber(view), QString::number(qAbs(number)));
            if (number > 0) {
                QTRY_COMPARE_WITH_TIMEOUT(pageShowing(view), QString::number(number), 30000);
            }
        }
        const int number = rolls.last();
        const QString expected = QStringLiteral("%1 %2").arg(number).arg(number == 1 || number == 4 ? "red" : "dark");
        const auto onScreen = [&] {
            const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .toImage();
        };
        // The page's last picture reaches the screen after it says so.
        QTRY_COMPARE_WITH_TIMEOUT(pipsFacingTheViewer(onScreen()), expected, 10000);
    }

    // Only a dotted identifier is ever run as the page's roll function.
    void onlyDottedCallbacksRun()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}}));
        DiceDisplayDialog *dialog = m_manager->dialog();
        QVERIFY(pageReady(dialog));
        DiceWebadapter *bridge = dialog->webAdapter();
        LogCapture log;
        bridge->setCallback(QStringLiteral("document.title='owned';random"));
        QCOMPARE(bridge->callbackName(), QStringLiteral("random"));
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "start"}, {"number", 6}}));
        QTRY_COMPARE(pageNumber(dialog->webView()), QStringLiteral("6"));
        QVERIFY(dialog->webView()->title() != QLatin1String("owned"));
        QVERIFY(!log.contains(QStringLiteral("owned')")));
    }

    // The teacher's die under the real pointer: a click on the resting die
    // rolls a new number from 1 to 6 and sends it; a click while it turns
    // plays and sends the same number again.
    void teacherClicksTheDie()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
        QVERIFY(become("teacher"));
        m_manager->onClickDice();
        DiceDisplayDialog *dialog = m_manager->dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The teacher can close it.
        QCOMPARE(dialog->findChildren<QToolButton *>().size(), 1);
        QVERIFY(pageReady(dialog));
        m_im->sent.clear();

        QWebView *view = dialog->webView();
        const QRect cube = view->page()->mainFrame()->findFirstElement(QStringLiteral("#cube")).geometry();
        QVERIFY(!cube.isEmpty());
        const QPoint target = view->mapToGlobal(cube.center());
        QSignalSpy numbers(dialog, &DiceDisplayDialog::signal_numberChanged);
        QVERIFY(xdo({"mousemove", "--sync", QString::number(target.x()), QString::number(target.y())}));
        // The second click lands once the first roll is seen, while it turns
        // (2.3 s); two clicks close together must not count as a double click.
        QApplication::setDoubleClickInterval(1);
        LogCapture clicks;
        QVERIFY(xdo({"click", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(numbers.count(), 1, 20000);
        QVERIFY(xdo({"click", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(numbers.count(), 2, 20000);
        QCOMPARE(clicks.count(QStringLiteral("DiceWebadapter::userClick:animationstop")), 1);
        QCOMPARE(clicks.count(QStringLiteral("DiceWebadapter::userClick:animationrunning")), 1);
        const int rolled = numbers.at(0).at(0).toInt();
        QVERIFY(rolled >= 1 && rolled <= 6);
        QCOMPARE(numbers.at(1).at(0).toInt(), rolled);
        QTRY_COMPARE(m_im->sent.size(), 2);
        QCOMPARE(m_im->sent.first(), diceMessage(QStringLiteral(R"({"cmd": "start","number": %1,"userid":"t1","roomid":"L100"})")
                                                     .arg(rolled)));
        QCOMPARE(m_im->sent.at(1), m_im->sent.at(0));
        QTRY_COMPARE(pageNumber(view), QString::number(rolled));

        // Its close button tells the room.
        QPointer<DiceDisplayDialog> guard = dialog;
        dialog->findChild<QToolButton *>()->click();
        QTRY_VERIFY(!guard);
        QCOMPARE(m_im->sent.last(), diceMessage(R"({"cmd": "close","userid":"t1","roomid":"L100"})"));
    }

    // Without an assets folder nothing is written elsewhere: the remote copy
    // is loaded from the configured host.
    void remoteCopyWithoutAssets()
    {
        QVERIFY(become("teacher"));
        QString data;
        QVERIFY(ensureAppDataDir(data));
        const QString assets = data + QStringLiteral("/assets");
        QDir(assets).removeRecursively();
        QFile blocker(assets);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        context()->setConfigParam(QStringLiteral("dicePageHost"), m_remote.baseUrl() + QStringLiteral("/"));
        LogCapture log;
        QCOMPARE(DiceDisplayDialog::dicePageUrl(), QString());
        m_manager->onClickDice();
        QVERIFY(log.contains(QStringLiteral("DiceDisplayDialog::initViewResetWebadapter:release file failed")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_remote.requests().isEmpty(), 20000);
        QCOMPARE(m_remote.requests().first().path, QStringLiteral("/light_demo/dicedemo/dice.html"));
        QVERIFY(!QFile::exists(QStringLiteral("/dice.html")));
        QFile::remove(assets);
        // With the folder back, the page is written there.
        const QString local = DiceDisplayDialog::dicePageUrl();
        QCOMPARE(local, QDir(assets).filePath(QStringLiteral("dice.html")));
        QVERIFY(QFile::exists(local));
    }

    // "content" centres over the content frame, halves rounded down, also
    // when the dialog is larger than the frame (it lies left of and above
    // the frame's origin then).
    void contentCentring()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        QWidget *content = new QWidget(m_board.get());
        content->setGeometry(101, 51, 101, 61);
        content->show();
        m_manager->setAnchorWidget(content);
        m_manager->reciveDiceMessage(fromTeacher({{"cmd", "open"}}));
        DiceDisplayDialog *dialog = m_manager->dialog();
        QVERIFY(dialog);
        dialog->slot_onRequestCenterWindow(QStringLiteral("content"));
        const QPoint origin = content->mapToGlobal(QPoint(0, 0));
        QCOMPARE(dialog->pos(), QPoint(origin.x() + ((101 - 300) >> 1), origin.y() + ((61 - 330) >> 1)));
        QVERIFY(dialog->x() < origin.x() && dialog->y() < origin.y());
        const QPoint before = dialog->pos();
        dialog->slot_onRequestCenterWindow(QStringLiteral("elsewhere"));
        QCOMPARE(dialog->pos(), before);
    }
};

QTEST_MAIN(TestDice)
#include "tst_dice.moc"
