#pragma once

#include "programprocesses.h"
#include "sanitizerslowdown.h"
#include "xwindows.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// scripts/run as a person at a terminal starts it, for a test that looks at
// the run from outside the client: in folders of the test's own (home, data,
// cache and runtime folder, and the run folder "run"), the same for every
// start of one test, as one user's are. It keeps what the script prints and
// notes every process the script started, so that a test can say what a run
// left behind and end what is left however it ended. A test derives from it,
// calls setUpRun() in init() and tearDownRun() in cleanup().
class DemoRunFixture : public QObject
{
public:
    enum StartFlag {
        // On an X server of its own (tests/support/with-xvfb, which, unlike
        // xvfb-run -a, never meets another test's server on one display
        // number), not on the test's display.
        OwnDisplay = 0x1,
        // The run folder named relative to the script's current folder (the
        // test's folders), as README's "Two clients at once" names it.
        RelativeRunFolder = 0x2,
        // As a terminal runs it: in a process group of its own (the
        // terminal's foreground job), which interruptRun() signals whole.
        OwnProcessGroup = 0x4,
        // With no display in its environment: the script brings its own
        // (xvfb-run).
        NoDisplay = 0x8,
    };
    Q_DECLARE_FLAGS(StartFlags, StartFlag)

    // A safety net for the script: several copies of the whole demo on one
    // loaded machine take over a minute to reach the class, and a sanitizer
    // build's programs take several times as long.
    static constexpr int kRunWaitMs = sanitizerSlowdown * 180000;

protected:
    // New folders; false when they could not be made.
    bool setUpRun();
    // Ends a script that still runs as its user would, by its client (a
    // kill, after which the script stops everything else it started), and
    // kills the script after kRunWaitMs; then kills whatever noted process
    // still lives (a run that did not clean up after itself, whose test has
    // failed on that, leaves nothing behind the test either) and removes
    // the folders.
    void tearDownRun();

    QString runDir() const { return m_folders->filePath(QStringLiteral("run")); }
    // A file of the run folder (a server's log); empty when it cannot be read.
    QByteArray runFile(const QString &name) const;
    // The client's log files, of every run in these folders.
    QByteArray clientLog() const;

    // Starts scripts/run (already built: LUMORA_RUN_PREBUILT) in m_run with
    // the arguments, on a desktop that speaks English and with a lesson of
    // the run's own; false when it did not start. What it prints is
    // m_output, from this start on.
    bool startRun(const QStringList &arguments, StartFlags flags = {});
    // Ctrl-C at the terminal: SIGINT to the whole process group of a run
    // started with OwnProcessGroup, the script and everything it started
    // that did not leave the group.
    void interruptRun();
    // How the script ended and what it said last, for a failure's message.
    QByteArray howItEnded() const;

    // Waits until the condition holds while the script runs; false when the
    // time is up or the script ended first (a client that died ends it).
    template<typename Condition> bool waitUntil(Condition condition)
    {
        return QTest::qWaitFor([&] { return m_run->state() == QProcess::NotRunning || condition(); }, kRunWaitMs) &&
               m_run->state() != QProcess::NotRunning;
    }

    // Answers the client's question with its first button until done()
    // holds, as waitUntil() waits: clicked again, a few seconds apart, while
    // the question still shows (never where what is behind it could take
    // the click), since a sanitizer build's client has let a first click go
    // by. False as waitUntil() is.
    template<typename Done> bool answerQuestionUntil(qint64 client, Done done)
    {
        QElapsedTimer sinceClick;
        return waitUntil([&] {
            if (done()) {
                return true;
            }
            if (!sinceClick.isValid() || sinceClick.elapsed() > 3000) {
                const QPoint button = xwindows::confirmDialogButton(client);
                if (!button.isNull()) {
                    xwindows::click(button);
                    sinceClick.start();
                }
            }
            return false;
        });
    }

    // Notes every process the script runs now, and what they started.
    void noteProcesses();
    // The client (noting the processes): the Lumora process whose parent is
    // no Lumora (its helper programs carry its name until they exec); 0 when
    // none runs.
    qint64 clientPid();
    // What the run started, as far as noted, and still lives, as "pid name".
    QStringList leftProcesses() const;

    // The start page's reports of what it shows (demo/pages/start.html, in
    // the demo server's log), in the order the page numbered them; and the
    // newest, empty before the first.
    QStringList startPageTexts() const;
    QString startPageNow() const;

    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<QProcess> m_run;
    QByteArray m_output;

private:
    QSet<ProcessId> m_started;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DemoRunFixture::StartFlags)
