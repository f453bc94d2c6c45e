/*
 * Follows an update from the stored record to the end of the client. One test reads the record
 * through checkMSInst(), one looks at the dialog without a new version, and the last runs the
 * whole way. There an updater copy in a temporary application folder gets a notice to report, a
 * timer presses the button of the resulting dialog, and a script named pkexec writes down the
 * upgrade command. PATH and updateRecord() are shared by the whole process, so the order of the
 * tests matters, and the last one ends the client.
 */
#include "clientcontextscope.h"
#include "logcapture.h"
#include "mainwindowfixture.h"

#include "app/checkupdatedialog.h"
#include "model/clientcontext.h"
#include "model/uilanguage.h"
#include "app/updatecheck.h"
#include "foundation/machineid.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

namespace {

// The companion programs an accepted update ends.
const QStringList kCompanions = {QStringLiteral("Relaybay"), QStringLiteral("Ripcord"), QStringLiteral("HuxOBS"),
                                 QStringLiteral("vmrecorder")};

// Gives one string for each recorded start of the updater. A line is a JSON array of arguments,
// joined with blanks: ["--mode=auto","--lang=en"] becomes "--mode=auto --lang=en".
QStringList runsOf(const ClientContextScope &context)
{
    QStringList runs;
    for (const QByteArray &line : context.app().readFile(QStringLiteral("ovupdate-runs.txt")).split('\n')) {
        // A newline at the end of the file leaves an empty last piece after split(), which would
        // otherwise count as one more start.
        if (!line.isEmpty()) {
            runs << QJsonDocument::fromJson(line).toVariant().toStringList().join(QLatin1Char(' '));
        }
    }
    return runs;
}

QString machineId()
{
    // fromLatin1() reads up to the terminating zero, so the id can have at most 32 characters
    // here.
    char guid[33];
    getDeviceIdString(guid, sizeof guid);
    return QString::fromLatin1(guid);
}

// The updater hears the client's language, which follows the desktop's locale
// when the user set none.
QString updaterLanguage()
{
    // The client's "ch" is "cn" for the updater, and every other language is passed as "en".
    return uiLanguageOfLocale(QLocale::system()) == QLatin1String("ch") ? QStringLiteral("cn") : QStringLiteral("en");
}

} // namespace

// The road of an update: the updater's check, its notice over the window
// bus, the update dialog, and the elevated upgrade that ends the client.
class TestMainWindowUpdate : public QObject
{
    Q_OBJECT

private:
    // PATH as it was before the first test: the base that the last test extends and the value put
    // back at the end.
    QByteArray m_savedPath;

private slots:
    void initTestCase() { m_savedPath = qgetenv("PATH"); }
    // qputenv() changes the environment of the whole process. Restoring here also covers a test
    // that failed halfway.
    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    // The result of checkMSInst() and the parsed record are two separate things. It is true
    // without a stored text and false once one announces an update. The check for an empty mode
    // has to come first, because a parsed record stays.
    void checkParsesTheUpdateRecord()
    {
        ClientContextScope context;
        QVERIFY(context.isReady());
        QVERIFY(checkMSInst());
        QCOMPARE(updateRecord().updateMode, QString());
        // The flags arrive as strings: "is_download":"1" has to read as true, while the mode "2"
        // stays text.
        ClientContext::instance()->setLocalData(
            QStringLiteral("update_info"),
            QStringLiteral("{\"inner_institution_id\":\"77\",\"update\":\"2\",\"is_download\":\"1\","
                           "\"tip_text\":\"Please update\",\"download_url\":\"https://example.invalid/d\"}"));
        QVERIFY(!checkMSInst());
        QCOMPARE(updateRecord().innerInstitutionId, QStringLiteral("77"));
        QCOMPARE(updateRecord().updateMode, QStringLiteral("2"));
        QVERIFY(updateRecord().isDownload);
        QCOMPARE(updateRecord().tipText, QStringLiteral("Please update"));
        // Emptying the stored text makes the result true again but leaves the old mode "2" in
        // updateRecord(), so callers must go by the result and not by the record.
        ClientContext::instance()->setLocalData(QStringLiteral("update_info"), QString());
        QVERIFY(checkMSInst());
        QCOMPARE(updateRecord().updateMode, QStringLiteral("2"));
    }

