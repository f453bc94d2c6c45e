// The Qy header bar as a teacher, a student and an assistant see it: the
// start button through the class statuses and after a refused toggle, the
// title cuts per language, and the leave flows with their confirmations,
// also when the bar or its class goes while a confirmation is open.
#include "clientcontextscope.h"
#include "mainwindowfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/commandcontroller.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classroom/qy/qyclassboardheaderbar.h"
#include "recording/recordinglabel.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The role goes into the JSON text as it stands, without escaping, so it has to be a plain word
// such as "teacher". The id, name and token are the same for every role.
QString userJson(const QString &role)
{
    return QStringLiteral(R"({"id":"u1","name":"Name","type":"%1","token":"t"})").arg(role);
}

// Building the text through QJsonObject escapes the title, so titles with quotes or markup
// characters still give valid JSON.
QString classJson(int status, const QString &title)
{
    // The JSON carries the status one lower than the number the tests use: 2 for an ongoing class
    // is written as 1.
    QJsonObject object{{"id", "L1"}, {"category", "1vsN"}, {"status", status - 1}, {"title", title}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Expected texts are looked up by key when the check runs, so the comparisons hold in whichever
// language is set.
QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// Presses the named button of every confirmation that opens; keeps the texts.
class ConfirmAnswerer : public QObject
{
public:
    // exitClassRoom() does not return while its confirmation is open, so the answer has to come
    // from a timer that fires inside the dialog's event loop. "ok" and "cancel" use the dialog's
    // own methods; another value, such as "endclass", is taken as the object name of a push button
    // in the dialog.
    explicit ConfirmAnswerer(const QString &button)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(widget);
                // A closed dialog can remain among the top-level widgets until it is deleted;
                // skipping hidden ones keeps it from being recorded and answered again.
                if (!dialog || !dialog->isVisible()) {
                    continue;
                }
                // The text is read before the click, because the click may close the dialog.
                texts << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
                if (m_button == QLatin1String("ok")) {
                    dialog->clickOk();
                } else if (m_button == QLatin1String("cancel")) {
                    dialog->clickCancel();
                } else if (auto *button = dialog->findChild<QPushButton *>(m_button)) {
                    button->click();
                }
            }
        });
        m_timer.start(20);
    }

    // Gets one entry per tick that finds a visible confirmation, so a dialog that stayed open
    // after its answer would show up as a repeated text.
    QStringList texts;

private:
    QString m_button;
    QTimer m_timer;
};

} // namespace

