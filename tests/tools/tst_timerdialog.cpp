// The countdown windows as a teacher and a student see them: the digits, the
// arrows, the end of a countdown (red digits, the end sound, the close
// button), the teacher's buttons, the commands they send and the state kept
// for a teacher who comes back.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "hostiletexts.h"

#include "im/defaultimsession.h"
#include "im/timersession.h"
#include "model/clientcontext.h"
#include "tools/timer/teachertimerdialog.h"
#include "tools/timer/timerdialog.h"
#include "tools/timer/timerspinbox.h"

#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;
const QString kStateKey = QStringLiteral("timer_L100_0_t1");

// The IM session with its channel replaced by a record of the timer commands.
class RecordingImSession : public DefaultImSession
{
public:
    QStringList timerCommands;
    void sendTimerCmd(const QString &command, const QString &) override { timerCommands.append(command); }
};

QString timeOn(const TimerDialog &dialog)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        if (i == 2)
            text += QLatin1Char(':');
        text += dialog.digitBox(i)->digitLabel()->text();
    }
    return text;
}

bool digitsColoured(const TimerDialog &dialog, const QString &colour)
{
    for (int i = 0; i < 4; ++i) {
        if (!dialog.digitBox(i)->digitLabel()->styleSheet().contains(QStringLiteral("color:") + colour))
            return false;
    }
    return dialog.colonLabel()->styleSheet().contains(QStringLiteral("color:") + colour);
}

bool arrowsShown(const TimerDialog &dialog)
{
    for (int i = 0; i < 4; ++i) {
        if (dialog.digitBox(i)->upButton()->isHidden() || dialog.digitBox(i)->downButton()->isHidden())
            return false;
    }
    return true;
}

int plays(const QSignalSpy &states)
{
    int count = 0;
    for (const QList<QVariant> &args : states) {
        if (args.at(0).value<QMediaPlayer::State>() == QMediaPlayer::PlayingState)
            ++count;
    }
    return count;
}

QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

std::unique_ptr<TimerDialog> makeWindow(bool teacher)
{
    std::unique_ptr<TimerDialog> dialog;
    if (teacher)
        dialog = std::make_unique<TeacherTimerDialog>();
    else
        dialog = std::make_unique<StudentTimerDialog>();
    // Owned by the test: closing must not delete it under the test's feet.
    dialog->initFrame();
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setTimerIndex(3);
    dialog->show();
    return dialog;
}

} // namespace

class TestTimerDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    RecordingImSession *m_im = nullptr;

    ClientContext *context() const { return ClientContext::instance(); }
    QString savedState() const { return context()->localData(kStateKey); }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        context()->setCurrentUser(compactJson({{"id", "t1"}, {"type", "teacher"}, {"name", "Tess"}, {"token", "x"}}));
        context()->setCurrentClass(compactJson({{"id", "L100"}, {"category", "1vsN"}, {"status", 2}}));
        QVERIFY(context()->currentUser() && context()->currentClass());
        m_im = new RecordingImSession;
        TimerSession::create();
    }

    void init()
    {
        m_im->timerCommands.clear();
        context()->setClassMode(QStringLiteral("1vsN"));
        context()->setLocalData(kStateKey, QString());
    }

    // A new window shows 05:00; seconds are held within 00:00..59:59.
    void shownTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("read");
        QTest::newRow("negative") << -5 << "00:00" << 0;
        QTest::newRow("over an hour") << 4000 << "59:59" << 3599;
        QTest::newRow("12:34") << 754 << "12:34" << 754;
        QTest::newRow("the last second") << 3599 << "59:59" << 3599;
    }

    void shownTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, shown);
        QFETCH(int, read);
        for (const bool teacher : {true, false}) {
            const auto dialog = makeWindow(teacher);
            QCOMPARE(timeOn(*dialog), QStringLiteral("05:00"));
            QCOMPARE(dialog->seconds(), 300);
            QCOMPARE(arrowsShown(*dialog), teacher);
            dialog->setSeconds(seconds);
            QCOMPARE(timeOn(*dialog), shown);
            QCOMPARE(dialog->seconds(), read);
        }
    }

    // The arrows step a digit and wrap around at either end of its range; a
    // range outside 0..9 or upside down is refused.
    void arrowsWrapWithinTheRange_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("shown");
        QTest::newRow("tens, up from 5") << 5 << 5 << true << 0;
        QTest::newRow("tens, down from 0") << 5 << 0 << false << 5;
        QTest::newRow("units, up from 9") << 9 << 9 << true << 0;
        QTest::newRow("units, down from 0") << 9 << 0 << false << 9;
        QTest::newRow("units, up from 4") << 9 << 4 << true << 5;
    }

    void arrowsWrapWithinTheRange()
    {
        QFETCH(int, maximum);
        QFETCH(int, start);
        QFETCH(bool, up);
        QFETCH(int, shown);
        TimerSpinBox box;
        box.initWidget();
        box.setRange(0, maximum);
        box.setValue(start);
        QTest::mouseClick(up ? box.upButton() : box.downButton(), Qt::LeftButton);
        QCOMPARE(box.value(), shown);
        QCOMPARE(box.digitLabel()->text(), QString::number(shown));
    }

    void badRangesAreRefused()
    {
        TimerSpinBox box;
        box.initWidget();
        box.setRange(0, 5);
        box.setRange(3, 2);
        box.setRange(0, 10);
        box.setRange(-1, 4);
        QCOMPARE(box.minimum(), 0);
        QCOMPARE(box.maximum(), 5);
        box.setValue(7);
        QCOMPARE(box.value(), 0);
        box.setValue(5);
        QTest::mouseClick(box.upButton(), Qt::LeftButton);
        QCOMPARE(box.value(), 0);
    }

    // Started at 00:01, one tick later the window shows a red 00:00, stops,
    // plays the end sound once and offers its close button; the teacher's
    // window offers "Restart" alone. A reset shows 05:00 in the normal colour.
    void theEndOfACountdown_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::newRow("teacher") << true;
        QTest::newRow("student") << false;
    }

    void theEndOfACountdown()
    {
        QFETCH(bool, teacher);
        const auto dialog = makeWindow(teacher);
        QVERIFY(dialog->closeButtonFrame());
        QCOMPARE(dialog->closeButtonFrame()->isVisible(), teacher);
        dialog->setSeconds(1);
        QVERIFY(dialog->startCountdown());
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), int(TimerDialog::Stopped), kWaitMs);
        QCOMPARE(timeOn(*dialog), QStringLiteral("00:00"));
        QVERIFY(digitsColoured(*dialog, QStringLiteral("rgba(247,74,74,255)")));
        QVERIFY(dialog->closeButtonFrame()->isVisible());
        const QList<QMediaPlayer *> players = dialog->findChildren<QMediaPlayer *>();
        QCOMPARE(players.size(), 1);
        QCOMPARE(players.constFirst()->media().request().url(),
                 QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/timer_end.mp3")));
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/timer_end.mp3")));
        QSignalSpy playing(players.constFirst(), &QMediaPlayer::stateChanged);
        // The sound plays through to its end, and once.
        QTRY_COMPARE_WITH_TIMEOUT(players.constFirst()->mediaStatus(), QMediaPlayer::EndOfMedia, kWaitMs);
        QCOMPARE(players.constFirst()->error(), QMediaPlayer::NoError);
        QTest::qWait(200);
        QCOMPARE(plays(playing), 0);
        if (teacher) {
            auto *window = static_cast<TeacherTimerDialog *>(dialog.get());
            QVERIFY(window->restartButton()->isVisible());
            QVERIFY(!window->startButton()->isVisible());
            QVERIFY(!window->pauseContinueButton()->isVisible());
            QVERIFY(!window->resetButton()->isVisible());
            // The end left no state behind.
            QCOMPARE(savedState(), QString());
        }

        dialog->resetCountdown();
        QCOMPARE(timeOn(*dialog), QStringLiteral("05:00"));
        QVERIFY(digitsColoured(*dialog, QStringLiteral("rgba(38,38,38,255)")));
        QCOMPARE(dialog->state(), int(TimerDialog::Stopped));
        if (teacher) {
            auto *window = static_cast<TeacherTimerDialog *>(dialog.get());
            QVERIFY(window->startButton()->isVisible());
            QVERIFY(!window->restartButton()->isVisible());
            QVERIFY(arrowsShown(*dialog));
        }
        // A second end plays through the same player.
        dialog->setSeconds(1);
        QVERIFY(dialog->startCountdown());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), int(TimerDialog::Stopped), kWaitMs);
        QCOMPARE(dialog->findChildren<QMediaPlayer *>(), players);
        QCOMPARE(plays(playing), 1);
    }

    // A countdown of two seconds or more runs to 00:00, not a second early:
    // every tick before the last shows one second less in the normal colour
    // and keeps running; only the tick that reaches 00:00 ends it, in red.
    // Two seconds run on the window's own tick, longer times tick by hand.
    void longerCountdownsEndAtZero()
    {
        const auto teacher = makeWindow(true);
        const auto student = makeWindow(false);
        for (TimerDialog *dialog : {teacher.get(), student.get()}) {
            dialog->setSeconds(2);
            QVERIFY(dialog->startCountdown());
        }
        for (TimerDialog *dialog : {teacher.get(), student.get()}) {
            QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), int(TimerDialog::Stopped), kWaitMs);
            QCOMPARE(timeOn(*dialog), QStringLiteral("00:00"));
            QVERIFY(digitsColoured(*dialog, QStringLiteral("rgba(247,74,74,255)")));
        }

        for (const int seconds : {3, 61, 3599}) {
            for (TimerDialog *dialog : {teacher.get(), student.get()}) {
                dialog->resetCountdown();
                dialog->setSeconds(seconds);
                QVERIFY(dialog->startCountdown());
                for (int left = seconds - 1; left > 0; --left) {
                    dialog->onTimeOut();
                    QCOMPARE(dialog->seconds(), left);
                    QCOMPARE(dialog->state(), int(TimerDialog::Running));
                    QVERIFY(!digitsColoured(*dialog, QStringLiteral("rgba(247,74,74,255)")));
                }
                dialog->onTimeOut();
                QCOMPARE(timeOn(*dialog), QStringLiteral("00:00"));
                QCOMPARE(dialog->state(), int(TimerDialog::Stopped));
                QVERIFY(digitsColoured(*dialog, QStringLiteral("rgba(247,74,74,255)")));
                QVERIFY(dialog->closeButtonFrame()->isVisible());
            }
        }
    }

    // A running window set to 00:00 ends at its next tick instead of ticking
    // on at zero.
    void aRunningWindowSetToZeroEnds()
    {
        const auto dialog = makeWindow(false);
        dialog->setSeconds(5);
        QVERIFY(dialog->startCountdown());
        dialog->setSeconds(0);
        dialog->onTimeOut();
        QCOMPARE(dialog->state(), int(TimerDialog::Stopped));
        QCOMPARE(timeOn(*dialog), QStringLiteral("00:00"));
        QVERIFY(digitsColoured(*dialog, QStringLiteral("rgba(247,74,74,255)")));
        QVERIFY(dialog->closeButtonFrame()->isVisible());
    }

    // Start at 00:00: nothing is sent and the buttons stay.
    void startAtZeroSendsNothing()
    {
        const auto dialog = makeWindow(true);
        auto *window = static_cast<TeacherTimerDialog *>(dialog.get());
        dialog->setSeconds(0);
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Stopped));
        QVERIFY(m_im->timerCommands.isEmpty());
        QVERIFY(window->startButton()->isVisible());
        QVERIFY(!window->pauseContinueButton()->isVisible());
        QCOMPARE(savedState(), QString());
    }

    // Start 01:30, pause at 01:10, continue: three commands, and the state a
    // returning teacher gets back after each; the close button clears it and
    // tells the class.
    void startPauseContinue()
    {
        FakeClock clock;
        const auto dialog = makeWindow(true);
        auto *window = static_cast<TeacherTimerDialog *>(dialog.get());
        QPushButton *pause = window->pauseContinueButton();
        const auto saved = [this] { return parsed(savedState()); };
        const auto state = [](int seconds, qint64 at, int running) {
            return QJsonObject{{"index", "3"}, {"seconds", seconds}, {"starttime", double(at)}, {"state", running}};
        };

        dialog->setSeconds(90);
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        QVERIFY(!arrowsShown(*dialog));
        QVERIFY(!window->startButton()->isVisible());
        QVERIFY(window->resetButton()->isVisible());
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        QCOMPARE(saved(), state(90, clock.currentMSecsSinceEpoch(), 1));

        clock.advance(20000);
        dialog->setSeconds(70);
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Paused));
        QCOMPARE(pause->text(), QStringLiteral("Continue"));
        QCOMPARE(saved(), state(70, clock.currentMSecsSinceEpoch(), 2));

        clock.advance(5000);
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        QCOMPARE(pause->text(), QStringLiteral("Pause"));
        QCOMPARE(saved(), state(70, clock.currentMSecsSinceEpoch(), 1));
        // The saved state is one text under one key, written through.
        QCOMPARE(savedState(), QStringLiteral("{\"index\":\"3\",\"seconds\":70,\"starttime\":%1,\"state\":1}")
                                   .arg(clock.currentMSecsSinceEpoch()));

        QCOMPARE(m_im->timerCommands,
                 (QStringList{
                     "{\"cmd\": \"start\",\"index\": \"3\",\"seconds\": 90,\"userid\": \"t1\",\"roomid\": \"L100\" }",
                     "{\"cmd\": \"pause\",\"index\": \"3\",\"userid\": \"t1\",\"roomid\": \"L100\" }",
                     "{\"cmd\": \"continue\",\"index\": \"3\",\"userid\": \"t1\",\"roomid\": \"L100\" }"}));

        m_im->timerCommands.clear();
        QTest::mouseClick(window->resetButton(), Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Stopped));
        QCOMPARE(timeOn(*dialog), QStringLiteral("05:00"));
        QCOMPARE(savedState(), QString());
        QVERIFY(window->startButton()->isVisible());
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QVERIFY(!savedState().isEmpty());
        auto *closeButton = dialog->closeButtonFrame()->findChild<QToolButton *>();
        QVERIFY(closeButton);
        QTest::mouseClick(closeButton, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->state(), int(TimerDialog::Stopped));
        QCOMPARE(savedState(), QString());
        QCOMPARE(m_im->timerCommands.size(), 3);
        QCOMPARE(parsed(m_im->timerCommands.at(0)).value("cause").toString(), QStringLiteral("reset"));
        QCOMPARE(parsed(m_im->timerCommands.at(1)).value("cmd").toString(), QStringLiteral("start"));
        QCOMPARE(parsed(m_im->timerCommands.at(2)).value("cause").toString(), QStringLiteral("close"));
    }

    // In a large class the start button, and only it, starts the 15 s sync;
    // a pause keeps it, a reset or restart stops it. Other classes have none.
    void largeClassSyncRunsFromTheStartButton()
    {
        context()->setClassMode(QStringLiteral("largeClass"));
        const auto dialog = makeWindow(true);
        auto *window = static_cast<TeacherTimerDialog *>(dialog.get());
        QSignalSpy syncs(window, &TimerDialog::signal_peridNotify);
        dialog->setSeconds(90);
        // Started otherwise (a restore, a continue), no sync runs.
        QVERIFY(window->startCountdown());
        QVERIFY(!window->isSyncTimerRunning());
        window->resetCountdown();
        dialog->setSeconds(90);
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QVERIFY(window->isSyncTimerRunning());
        QTest::mouseClick(window->pauseContinueButton(), Qt::LeftButton);
        QVERIFY(window->isSyncTimerRunning());
        QVERIFY(syncs.wait(kWaitMs));
        QCOMPARE(syncs.count(), 1);
        QTest::mouseClick(window->resetButton(), Qt::LeftButton);
        QVERIFY(!window->isSyncTimerRunning());

        context()->setClassMode(QStringLiteral("1vsN"));
        dialog->setSeconds(90);
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        QVERIFY(!window->isSyncTimerRunning());
    }

    // The windows' frames: the teacher's 206 x 180 with its close button,
    // the student's 238 x 134 with neither arrows nor buttons.
    void windowFrames()
    {
        const auto teacher = makeWindow(true);
        QCOMPARE(teacher->size(), QSize(206, 180));
        QCOMPARE(teacher->captionLabel()->text(), QStringLiteral("Timer"));
        QCOMPARE(teacher->closeButtonFrame()->geometry(), QRect(206 - 18 - 14, 13, 18, 18));
        const auto at = [&](QWidget *w) { return QRect(w->mapTo(teacher.get(), QPoint(0, 0)), w->size()); };
        // The teacher's layout, where a user's pointer finds its parts.
        QCOMPARE(at(teacher->digitBox(0)->digitLabel()), QRect(20, 53, 34, 50));
        QCOMPARE(at(teacher->digitBox(1)->downButton()), QRect(59, 105, 34, 12));
        QCOMPARE(at(teacher->digitBox(2)->upButton()), QRect(113, 41, 34, 12));
        QCOMPARE(at(teacher->colonLabel()), QRect(93, 47, 20, 50));
        QCOMPARE(at(static_cast<TeacherTimerDialog *>(teacher.get())->startButton()), QRect(18, 127, 170, 32));
        const auto student = makeWindow(false);
        QCOMPARE(student->size(), QSize(238, 134));
        QCOMPARE(student->captionLabel()->text(), QStringLiteral("Timer"));
        QVERIFY(student->findChildren<QPushButton *>().isEmpty());
        QVERIFY(!student->closeButtonFrame()->isVisible());
    }
};

QTEST_MAIN(TestTimerDialog)
#include "tst_timerdialog.moc"