    void dialogWithoutNewVersion()
    {
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // The dialog is never shown. Its size and children are expected to be complete after
        // construction.
        CheckUpdateDialog dialog(false, true);
        QCOMPARE(dialog.size(), QSize(310, 180));
        QVERIFY(!dialog.findChild<QTextEdit *>());
        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("updateButton"));
        QCOMPARE(button->text(), QStringLiteral("OK"));
        QCOMPARE(button->width(), 130);
        QSignalSpy noUpdate(&dialog, &CheckUpdateDialog::noUpdate);
        // The dialog reacts to pressed, not clicked, and does so within the emit, so the count can
        // be read on the next line.
        emit button->pressed();
        QCOMPARE(noUpdate.count(), 1);
    }

    // Last: the accepted update ends the program and every event loop of
    // this process.
    void updaterCheckNoticeAndUpgrade()
    {
        ClientContextScope context;
        QVERIFY(context.isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        const TempAppDir &app = context.app();
        QVERIFY(!app.copyProgram(QStringLiteral(OVUPDATE_PROGRAM)).isEmpty());
        // A forced, automatic update. The checks below expect such a notice to give a dialog with
        // a single button that neither Escape nor close() gets rid of.
        const QJsonObject notice{{QStringLiteral("needUpdate"), true},
                                 {QStringLiteral("isForceUpdate"), true},
                                 {QStringLiteral("updateInfoContent"), QStringLiteral("<b>Faster</b> classes")},
                                 {QStringLiteral("targetVersion"), QStringLiteral("2.0.0")},
                                 {QStringLiteral("isManual"), false}};
        QVERIFY(app.writeFile(QStringLiteral("ovupdate.json"),
                              QJsonDocument(QJsonObject{{QStringLiteral("notice"), notice}}).toJson()));
        // The privilege helper: records what it was asked to run.
        QVERIFY(app.writeFile(
            QStringLiteral("bin/pkexec"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"));
        // Without the execute bit the lookup in PATH would pass over the script.
        QVERIFY(QFile::setPermissions(app.filePath(QStringLiteral("bin/pkexec")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The script's folder goes first so that it is found before a system pkexec. The old PATH
        // has to follow, since the script itself calls dirname.
        qputenv("PATH", QFile::encodeName(app.filePath(QStringLiteral("bin"))) + ":" + m_savedPath);
        // QProcess can't be copied or moved, hence the pointers. Its destructor kills a child that
        // still runs, so a failed test leaves no sleeper behind.
        std::vector<std::unique_ptr<QProcess>> companions;
        for (const QString &name : kCompanions) {
            // A copy of sleep under the companion's name gives a process that can be found by that
            // name. Its 60 seconds must outlast the steps up to the upgrade, because the check at
            // the end only sees that it stopped.
            const QString program = app.copyProgram(QStringLiteral("/bin/sleep"), name);
            QVERIFY(!program.isEmpty());
            companions.push_back(std::make_unique<QProcess>());
            companions.back()->start(program, {QStringLiteral("60")});
            QVERIFY(companions.back()->waitForStarted());
        }

        MainWindowFixture windows;
        windows.show();
        // Both argument lists below name the window by this decimal number, so it is taken while
        // the client is still up.
        const QString handle = QString::number(windows.mainWindow->nativeHandle());

        // Watches for the update dialog from a timer: it runs its own loop.
        struct Seen
        {
            bool dialog = false;
            int buttons = 0;
            int buttonWidth = 0;
            QString notes;
            // The handler only notes what it sees and the test compares later: a failing check
            // inside the lambda would leave the lambda, not the test.
            bool survivedEscape = false;
            bool survivedClose = false;
        } seen;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            // The dialog is looked up anew on each tick, because it appears at an unknown time and
            // the main window may be gone by then.
            auto *dialog = windows.mainWindow ? windows.mainWindow->findChild<CheckUpdateDialog *>() : nullptr;
            if (!dialog || !dialog->isVisible() || seen.dialog) {
                return;
            }
            // Set before any event is sent, so that a tick arriving during the steps below returns
            // early and the button is pressed once.
            seen.dialog = true;
            const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
            seen.buttons = buttons.size();
            seen.buttonWidth = buttons.isEmpty() ? 0 : buttons.first()->width();
            seen.notes = dialog->findChild<QTextEdit *>()->toPlainText();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent() delivers at once, so the visibility read next is already the answer to
            // the key.
            QApplication::sendEvent(dialog, &escape);
            seen.survivedEscape = dialog->isVisible();
            dialog->close();
            seen.survivedClose = dialog->isVisible();
            // Must stay the last step, since accepting ends the client.
            emit buttons.first()->pressed();
        });
        watcher.start(20);

        // Called twice on purpose: the list of runs below must still hold a single entry.
        scheduleUpdateCheck();
        scheduleUpdateCheck();
        QTRY_VERIFY_WITH_TIMEOUT(seen.dialog, 30000);
        // The QTRY macros process events themselves while they wait, which lets the notice, the
        // dialog and the shutdown proceed.
        QTRY_COMPARE_WITH_TIMEOUT(MainWindow::instance(), nullptr, 30000);

        // The check started once, from the application folder, with the
        // client's identity and window.
        QCOMPARE(runsOf(context), QStringList{QStringLiteral("--mode=auto --action=checkupdate --guid=%1 "
                                                             "--masterpid=%2 --innerinstid=%3 --lang=%5 "
                                                             "--masterhwnd=%4")
                                                  .arg(machineId())
                                                  .arg(QCoreApplication::applicationPid())
                                                  .arg(updateRecord().innerInstitutionId, handle, updaterLanguage())});
        QCOMPARE(seen.buttons, 1);
        QCOMPARE(seen.buttonWidth, 270);
        // The server's notes as the text they are, not as markup.
        QCOMPARE(seen.notes, QStringLiteral("<b>Faster</b> classes"));
        QVERIFY(seen.survivedEscape);
        QVERIFY(seen.survivedClose);

        // Accepting ran the upgrade elevated, with the arguments as a list.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(app.filePath(QStringLiteral("bin/args.txt"))), 30000);
        // Retried because the script's file exists as soon as the shell opens it, before all lines
        // are in it. One argument per line shows that none was split or joined on the way.
        QTRY_COMPARE(QString::fromUtf8(app.readFile(QStringLiteral("bin/args.txt")))
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                     (QStringList{app.filePath(QStringLiteral("ovupdate")), QStringLiteral("--mode=auto"),
                                  QStringLiteral("--action=upgrade"), QStringLiteral("--guid=") + machineId(),
                                  QStringLiteral("--masterpid=%1").arg(QCoreApplication::applicationPid()),
                                  QStringLiteral("--lang=") + updaterLanguage(), QStringLiteral("--masterhwnd=") + handle}));
        for (const auto &companion : companions) {
            // The state changes only when the process's end is handled as an event, so it is
            // polled rather than read once.
            QTRY_COMPARE_WITH_TIMEOUT(companion->state(), QProcess::NotRunning, 30000);
        }
        // The window object is still there although MainWindow::instance() is null by now; it has
        // to be hidden.
        QVERIFY(!windows.mainWindow->isVisible());
    }
};

QTEST_MAIN(TestMainWindowUpdate)
#include "tst_mainwindowupdate.moc"