// Each test gets a new client context in init() and builds its bar with makeBar(), which sets the
// user and the class first. The bar is then driven directly through its slots and child widgets,
// found by object name, and the results are read from widget state and signal spies.
class TestQyClassBoardHeaderBar : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // The user and the class are set before the bar is constructed, so it sees them from the
    // start. The returned pointer stays owned by m_bar and is valid only until that is reset,
    // released or replaced.
    QyClassBoardHeaderBar *makeBar(const QString &role, int status, const QString &title = QStringLiteral("T"))
    {
        context()->setCurrentUser(userJson(role));
        context()->setCurrentClass(classJson(status, title));
        m_bar = std::make_unique<QyClassBoardHeaderBar>();
        m_bar->setup();
        // Switching off first makes the following switch on a real change, whatever state the
        // command was in. It ends enabled, which the leave tests rely on as their starting point.
        context()->classController()->exitClassCommand()->setEnabled(false);
        context()->classController()->exitClassCommand()->setEnabled(true);
        return m_bar.get();
    }

    // Declared before m_bar so that, by reverse member destruction too, the bar goes before the
    // context it was built on.
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<QyClassBoardHeaderBar> m_bar;

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row inherits
    // the user, class or language of another.
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
    }

    void cleanup()
    {
        // The bar goes first, while the context it works with still exists.
        m_bar.reset();
        m_scope.reset();
    }

    void startButtonFollowsTheStatus()
    {
        QyClassBoardHeaderBar *bar = makeBar(QStringLiteral("teacher"), 1);
        QVERIFY(bar->isEnabled());
        auto *button = bar->findChild<QPushButton *>(QStringLiteral("startButton"));
        QVERIFY(button);
        // The bar is never shown here, so isVisible() would be false in any case; isHidden() tells
        // whether the widget itself was hidden.
        QVERIFY(button->parentWidget()->isHidden());
        ClassEntry *entry = context()->currentClass();
        bar->onClassStatusUpdated(entry);
        QCOMPARE(button->text(), ui("startClass"));
        QVERIFY(button->isEnabled());
        QSignalSpy toggle(bar, &ClassBoardHeaderBar::signal_toggleClass);
        button->click();
        QCOMPARE(toggle.count(), 1);
        // The button stays disabled while the toggle is pending, so a second click cannot send
        // another request.
        QVERIFY(!button->isEnabled());
        // A refused start gives the button back.
        emit NotificationCenter::instance()->signal_failedToToggleClass(entry);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), ui("startClass"));
        // The entry gets its new status before the bar is told, so the handler sees the state it
        // is being notified of.
        entry->setStatus(2);
        bar->onClassStarted(entry);
        QCOMPARE(button->text(), ui("endClass"));
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("classstateLabel"))->text(), ui("classongoing"));
        entry->setStatus(3);
        bar->onClassEnded(entry);
        QVERIFY(button->parentWidget()->isHidden());
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("classstateLabel"))->text(), ui("classfinished"));
    }

    // The record state shows and hides the recording label; the class end
    // and the reset put it back to not recording, so that the next record
    // start shows it again.
    void theRecordingLabelFollowsTheRecordState()
    {
        QyClassBoardHeaderBar *bar = makeBar(QStringLiteral("teacher"), 2);
        auto *label = bar->findChild<RecordingLabel *>(QStringLiteral("onRecordingLabel"));
        QVERIFY(label);
        QVERIFY(label->isHidden());
        QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // The label text is padded with six spaces in front and four behind, and the comparison
        // includes them.
        const QString recording = QStringLiteral("      ") + ui("recording") + QStringLiteral("    ");
        bar->setRecording(true);
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), recording);
        bar->setRecording(false);
        QVERIFY(label->isHidden());
        // The text changes to the failure message even though the label is hidden at the same
        // moment.
        QCOMPARE(label->text(), QStringLiteral("      ") + ui("recordfail") + QStringLiteral("    "));
        bar->setRecording(true);
        QVERIFY(!label->isHidden());
        bar->onClassEnded(context()->currentClass());
        QVERIFY(label->isHidden());
        bar->setRecording(true);
        QVERIFY(!label->isHidden());
        bar->reset();
        QVERIFY(label->isHidden());
        bar->setRecording(true);
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), recording);
    }

    // The length counts the whole title, while shown leaves out the dots. The rows sit at or
    // around the limits: 22 in Chinese stays whole and 30 is cut to 22; in English 30 stays whole
    // and 51 loses one character.
    void titleCutsPerLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        QTest::newRow("30 in Chinese") << "ch" << 30 << 22;
        QTest::newRow("22 in Chinese") << "ch" << 22 << 22;
        QTest::newRow("30 in English") << "en" << 30 << 30;
        QTest::newRow("51 in English") << "en" << 51 << 50;
    }

    void titleCutsPerLanguage()
    {
        QFETCH(QString, language);
        QFETCH(int, length);
        QFETCH(int, shown);
        context()->setLanguage(language);
        // The leading tag takes three characters, so length must be at least 3; a length of 30
        // gives the tag and 27 letters.
        const QString title = QStringLiteral("<b>") + QString(length - 3, QLatin1Char('z'));
        QyClassBoardHeaderBar *bar = makeBar(QStringLiteral("student"), 1, title);
        bar->updateClassInfo(context()->currentClass());
        auto *label = bar->findChild<QLabel *>(QStringLiteral("classTitleLabel"));
        // For 30 in Chinese this expects the tag, 19 letters and three dots.
        QCOMPARE(label->text(), title.left(shown) + (length > shown ? QStringLiteral("...") : QString()));
        // Titles are text, never markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The asked column holds the text key of the expected confirmation, and empty means that none
    // may open. Leaving and ending the class exclude each other: the teacher who ends the class
    // stays in the room.
    void leaveFlows_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<bool>("endsClass");
        QTest::newRow("student, waiting class: no question") << "student" << 1 << "" << "" << true << false;
        QTest::newRow("assistant, ongoing: no question") << "assistant" << 2 << "" << "" << true << false;
        QTest::newRow("student, ongoing, OK") << "student" << 2 << "ok" << "studentleaveclassroomtip" << true << false;
        QTest::newRow("student, ongoing, cancel") << "student" << 2 << "cancel" << "studentleaveclassroomtip" << false
                                                  << false;
        QTest::newRow("teacher, ongoing, leave") << "teacher" << 2 << "ok" << "leaveclassroomtip" << true << false;
        QTest::newRow("teacher, ongoing, end class") << "teacher" << 2 << "endclass" << "leaveclassroomtip" << false
                                                     << true;
    }

    void leaveFlows()
    {
        QFETCH(QString, role);
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, asked);
        QFETCH(bool, leaves);
        QFETCH(bool, endsClass);
        // Confirmations run only as the main window's modal dialog.
        MainWindowFixture windows;
        QyClassBoardHeaderBar *bar = makeBar(role, status);
        QSignalSpy leave(NotificationCenter::instance(), &NotificationCenter::signal_leaveRoom);
        QSignalSpy toggle(bar, &ClassBoardHeaderBar::signal_toggleClass);
        // Rows that expect no question still get an answerer that cancels, so an unexpected dialog
        // is closed and fails the text check instead of blocking the test.
        ConfirmAnswerer answerer(answer.isEmpty() ? QStringLiteral("cancel") : answer);
        bar->exitClassRoom();
        QCOMPARE(answerer.texts, asked.isEmpty() ? QStringList() : QStringList{UiResourceManager::instance()->getString(asked)});
        QCOMPARE(leave.count(), leaves ? 1 : 0);
        QCOMPARE(toggle.count(), endsClass ? 1 : 0);
        // A leave that goes through disables both the bar and the exit command; a cancelled one,
        // or ending the class, keeps both enabled.
        QCOMPARE(bar->isEnabled(), !leaves);
        QCOMPARE(context()->classController()->exitClassCommand()->isEnabled(), !leaves);
        // The bar has to go before the local window fixture does at the end of this function;
        // cleanup() would run too late for that.
        m_bar.reset();
    }

    // The bar deleted, or the kept page's bar reset for the next class, while
    // the leave confirmation is open: the flow ends there, whatever the
    // confirmation's answer would have been.
    void leaveConfirmationOutlivedByItsBar_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("student, bar deleted") << "student" << true;
        QTest::newRow("teacher, bar deleted") << "teacher" << true;
        QTest::newRow("student, next class") << "student" << false;
        QTest::newRow("teacher, next class") << "teacher" << false;
    }

    void leaveConfirmationOutlivedByItsBar()
    {
        QFETCH(QString, role);
        QFETCH(bool, deleted);
        MainWindowFixture windows;
        // The guarded pointer turns null when the bar is destroyed, so it can still be checked
        // after exitClassRoom() returns.
        const QPointer<QyClassBoardHeaderBar> bar = makeBar(role, 2);
        QSignalSpy leave(NotificationCenter::instance(), &NotificationCenter::signal_leaveRoom);
        QSignalSpy toggle(bar.data(), &ClassBoardHeaderBar::signal_toggleClass);
        bool asked = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            ConfirmDialog *dialog = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *confirm = qobject_cast<ConfirmDialog *>(widget); confirm && confirm->isVisible()) {
                    dialog = confirm;
                }
            }
            // The driver acts once, on the first tick that finds a visible confirmation; later
            // ticks do nothing.
            if (!dialog || asked) {
                return;
            }
            asked = true;
            // No button is pressed on this path, so exitClassRoom() can return only if the bar's
            // deletion also ends the confirmation.
            if (deleted) {
                // As the page deletes its parts: later, from the event loop.
                m_bar.release()->deleteLater();
                return;
            }
            // The next class is in place before the reset, so the OK that follows belongs to a
            // question asked about the previous class.
            context()->setCurrentClass(classJson(1, QStringLiteral("Next")));
            bar->reset();
            // The leave a stale answer would start.
            dialog->clickOk();
        });
        driver.start(20);
        bar->exitClassRoom();
        driver.stop();
        QVERIFY(asked);
        QCOMPARE(bool(bar), !deleted);
        QCOMPARE(leave.count(), 0);
        QCOMPARE(toggle.count(), 0);
        // The exit command must remain usable, since the abandoned flow left no room.
        QVERIFY(context()->classController()->exitClassCommand()->isEnabled());
        // The main window must accept another modal dialog, which shows that the abandoned
        // confirmation no longer occupies it.
        QVERIFY(windows.mainWindow->canShowModalDialog());
    }

    void minimiseAsksTheMainWindow()
    {
        QyClassBoardHeaderBar *bar = makeBar(QStringLiteral("student"), 2);
        QSignalSpy minimize(NotificationCenter::instance(), &NotificationCenter::signal_minimize);
        // Calling click by name needs no knowledge of the button's class, only that it has an
        // invokable method of that name.
        bar->findChild<QWidget *>(QStringLiteral("minimizeButton"))->metaObject()->invokeMethod(
            bar->findChild<QWidget *>(QStringLiteral("minimizeButton")), "click");
        QCOMPARE(minimize.count(), 1);
    }
};

QTEST_MAIN(TestQyClassBoardHeaderBar)
#include "tst_qyclassboardheaderbar.moc"
