// The floating control bar on a real X screen: which buttons a teacher, a
// student and an assistant get per class mode and configuration, their
// visibility through the class statuses, the side panels sliding in and
// closing (by click and by deactivation), the window's shape, the cloud
// drive and ranking pages as the page server receives them, and the class
// actions behind the buttons with their confirmations.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "classboard/teacherclasscontroller.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/floatexploreframe.h"
#include "classroom/qy/qycloudboxframe.h"
#include "classroom/rewardpopviewright.h"
#include "documents/scribble/saveblackboradpopview.h"
#include "store/profile.h"
#include "tools/rewards/studentrankframe.h"
#include "tools/toolcase/toolcasepopup.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Every listed key in the one-to-many, small and large class; nothing for
// one-to-one classes (and no default section to fall back on).
const char *const kProfile = R"({
 "1vsN":{"ui":{"controlBar":{"buttons":["muteAllAudio","authorizeAll","rewardAll","newWhiteBoard","cloudbox","docmgr","onlineTest","studentRank","snapShot","shareScreen","saveblackboard","openLocalMedia","message"]}}},
 "smallClass":{"ui":{"controlBar":{"buttons":["muteAllAudio","authorizeAll","rewardAll","newWhiteBoard","cloudbox","docmgr","onlineTest","studentRank","snapShot","shareScreen","saveblackboard","openLocalMedia","message"]}}},
 "largeClass":{"ui":{"controlBar":{"buttons":["muteAllAudio","authorizeAll","rewardAll","newWhiteBoard","cloudbox","docmgr","onlineTest","studentRank","snapShot","shareScreen","saveblackboard","openLocalMedia","message"]}}}
})";

// The role goes under the key "type", and the token is kept as given, so a token with reserved
// characters reaches the client unchanged and any encoding is left to the code under test.
QString userJson(const QString &role, const QString &id, const QString &token)
{
    QJsonObject object{{"id", id}, {"name", "Name"}, {"type", role}, {"token", token}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Tests count class statuses from 1: 1 waiting, 2 ongoing, 3 finished. For a class without an
// institution the JSON carries one less, so classJson("1vsN", 2) writes "status":1. The teacherId
// is fixed to "t1", the id makeBar gives a teacher, so that user is this class's own teacher.
QString classJson(const QString &category, int status, const QString &id = QStringLiteral("L100"), int institution = 0)
{
    QJsonObject object{
        {"id", id}, {"category", category}, {"status", status - 1}, {"title", "Algebra"}, {"teacherId", "t1"}};
    // Institution 0 means none, and the key is then left out altogether. Otherwise the second
    // insert replaces the status written above, since a QJsonObject holds one value per key:
    // classJson("1vsN", 2, "L7", 31) ends with "status":2 and "institutionId":31.
    if (institution) {
        object.insert(QStringLiteral("institutionId"), institution);
        // An institution's class reports its status as it is.
        object.insert(QStringLiteral("status"), status);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Expected texts are looked up by key in the tables initTestCase loads, so rewording a text in the
// tables breaks no test; a renamed key does.
QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// Gives the object names in layout order, hidden buttons included. A test that compares this list
// therefore checks which buttons were built and in what order, whatever the class status does to
// their visibility.
QStringList rowButtons(FloatExploreFrame *bar)
{
    QStringList names;
    QLayout *layout = bar->buttonRow()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Spacers and nested layouts in the row have no widget, so they are skipped rather than
        // listed as empty names.
        if (QWidget *widget = layout->itemAt(i)->widget()) {
            names << widget->objectName();
        }
    }
    return names;
}

// Narrows rowButtons to what the current status leaves on show, keeping the order. The lookup
// result is used unchecked, so each named widget in the row has to be a QToolButton.
QStringList shownButtons(FloatExploreFrame *bar)
{
    QStringList names;
    for (const QString &name : rowButtons(bar)) {
        // isHidden reads the button's own state. isVisible would be false for every button while
        // the bar itself is not on screen, and several tests never show it.
        if (!bar->findChild<QToolButton *>(name)->isHidden()) {
            names << name;
        }
    }
    return names;
}

// Finds a confirmation without help from the code that opened it, by searching the application's
// top-level windows. Null means none is on screen yet; answerNextDialog takes that as a reason to
// try again, and the student's save test as proof that no question was asked.
ConfirmDialog *openConfirmDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ConfirmDialog *>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs xdotool while this process's event loop keeps running.
bool xdotool(const QStringList &args)
{
    // The tool sends its input through the X server, so clicks and focus changes pass through real
    // window stacking, masks and activation, which events posted straight to a widget would
    // bypass.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    // Fails here when xdotool is not installed or does not start within five seconds; callers wrap
    // the result in QVERIFY, so the test stops at that step.
    if (!tool.waitForStarted(5000)) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // qWait runs the event loop in 10 ms slices, so the bar can react while the tool works. A
    // blocking wait on the process would hold back those events.
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
        QTest::qWait(10);
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Clicks with the real pointer at a point in the widget's own coordinates. The widget has to be on
// screen, and the click arrives through the event loop later than this call returns, which is why
// callers follow it with QTRY checks.
bool clickAt(QWidget *widget, QPoint local = QPoint(-1, -1))
{
    // A negative x, as in the default argument, stands for the centre of the widget; y is not
    // looked at.
    if (local.x() < 0) {
        local = widget->rect().center();
    }
    const QPoint global = widget->mapToGlobal(local);
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// Reads the screen as it is displayed, not one widget's rendering, so the colour belongs to
// whichever window shows at that point. That is what lets the shape test see through the bar's
// mask.
QColor pixelAt(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

// Each test gets a fresh client context from init, then builds a bar in it, usually through
// makeBar, and drives it with real clicks, direct slot calls or emitted signals. Bar, answer timer
// and collected dialog texts are members so that cleanup can take them down even when a check ends
// the test early.
class TestFloatExploreFrame : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // Puts the client into the wanted state and builds the bar on top of it. User, class and
    // configuration are all in place before the constructor and setup run, so the bar can choose
    // its buttons from them. m_bar keeps ownership; the returned pointer is good until cleanup or
    // the next makeBar.
    FloatExploreFrame *makeBar(const QString &role, const QString &category, int status,
                               const QMap<QString, QString> &config = {}, const QString &token = QStringLiteral("t"))
    {
        // Only a teacher gets "t1", the teacherId of classJson; students and assistants are "s1"
        // and so are not the class's teacher.
        context()->setCurrentUser(userJson(role, role == QLatin1String("teacher") ? "t1" : "s1", token));
        context()->setCurrentClass(classJson(category, status));
        // Empty values are set as well, so a data row with no mode still passes through
        // setConfigParam with an empty string.
        for (auto it = config.begin(); it != config.end(); ++it) {
            context()->setConfigParam(it.key(), it.value());
        }
        m_bar = std::make_unique<FloatExploreFrame>();
        m_bar->setup();
        // A teacher's bar waits for the class's documents to be recovered.
        emit NotificationCenter::instance()->signal_enable_user_operate(true);
        return m_bar.get();
    }

    // The bar docked at the right of a 1000 x 700 area of the screen.
    void showBar()
    {
        // The bar keeps the width it gave itself; position and height are fixed so that tests can
        // state exact geometry. Other windows in these tests are placed relative to this
        // rectangle.
        m_bar->setGeometry(900, 100, m_bar->width(), 700);
        m_bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_bar.get()));
    }

    // Null when the bar was built without that button, so callers name buttons their role and
    // class mode provide.
    QToolButton *button(const char *name) const { return m_bar->findChild<QToolButton *>(QLatin1String(name)); }

    // The x at which the control frame touches the bar's right edge. With a bar 644 wide, a closed
    // frame of 54 docks at 590, the ranking panel's 350 + 54 = 404 at 240, and the cloud drive's
    // 590 + 54 = 644 at 0.
    int dockedX() const { return m_bar->width() - m_bar->controlFrame()->width(); }

    // Presses OK or Cancel on the next confirmation, after running the step.
    void answerNextDialog(bool ok, std::function<void()> before = {})
    {
        // Drops the handler of an earlier call. Without this, each further call would leave one
        // more lambda on the timer, and a single dialog would be answered by all of them, with old
        // answers and old steps.
        m_answer.disconnect();
        m_answer.setInterval(20);
        // A confirmation runs its own event loop inside the call that opens it, so the test cannot
        // go on to press a button. The timer is therefore armed beforehand and fires inside that
        // loop. The answer and the step are captured by value because they are used after this
        // function has returned.
        connect(&m_answer, &QTimer::timeout, this, [this, ok, before] {
            ConfirmDialog *dialog = openConfirmDialog();
            // Nothing open yet: the repeating timer tries again after another 20 ms.
            if (!dialog) {
                return;
            }
            // Stopped before the step and the click, as either may run events and the handler
            // would otherwise answer twice.
            m_answer.stop();
            // The text is taken while the dialog is still open, so a test can check afterwards
            // which question or tip it was, and how many there were.
            m_dialogTexts << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
            // The step runs between the question appearing and its answer, which is how a test
            // deletes the bar or replaces the class under an open dialog. It must leave the dialog
            // itself alive, since the dialog is clicked right after.
            if (before) {
                before();
            }
            ok ? dialog->clickOk() : dialog->clickCancel();
        });
        m_answer.start();
    }

    // Declared before m_bar so that, even without cleanup, the bar would be destroyed first, while
    // its context still exists.
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<FloatExploreFrame> m_bar;
    // One compositor serves the whole run; it is started in initTestCase and stopped in
    // cleanupTestCase.
    QProcess m_compositor;
    QTimer m_answer;
    // Texts of the answered dialogs in the order they appeared, within one test or data row.
    QStringList m_dialogTexts;

private slots:
    // Prepares what is shared by all tests: the button profile, the English texts and the
    // compositor. The inner block gives the profile a scope of its own that is gone before the
    // first init creates another.
    void initTestCase()
    {
        {
            ClientContextScope first;
            QVERIFY(first.isReady());
            QVERIFY(first.app().writeFile(QStringLiteral("profile.ini"), kProfile));
            // Called for its side effect: the singleton is created here while profile.ini is in
            // place. Later scopes do not write the file, yet their bars still get the buttons
            // listed in kProfile, so this has to come before any bar is made.
            Profile::instance();
        }
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // xcompmgr is an X compositing manager; without one, windows with an alpha channel are not
        // blended with what lies beneath them.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(5000));
    }

    void cleanupTestCase()
    {
        m_compositor.terminate();
        // Gives the compositor up to five seconds to end by itself, since a QProcess destroyed
        // while running kills its process.
        m_compositor.waitForFinished(5000);
    }

    // Qt Test calls this before each test and before each data row, so users, classes and
    // configuration set by one row do not reach the next.
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        m_dialogTexts.clear();
    }

    void cleanup()
    {
        // The timer goes first: if a test ended before its dialog appeared, a timer left running
        // could answer a dialog of the next test.
        m_answer.stop();
        // The bar was built on the current context, so it is destroyed before the scope that holds
        // this context.
        m_bar.reset();
        m_scope.reset();
    }

    // Each row states the complete button row in order. The names are object names of buttons, not
    // profile keys: "rewardAll" in kProfile, for example, appears here as "awardAllUserButton".
    void buttonsByRoleModeAndConfiguration_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("smallClassMode");
        QTest::addColumn<QString>("backupMixStream");
        QTest::addColumn<QStringList>("buttons");

        // kProfile lists 13 keys. A one-to-many teacher loses studentRank and openLocalMedia,
        // which leaves 11, and gains the sign-in button and the tool case, which the profile does
        // not list, giving 13 again. The sign-in button stands right after the snapshot button,
        // the tool case at the end.
        const QStringList teacherMode2{"muteAllAudioButton",
                                       "authorizeAllButton",
                                       "awardAllUserButton",
                                       "newWhiteBoardButton",
                                       "cloudboxButton",
                                       "docmgrButton",
                                       "onlineTestButton",
                                       "snapShotButton",
                                       "signInButton",
                                       "shareScreenButton",
                                       "saveblackboard",
                                       "messageButton",
                                       "toolcase"};
        QTest::newRow("teacher, one-to-many") << "teacher"
                                              << "1vsN"
                                              << ""
                                              << "" << teacherMode2;
        // Same profile list as the teacher's, but the role leaves just three of its keys and adds
        // neither sign-in nor tool case.
        QTest::newRow("student, one-to-many") << "student"
                                              << "1vsN"
                                              << ""
                                              << "" << QStringList{"snapShotButton", "saveblackboard", "messageButton"};
        // An assistant has what a student has here, less the saving of the blackboard.
        QTest::newRow("assistant, one-to-many") << "assistant"
                                                << "1vsN"
                                                << ""
                                                << "" << QStringList{"snapShotButton", "messageButton"};
        // Same category as the partial class below; only smallClassMode differs. The super mode
        // drops the mute-all and ranking buttons, so 12 remain against 14.
        QTest::newRow("teacher, super small class")
            << "teacher"
            << "smallClass"
            << "super"
            << "" << QStringList{"authorizeAllButton", "awardAllUserButton", "newWhiteBoardButton", "cloudboxButton",
                                 "docmgrButton",       "onlineTestButton",   "snapShotButton",      "signInButton",
                                 "shareScreenButton",  "saveblackboard",     "messageButton",       "toolcase"};
        QTest::newRow("teacher, partial small class") << "teacher"
                                                      << "smallClass"
                                                      << "partial"
                                                      << "" << QStringList{"muteAllAudioButton", "authorizeAllButton",
                                                                           "awardAllUserButton", "newWhiteBoardButton",
                                                                           "cloudboxButton",     "docmgrButton",
                                                                           "onlineTestButton",   "studentRankButton",
                                                                           "snapShotButton",     "signInButton",
                                                                           "shareScreenButton",  "saveblackboard",
                                                                           "messageButton",      "toolcase"};
        // In the partial class a student gains the ranking but has neither the save nor the
        // message button of the one-to-many class.
        QTest::newRow("student, partial small class") << "student"
                                                      << "smallClass"
                                                      << "partial"
                                                      << "" << QStringList{"studentRankButton", "snapShotButton"};
        // With backupMixStream "false" the large class is the one mode in this table that offers
        // openLocalMedia; the next row differs in that setting alone and loses just this button.
        QTest::newRow("teacher, large class") << "teacher"
                                              << "largeClass"
                                              << ""
                                              << "false" << QStringList{"muteAllAudioButton", "authorizeAllButton",
                                                                        "awardAllUserButton", "newWhiteBoardButton",
                                                                        "cloudboxButton",     "docmgrButton",
                                                                        "onlineTestButton",   "snapShotButton",
                                                                        "signInButton",       "shareScreenButton",
                                                                        "saveblackboard",     "openLocalMedia",
                                                                        "messageButton",      "toolcase"};
        QTest::newRow("teacher, large class with backup mix") << "teacher"
                                                              << "largeClass"
                                                              << ""
                                                              << "true"
                                                              << QStringList{"muteAllAudioButton",
                                                                             "authorizeAllButton",
                                                                             "awardAllUserButton",
                                                                             "newWhiteBoardButton",
                                                                             "cloudboxButton",
                                                                             "docmgrButton",
                                                                             "onlineTestButton",
                                                                             "snapShotButton",
                                                                             "signInButton",
                                                                             "shareScreenButton",
                                                                             "saveblackboard",
                                                                             "messageButton",
                                                                             "toolcase"};
        // kProfile has no section for "1vs1", so the configured list is empty. A student is left
        // with no button at all, which makes this the row where the whole button row must be
        // hidden.
        QTest::newRow("student, empty list") << "student"
                                             << "1vs1"
                                             << ""
                                             << "" << QStringList{};
        // Sign-in and tool case do not depend on the configured list: they are there for a teacher
        // even when it is empty.
        QTest::newRow("teacher, empty list") << "teacher"
                                             << "1vs1"
                                             << ""
                                             << "" << QStringList{"signInButton", "toolcase"};
    }

    // The bar is built in an ongoing class, status 2. Presence and order are compared before any
    // status update, visibility of the row after one.
    void buttonsByRoleModeAndConfiguration()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(QString, smallClassMode);
        QFETCH(QString, backupMixStream);
        QFETCH(QStringList, buttons);
        QMap<QString, QString> config{{QStringLiteral("smallClassMode"), smallClassMode},
                                      {QStringLiteral("backupMixStream"), backupMixStream}};
        FloatExploreFrame *bar = makeBar(role, category, 2, config);
        QCOMPARE(rowButtons(bar), buttons);
        // The ranking panel is created together with its button: where the button is missing, the
        // frame is null.
        QCOMPARE(bar->studentRankFrame() != nullptr, buttons.contains(QStringLiteral("studentRankButton")));
        bar->classStatusUpdated(context()->currentClass());
        // When the status leaves no button on show, the row itself has to disappear too, so that
        // no empty strip remains.
        QCOMPARE(bar->buttonRow()->isHidden(), shownButtons(bar).isEmpty());
        for (const QString &name : buttons) {
            auto *b = bar->findChild<QToolButton *>(name);
            QCOMPARE(b->size(), QSize(40, 32));
            // NoFocus means a click on a button does not move the keyboard focus to it.
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        }
    }

    // Six buttons belong to an ongoing class: authorize all, reward all, online test, sign-in,
    // screen sharing and the tool case. The waiting teacher therefore sees 8 and the ongoing one 8
    // + 6 = 14.
    void visibilityFollowsTheStatus_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shown");

        // Category "2" is a large class of type code 2, the one with a sign-in.
        QTest::newRow("teacher, type 2, waiting")
            << "teacher"
            << "2" << 1 << QStringList{"muteAllAudioButton", "newWhiteBoardButton", "cloudboxButton", "docmgrButton",
                                       "snapShotButton",     "saveblackboard",      "openLocalMedia", "messageButton"};
        QTest::newRow("teacher, type 2, ongoing")
            << "teacher"
            << "2" << 2 << QStringList{"muteAllAudioButton", "authorizeAllButton",
                                       "awardAllUserButton", "newWhiteBoardButton",
                                       "cloudboxButton",     "docmgrButton",
                                       "onlineTestButton",   "snapShotButton",
                                       "signInButton",       "shareScreenButton",
                                       "saveblackboard",     "openLocalMedia",
                                       "messageButton",      "toolcase"};
        // After the class, of a teacher's buttons just the snapshot and the messages stay.
        QTest::newRow("teacher, type 2, finished") << "teacher"
                                                   << "2" << 3 << QStringList{"snapShotButton", "messageButton"};
        // The sign-in button is still in the row of a "largeClass" teacher, as the table of
        // buttons above shows; here it is hidden by the class type. Presence and visibility are
        // decided separately.
        QTest::newRow("teacher, type 1, ongoing: no sign-in") << "teacher"
                                                              << "largeClass" << 2
                                                              << QStringList{"muteAllAudioButton",
                                                                             "authorizeAllButton",
                                                                             "awardAllUserButton",
                                                                             "newWhiteBoardButton",
                                                                             "cloudboxButton",
                                                                             "docmgrButton",
                                                                             "onlineTestButton",
                                                                             "snapShotButton",
                                                                             "shareScreenButton",
                                                                             "saveblackboard",
                                                                             "openLocalMedia",
                                                                             "messageButton",
                                                                             "toolcase"};
        // The save button of the ongoing class is the one a student loses at the end.
        QTest::newRow("student, one-to-many, finished")
            << "student"
            << "1vsN" << 3 << QStringList{"snapShotButton", "messageButton"};
    }

    // Builds its own bar instead of using makeBar, because makeBar emits the very signal that this
    // test has to hold back.
    void aTeachersBarWaitsForTheDocumentRecovery()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher"), QStringLiteral("t1"), QStringLiteral("t")));
        context()->setCurrentClass(classJson(QStringLiteral("1vsN"), 2));
        FloatExploreFrame bar;
        bar.setup();
        // setup leaves a teacher's bar disabled; the notification with true is what enables it, so
        // no button can act on documents that are still being restored.
        QVERIFY(!bar.isEnabled());
        emit NotificationCenter::instance()->signal_enable_user_operate(true);
        QVERIFY(bar.isEnabled());
    }

    void visibilityFollowsTheStatus()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(int, status);
        QFETCH(QStringList, shown);
        // The bar is built while the class is waiting and the status changes afterwards, so the
        // test covers the update of existing buttons rather than their first state.
        FloatExploreFrame *bar = makeBar(role, category, 1);
        ClassEntry *entry = context()->currentClass();
        entry->setStatus(status);
        // setStatus alone is not taken to refresh the bar; the update slot is called with the same
        // entry, as happens when a status change is reported.
        bar->classStatusUpdated(entry);
        QCOMPARE(shownButtons(bar), shown);
    }

    // A user opens the cloud drive from the column: the container slides in
    // over 150 ms; a narrower panel docks at once, a wider one slides again
    // (90 ms); a second click on the open panel's button closes it.
    void panelsSlideAndSwitch()
    {
        // A partial small class gives a teacher both the cloud drive and the ranking button, the
        // two panels of different width that this test needs.
        makeBar(QStringLiteral("teacher"), QStringLiteral("smallClass"), 2,
                {{QStringLiteral("smallClassMode"), QStringLiteral("partial")}});
        m_bar->classStatusUpdated(context()->currentClass());
        showBar();
        // Closed state: the frame is just the 54 wide button column, docked at the right of a bar
        // 590 + 54 = 644 wide.
        QCOMPARE(m_bar->controlFrame()->geometry(), QRect(590, 0, 54, 700));

        // Started before the click, so the measured time includes the run of xdotool. That is why
        // the checks below set only a lower bound on the duration.
        QElapsedTimer slide;
        slide.start();
        QVERIFY(clickAt(button("cloudboxButton")));
        QTRY_COMPARE(m_bar->openPanel(), int(FloatExploreFrame::CloudboxPanel));
        // The frame takes its full width, panel plus column, as soon as the panel opens; the slide
        // then changes its position, not its size.
        QCOMPARE(m_bar->controlFrame()->width(), 590 + 54);
        QVERIFY(button("cloudboxButton")->isChecked());
        // On a slow machine the slide may already be over when this line is reached, which is
        // acceptable if at least its duration has passed. The limit of 140 leaves 10 ms of timer
        // tolerance below the 150 ms slide.
        QVERIFY(m_bar->isSliding() || slide.elapsed() >= 140);
        QTRY_VERIFY(!m_bar->isSliding());
        QVERIFY2(slide.elapsed() >= 140, qPrintable(QString::number(slide.elapsed())));
        QCOMPARE(m_bar->controlFrame()->x(), 0);
        // The bar is disabled while it slides, so a second click cannot start another change
        // halfway; it has to be usable again at the end.
        QVERIFY(m_bar->isEnabled());
        QVERIFY(m_bar->cloudBoxFrame()->isVisible());

        // Narrower: docked at once.
        button("studentRankButton")->click();
        // click() runs the handler before it returns, so the result is compared at once, without
        // the waiting that a click through the X server needs.
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::StudentRankPanel));
        QVERIFY(!m_bar->isSliding());
        // For the ranking panel this is 644 - 404 = 240, reached without a slide because the frame
        // shrinks from 644 to 404.
        QCOMPARE(m_bar->controlFrame()->x(), dockedX());
        QCOMPARE(m_bar->controlFrame()->width(), 350 + 54);
        QVERIFY(!button("cloudboxButton")->isChecked());
        QVERIFY(m_bar->cloudBoxFrame()->isHidden() || !m_bar->cloudBoxFrame()->isVisible());

        // Wider: slides again, faster.
        slide.restart();
        // A direct click is needed here: the slide lasts just 90 ms, and the time xdotool takes
        // could hide its beginning from the two checks that follow.
        button("cloudboxButton")->click();
        QVERIFY(m_bar->isSliding());
        QVERIFY(!m_bar->isEnabled());
        QTRY_VERIFY(!m_bar->isSliding());
        // Again 10 ms of tolerance, now below the 90 ms of a slide between two open panels.
        QVERIFY2(slide.elapsed() >= 80, qPrintable(QString::number(slide.elapsed())));
        QCOMPARE(m_bar->controlFrame()->x(), dockedX());
        QVERIFY(!button("studentRankButton")->isChecked());

        // A second click on the open panel closes it and unchecks the button.
        QVERIFY(clickAt(button("cloudboxButton")));
        // The same button closes its own panel, while another panel's button switches; the frame
        // returns to exactly the geometry it started with.
        QTRY_COMPARE(m_bar->openPanel(), int(FloatExploreFrame::NoPanel));
        QVERIFY(!button("cloudboxButton")->isChecked());
        QCOMPARE(m_bar->controlFrame()->geometry(), QRect(590, 0, 54, 700));
    }

    // Another window taking the focus closes the panels, except once after
    // the cloud drive announced its file dialog.
    void deactivationClosesThePanelsButTheFileDialogKeepsThemOnce()
    {
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        m_bar->classStatusUpdated(context()->currentClass());
        showBar();
        // A second top-level window of the same application, placed from x = 100 to 400 and thus
        // clear of the bar at 900, gives the focus somewhere to go.
        QWidget other;
        other.setGeometry(100, 100, 300, 300);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        // Brings the bar to the state each half of the test starts from: active, cloud drive open,
        // slide finished.
        auto openCloudbox = [&] {
            // Focus given by the X server's own clock, as a user's click gives it.
            QVERIFY(xdotool({QStringLiteral("windowfocus"), QString::number(m_bar->winId())}));
            QTRY_VERIFY(m_bar->isActiveWindow());
            // After the first half the panel is still open, and clicking its button then would
            // close it.
            if (m_bar->openPanel() != FloatExploreFrame::CloudboxPanel) {
                button("cloudboxButton")->click();
            }
            QTRY_VERIFY(!m_bar->isSliding());
        };
        openCloudbox();
        // Stands for the page about to open a file dialog, whose window would take the focus from
        // the bar in the same way as the other window does here.
        emit m_bar->cloudBoxFrame()->signal_beforeUploadFileSelecting();
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QString::number(other.winId())}));
        QTRY_VERIFY(!m_bar->isActiveWindow());
        // Checked once the bar has really lost the activation, so the panel stayed open in spite
        // of it and not because nothing had happened yet.
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::CloudboxPanel));

        openCloudbox();
        // The exemption was used up by the first loss of focus, so this second one closes the
        // panel and unchecks its button.
        QVERIFY(clickAt(&other));
        QTRY_COMPARE(m_bar->openPanel(), int(FloatExploreFrame::NoPanel));
        QVERIFY(!button("cloudboxButton")->isChecked());
    }

    // Above and below the button column the window lets the one beneath show
    // and take the pointer; the buttons themselves are the bar's.
    void theShapeLeavesOutTheStripsBesideTheButtons()
    {
        // A plain red window under the whole area: it spans x 850 to 1650 and y 100 to 800, so the
        // bar at 900 lies entirely above it, and red on the screen means that the bar leaves that
        // point out.
        QWidget beneath;
        beneath.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::red);
        beneath.setPalette(palette);
        beneath.setGeometry(850, 100, 800, 700);
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath));
        // A student has just three buttons here, so the column is short and leaves room above and
        // below it in the 700 high bar.
        makeBar(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        m_bar->classStatusUpdated(context()->currentClass());
        showBar();
        // Both are top-level windows, and the pixel checks mean something only when the bar is the
        // upper one.
        m_bar->raise();
        QFrame *row = m_bar->buttonRow();
        // Waits for the layout to give the row its final height; the sample points below are
        // derived from it.
        QTRY_VERIFY(row->isVisible() && row->height() < 700);
        const QPoint rowTop = row->mapToGlobal(QPoint(row->width() / 2, 0));
        const QPoint rowMiddle = row->mapToGlobal(QPoint(row->width() / 2, row->height() / 2));
        // The points lie 20 pixels above and below the row. The comparison is repeated because the
        // window system redraws the screen in its own time.
        QTRY_COMPARE(pixelAt(rowTop - QPoint(0, 20)), QColor(Qt::red));
        QTRY_COMPARE(pixelAt(row->mapToGlobal(QPoint(row->width() / 2, row->height() + 20))), QColor(Qt::red));
        QVERIFY(pixelAt(rowMiddle) != QColor(Qt::red));
        // The mask is in the bar's coordinates, hence the mapping back. It decides about the
        // pointer as well as the picture: clicks outside a window's mask go to the window beneath.
        QVERIFY(!m_bar->mask().contains(m_bar->mapFromGlobal(rowTop - QPoint(0, 20))));
        QVERIFY(m_bar->mask().contains(m_bar->mapFromGlobal(rowMiddle)));
    }

    // The drive page loads when a teacher joins, tells the page when its
    // panel opens and closes, and asks the bar to hide it.
    void theDrivePanelFollowsItsPage()
    {
        // Started first because the drive address is built from the address the server gets at
        // start.
        HttpFake pages;
        QVERIFY(pages.start());
        pages.setDefaultReply(HttpFakeReply{200, "<html><body>drive</body></html>", "text/html", {}});
        context()->setCurrentUser(userJson(QStringLiteral("teacher"), QStringLiteral("t1"), QStringLiteral("t")));
        context()->setCurrentClass(classJson(QStringLiteral("1vsN"), 2));
        context()->setConfigParam(QStringLiteral("cloudboxUrl"), pages.baseUrl() + QStringLiteral("/drive"));
        m_bar = std::make_unique<FloatExploreFrame>();
        m_bar->setup();
        emit NotificationCenter::instance()->signal_enable_user_operate(true);
        m_bar->classStatusUpdated(context()->currentClass());
        showBar();
        // Joining is what loads the page; the panel is still closed, so the request arrives before
        // anyone opens the drive.
        m_bar->slot_UnfinishedClassJoin(context()->currentClass());
        QVERIFY(pages.waitForRequests(1));
        CloudboxWebAdapter *page = m_bar->cloudBoxFrame()->adapter();
        QVERIFY(page);
        QVERIFY(!page->cloudboxExpanded());
        button("cloudboxButton")->click();
        // The page is told as soon as the panel opens, without waiting for the slide to end.
        QVERIFY(page->cloudboxExpanded());
        // The page's own "hide": the panel closes and the button unchecks.
        emit page->signal_cloudboxShouldHide();
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::NoPanel));
        QVERIFY(!button("cloudboxButton")->isChecked());
        QVERIFY(!page->cloudboxExpanded());
        // A hide while closed changes nothing.
        emit page->signal_cloudboxShouldHide();
        // A hide request has to act as "close" and not as a toggle, or the second one would open
        // the panel again.
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::NoPanel));

        // Leaving the class empties the drive and closes an open panel.
        button("cloudboxButton")->click();
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::CloudboxPanel));
        m_bar->slot_ClassLeave(context()->currentClass(), eLeaveFrom(0));
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::NoPanel));
        // The blank page is loaded through the event loop, while the panel is closed by the time
        // the slot returns; hence a QTRY here and a plain comparison above.
        QTRY_COMPARE(m_bar->cloudBoxFrame()->view()->url().toString(), QStringLiteral("about:blank"));
    }

    // A drive address is configured, so the role is the reason why nothing is requested.
    void aStudentsJoinLoadsNoDrive()
    {
        HttpFake pages;
        QVERIFY(pages.start());
        makeBar(QStringLiteral("student"), QStringLiteral("1vsN"), 2,
                {{QStringLiteral("cloudboxUrl"), pages.baseUrl() + QStringLiteral("/drive")}});
        m_bar->slot_UnfinishedClassJoin(context()->currentClass());
        // Both outcomes are accepted: a student's bar without a drive frame, or one whose frame
        // was given no address.
        QVERIFY(!m_bar->cloudBoxFrame() || m_bar->cloudBoxFrame()->pageUrl().isEmpty());
        QCOMPARE(pages.requestCount(), 0);
    }

    // A real click on the reward button while its pop-up shows only closes it.
    void theRewardButtonTogglesItsPopUp()
    {
        // Declared in the test, so it is gone when the function ends, before cleanup destroys the
        // bar.
        MainWindowFixture windows;
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        m_bar->classStatusUpdated(context()->currentClass());
        showBar();
        QToolButton *reward = button("awardAllUserButton");
        QVERIFY(reward->isVisible());
        QVERIFY(clickAt(reward));
        // The pop-up may not exist before the first click, so the pointer is checked before its
        // visibility.
        QTRY_VERIFY(m_bar->rewardPopView() && m_bar->rewardPopView()->isVisible());
        RewardPopViewRight *popup = m_bar->rewardPopView();
        // The pop-up opens to the left of the button without covering it, which keeps the button
        // free for the second click.
        QVERIFY(popup->geometry().right() < reward->mapToGlobal(QPoint(0, 0)).x());
        QVERIFY(clickAt(reward));
        QTRY_VERIFY(!popup->isVisible());
        // The press outside may close the pop-up while the rest of the same click reaches the
        // button and could open it again. The check above passes at the first hidden moment; this
        // pause gives a late reopening time to show.
        QTest::qWait(400);
        QVERIFY(!popup->isVisible());
    }

    void cloudboxKeepsRoundCornersAtEverySize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(120, 90);
        QTest::newRow("panel") << QSize(550, 660);
    }

    // Starts at 40 x 40 and resizes afterwards, so a mask computed once and not renewed on resize
    // would fail.
    void cloudboxKeepsRoundCornersAtEverySize()
    {
        QFETCH(QSize, size);
        QyCloudBoxFrame frame;
        frame.resize(40, 40);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.resize(size);
        // The bounding box has to span the whole frame: the corners are cut, but no side is
        // shortened. For 120 x 90 this is the rectangle from (0, 0) to (119, 89).
        QTRY_COMPARE(frame.mask().boundingRect(), QRect(QPoint(0, 0), size));
        const QRegion mask = frame.mask();
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(size.width() - 1, size.height() - 1)));
        QVERIFY(mask.contains(QPoint(size.width() / 2, 0)));
        // Limits the rounding: the corner pixel is out, yet (4, 4) is in. For a circular corner of
        // radius r that needs (r - 4) * 1.414 <= r, so r is at most about 13.
        QVERIFY(mask.contains(QPoint(4, 4)));
    }

    // The second row holds characters with a meaning in a URL. Put in unencoded, the "&lesson=x"
    // in the token would add a second lesson, "&userid=evil" in the lesson a second user, and "#"
    // would cut off everything after it.
    void pageAddressesEncodeEachValueOnce_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("lesson");
        QTest::newRow("plain") << "tok123"
                               << "L100";
        QTest::newRow("hostile") << "a+b/c&lesson=x#frag ="
                                 << "L 1&userid=evil#";
    }

    // The drive and ranking pages reach the page server with their keys in
    // order and every value as it was; the logs never carry the token.
    void pageAddressesEncodeEachValueOnce()
    {
        QFETCH(QString, token);
        QFETCH(QString, lesson);
        HttpFake pages;
        QVERIFY(pages.start());
        pages.setDefaultReply(HttpFakeReply{200, "<html><body>page</body></html>", "text/html", {}});
        context()->setCurrentUser(userJson(QStringLiteral("teacher"), QStringLiteral("t1"), token));
        context()->setCurrentClass(classJson(QStringLiteral("smallClass"), 2, lesson, 0));
        context()->setConfigParam(QStringLiteral("smallClassMode"), QStringLiteral("partial"));
        context()->setConfigParam(QStringLiteral("cloudboxUrl"), pages.baseUrl() + QStringLiteral("/drive"));
        context()->setConfigParam(QStringLiteral("studentRankUrl"), pages.baseUrl() + QStringLiteral("/rank"));
        context()->setLanguage(QStringLiteral("en"));
        m_bar = std::make_unique<FloatExploreFrame>();
        m_bar->setup();
        // Capturing begins after setup, so the counts below cover the log lines of the two page
        // loads.
        LogCapture log;

        // Joining loads the drive and the ready class board loads the ranking. Waiting for the
        // first request before causing the second fixes which of them is request 0 and which is
        // request 1.
        m_bar->slot_UnfinishedClassJoin(context()->currentClass());
        QVERIFY(pages.waitForRequests(1));
        m_bar->slot_ClassboardReady();
        QVERIFY(pages.waitForRequests(2));
        const HttpFakeRequest drive = pages.request(0);
        const HttpFakeRequest rank = pages.request(1);
        QCOMPARE(drive.path, QStringLiteral("/drive"));
        QCOMPARE(rank.path, QStringLiteral("/rank"));
        // Lists the keys in the order they were sent, duplicates included, so a value that broke
        // out of its place would show up as an extra key.
        auto keys = [](const HttpFakeRequest &request) {
            QStringList names;
            for (const auto &item : request.query.queryItems()) {
                names << item.first;
            }
            return names;
        };
        QCOMPARE(keys(drive), (QStringList{"lesson", "token", "userid"}));
        QCOMPARE(keys(rank), (QStringList{"lesson", "token", "userid", "lang"}));
        for (const HttpFakeRequest &request : {drive, rank}) {
            // Decoded once, the value must equal the original. A value encoded twice would still
            // contain percent sequences here, and one not encoded would be cut or split.
            QCOMPARE(request.query.queryItemValue(QStringLiteral("lesson"), QUrl::FullyDecoded), lesson);
            QCOMPARE(request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), token);
            QCOMPARE(request.query.queryItemValue(QStringLiteral("userid"), QUrl::FullyDecoded), QStringLiteral("t1"));
        }
        QCOMPARE(rank.query.queryItemValue(QStringLiteral("lang")), QStringLiteral("en"));
        // The plain values need no encoding, so for them the exact query text can be compared.
        if (QTest::currentDataTag() == QLatin1String("plain")) {
            QCOMPARE(drive.rawQuery, QStringLiteral("lesson=L100&token=tok123&userid=t1"));
        }

        // The token is searched for in both forms, since a logged address would carry the encoded
        // one and a logged value the raw one.
        const QString encodedToken = QString::fromLatin1(QUrl::toPercentEncoding(token));
        for (const char *prefix : {"FloatExploreFrame::CloudUrl", "FloatExploreFrame::StudentRankUrl"}) {
            // Each address is logged exactly once, which shows that the search for the token below
            // really has lines to look at.
            QCOMPARE(log.countStartingWith(QLatin1String(prefix)), 1);
        }
        for (const QString &line : log.lines()) {
            if (line.startsWith(QLatin1String("FloatExploreFrame::"))) {
                QVERIFY2(!line.contains(encodedToken) && !line.contains(token), qPrintable(line));
            }
        }

        // Leaving empties both pages and closes the panels.
        m_bar->toggleCloudbox();
        m_bar->slot_ClassLeave(context()->currentClass(), eLeaveFrom(0));
        QCOMPARE(m_bar->openPanel(), int(FloatExploreFrame::NoPanel));
        QTRY_COMPARE(m_bar->cloudBoxFrame()->view()->url().toString(), QStringLiteral("about:blank"));
        QTRY_COMPARE(m_bar->studentRankFrame()->view()->url().toString(), QStringLiteral("about:blank"));
    }

    // For a class of an institution the lesson is its id and the institution's joined by an
    // underscore, "L7" and 31 giving "L7_31", and the institution follows once more as orgid at
    // the end.
    void anInstitutionClassAddsItsId()
    {
        HttpFake pages;
        QVERIFY(pages.start());
        context()->setCurrentUser(userJson(QStringLiteral("teacher"), QStringLiteral("t1"), QStringLiteral("t")));
        context()->setCurrentClass(classJson(QStringLiteral("1vsN"), 2, QStringLiteral("L7"), 31));
        context()->setConfigParam(QStringLiteral("cloudboxUrl"), pages.baseUrl() + QStringLiteral("/drive"));
        m_bar = std::make_unique<FloatExploreFrame>();
        m_bar->setup();
        m_bar->slot_UnfinishedClassJoin(context()->currentClass());
        QVERIFY(pages.waitForRequests(1));
        QCOMPARE(pages.request(0).rawQuery, QStringLiteral("lesson=L7_31&token=t&userid=t1&orgid=31"));
    }

    // ---- Actions ----

    void muteAllAsksFirstAndWhileSharingWithSoundOnlyTips()
    {
        MainWindowFixture windows;
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        auto *controller = qobject_cast<TeacherClassController *>(context()->classController());
        QVERIFY(controller);
        QSignalSpy micmuted(NotificationCenter::instance(), &NotificationCenter::signal_micmuted);

        // Armed before the toggle, because toggleMuteAllAudio returns only after its dialog has
        // been answered.
        answerNextDialog(false);
        m_bar->toggleMuteAllAudio();
        QCOMPARE(m_dialogTexts, QStringList{ui("muteAllAudioConfirmMsg")});
        QVERIFY(!controller->isMutingAllAudio());
        QCOMPARE(micmuted.count(), 0);

        answerNextDialog(true);
        button("muteAllAudioButton")->click();
        QVERIFY(controller->isMutingAllAudio());
        QCOMPARE(micmuted.count(), 1);
        // The second argument says who was muted: "all" rather than one user's id.
        QCOMPARE(micmuted.at(0).at(1).toString(), QStringLiteral("all"));
        // The button describes the next action, so once all are muted its tip offers to unmute
        // them.
        QCOMPARE(button("muteAllAudioButton")->toolTip(), ui("unmuteAllAudio"));
        QVERIFY(button("muteAllAudioButton")->styleSheet().contains(QLatin1String("icon_qy_all_audio_muted.png")));

        // Sharing with the computer's sound: only the tip, and all stay muted.
        controller->setSharingScreen(true);
        controller->setSpeakerCaptureOn(true);
        // OK is pressed on purpose: even an accepted tip must not toggle anything, so the state
        // and the signal count stay as they were.
        answerNextDialog(true);
        m_bar->toggleMuteAllAudio();
        QCOMPARE(m_dialogTexts.last(), ui("ShareScreenCannotMuteTipsText"));
        QVERIFY(controller->isMutingAllAudio());
        QCOMPARE(micmuted.count(), 1);
    }

    // The confirmation's own event loop outlives the bar or its class: the
    // answer then changes nothing.
    void aConfirmationOutlivedByTheBarOrTheClassChangesNothing_data()
    {
        QTest::addColumn<bool>("deleteBar");
        QTest::newRow("bar deleted") << true;
        QTest::newRow("class replaced") << false;
    }

    // The answer is OK in both rows, so the only reason for nothing to change is what happened
    // while the dialog was open.
    void aConfirmationOutlivedByTheBarOrTheClassChangesNothing()
    {
        MainWindowFixture windows;
        QFETCH(bool, deleteBar);
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        auto *controller = qobject_cast<TeacherClassController *>(context()->classController());
        QVERIFY(controller);
        answerNextDialog(true, [&] {
            if (deleteBar) {
                // Deletes the bar while its own toggleMuteAllAudio is still on the call stack,
                // waiting for the dialog. After the answer that method must not touch its members.
                m_bar.reset();
            } else {
                context()->setCurrentClass(classJson(QStringLiteral("1vsN"), 2, QStringLiteral("L200")));
            }
        });
        // The call goes through a QPointer, which turns null when the bar is deleted and so tells
        // afterwards whether it survived.
        QPointer<FloatExploreFrame> bar(m_bar.get());
        bar->toggleMuteAllAudio();
        QCOMPARE(m_dialogTexts.size(), 1);
        // Read from the controller fetched before the dialog, which shows that the late answer did
        // not reach it.
        QVERIFY(!controller->isMutingAllAudio());
        QCOMPARE(bool(bar), !deleteBar);

        // The same for authorizing all, possible only where the bar still exists. The class is
        // "L200" by now, so "L300" is a change again.
        if (!deleteBar) {
            answerNextDialog(true, [&] {
                context()->setCurrentClass(classJson(QStringLiteral("1vsN"), 2, QStringLiteral("L300")));
            });
            bar->toggleAuthorizeAll();
            QCOMPARE(m_dialogTexts.size(), 2);
            QVERIFY(!controller->isAuthorizingAll());
        }
    }

    void authorizeAllAboveTheLimitOnlyTips()
    {
        MainWindowFixture windows;
        // The limit comes from the configuration: 20 against the 30 students made online below.
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2, {{QStringLiteral("maxAuthNumber"), "20"}});
        auto *controller = qobject_cast<TeacherClassController *>(context()->classController());
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            UserManager::instance()->addMember(id, id, QStringLiteral("student"), QString(), QString());
            // Being a member is not enough; the students are put online because the check that
            // follows counts those.
            UserManager::instance()->getUserState(id)->setOnline(true);
        }
        QCOMPARE(UserManager::instance()->onlineStudentIds().size(), 30);
        answerNextDialog(true);
        m_bar->toggleAuthorizeAll();
        QCOMPARE(m_dialogTexts.size(), 1);
        // The tip names the limit, so the 20 has to come from the configured value.
        QVERIFY2(m_dialogTexts.first().contains(QLatin1String("20")), qPrintable(m_dialogTexts.first()));
        QVERIFY(!controller->isAuthorizingAll());

        // Withdrawing from all is always possible.
        controller->toggleAuthorizeAllUsers();
        // Here the same toggle withdraws: it asks the normal question instead of showing the tip,
        // although 30 students are still above the limit.
        answerNextDialog(true);
        m_bar->toggleAuthorizeAll();
        QCOMPARE(m_dialogTexts.last(), ui("unauthorizeAllConfirmMsg"));
        QVERIFY(!controller->isAuthorizingAll());
        QCOMPARE(button("authorizeAllButton")->toolTip(), ui("authorizeAll"));
    }

    // The rows sit on both sides of each edge: 99 is still written out, 100 becomes "99+", and
    // zero or less leaves no text.
    void theUnreadCounterShowsOnTheMessageButton_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("negative") << -3 << "";
    }

    void theUnreadCounterShowsOnTheMessageButton()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        // The label and the chat view depend on the class, so without them the test is skipped
        // rather than failed.
        if (!m_bar->unreadLabel() || !m_bar->chatWebView()) {
            QSKIP("no chat view in this class");
        }
        // Sets a visible count first, so the rows with zero and a negative number prove that an
        // existing counter is removed and not merely that none was shown.
        m_bar->slotImUnreadMsgChanged(5);
        m_bar->slotImUnreadMsgChanged(count);
        QCOMPARE(m_bar->unreadLabel()->text(), text);
        QCOMPARE(m_bar->unreadLabel()->isHidden(), text.isEmpty());
    }

    // A real click on the tool-case button while its pop-up is open only
    // closes the pop-up; the next click opens a new one.
    void aClickOnTheOpenToolCaseOnlyClosesIt()
    {
        MainWindowFixture windows;
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        m_bar->classStatusUpdated(context()->currentClass());
        showBar();
        QToolButton *toolcase = button("toolcase");
        QVERIFY(toolcase->isVisible());
        QVERIFY(clickAt(toolcase));
        QTRY_VERIFY(m_bar->toolCasePopup() && m_bar->toolCasePopup()->isVisible());
        // Closing may delete the pop-up; the QPointer then reads as null instead of pointing at
        // freed memory.
        QPointer<ToolCasePopUp> first = m_bar->toolCasePopup();
        QVERIFY(toolcase->isChecked());
        QVERIFY(first->geometry().right() < toolcase->mapToGlobal(QPoint(0, 0)).x());
        // The pop-up has to be the active window for the next click on the bar to take the
        // activation from it, as it would for a user.
        first->activateWindow();
        QTRY_VERIFY(first->isActiveWindow());

        QVERIFY(clickAt(toolcase));
        QTRY_VERIFY(!first || !first->isVisible());
        QTRY_VERIFY(!toolcase->isChecked());
        // Leaves time for the same click to reopen the pop-up, which the checks above could miss.
        QTest::qWait(100);
        QVERIFY(!m_bar->toolCasePopup() || !m_bar->toolCasePopup()->isVisible());

        QVERIFY(clickAt(toolcase));
        QTRY_VERIFY(m_bar->toolCasePopup() && m_bar->toolCasePopup()->isVisible());
        // The third click has to give another pop-up than the first; if the first was deleted, any
        // open one is new.
        QVERIFY(m_bar->toolCasePopup() != first.data() || !first);
        QVERIFY(toolcase->isChecked());
    }

    // No choice is offered to a student: one click sends one save signal, and no confirmation is
    // open afterwards.
    void aStudentsSaveClickSavesAtOnce()
    {
        MainWindowFixture windows;
        makeBar(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        QSignalSpy save(NotificationCenter::instance(), &NotificationCenter::signal_saveBlackBoard);
        button("saveblackboard")->click();
        QCOMPARE(save.count(), 1);
        QVERIFY(!openConfirmDialog());
    }

    // A teacher chooses between the page on show and all pages in a pop-up
    // beside the button, made once; saving all closes it.
    void aTeachersSaveClickOffersTheChoice()
    {
        MainWindowFixture windows;
        makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        QSignalSpy save(NotificationCenter::instance(), &NotificationCenter::signal_saveBlackBoard);
        QSignalSpy saveAll(NotificationCenter::instance(), &NotificationCenter::signal_saveAllBlackBoard);
        QToolButton *saveButton = button("saveblackboard");
        saveButton->click();
        // The click by itself saves nothing for a teacher; it just opens the choice.
        QCOMPARE(save.count(), 0);
        QPointer<SaveBlackboradPopView> popup = m_bar->saveBlackboardPopView();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        const QRect anchor(saveButton->mapToGlobal(QPoint(0, 0)), saveButton->size());
        // QRect::right() is the last pixel inside, so + 1 gives the outer edge and 10 is the gap.
        // A button at x = 1500 would have a pop-up whose right() is 1489.
        QCOMPARE(popup->geometry().right() + 1 + 10, anchor.left());
        // One pixel of tolerance, since the centres of odd and even heights cannot match exactly.
        QVERIFY(qAbs(popup->geometry().center().y() - anchor.center().y()) <= 1);

        saveButton->click();
        // A second click reuses the same object instead of making another.
        QCOMPARE(m_bar->saveBlackboardPopView(), popup.data());
        // Returns the first child of that name, and clicking it is what saves all pages.
        auto *all = popup->findChild<QLabel *>(QStringLiteral("itemLabel"));
        QVERIFY(all);
        // Sent straight to the label and not through the X server, so the pointer's position plays
        // no part.
        QTest::mouseClick(all, Qt::LeftButton);
        QTRY_COMPARE(saveAll.count(), 1);
        QVERIFY(!popup->isVisible());
        QCOMPARE(save.count(), 0);
    }

    // What sharing hides depends on the category: seven buttons in a one-to-many class, just the
    // share button itself in a large one.
    void sharingHidesTheButtonsAndBringsThemBack_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("one-to-many") << "1vsN"
                                     << QStringList{"authorizeAllButton", "newWhiteBoardButton", "cloudboxButton",
                                                    "docmgrButton",       "onlineTestButton",    "snapShotButton",
                                                    "shareScreenButton"};
        QTest::newRow("large class") << "largeClass" << QStringList{"shareScreenButton"};
    }

    void sharingHidesTheButtonsAndBringsThemBack()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, hidden);
        makeBar(QStringLiteral("teacher"), category, 2);
        m_bar->classStatusUpdated(context()->currentClass());
        const QStringList before = shownButtons(m_bar.get());
        QSignalSpy share(m_bar.get(), &FloatExploreFrame::signal_shareScreen);
        button("shareScreenButton")->click();
        QCOMPARE(share.count(), 1);
        // Built from the state before sharing, so the comparison also proves that every button not
        // listed stays visible and in its place.
        QStringList expected = before;
        for (const QString &name : hidden) {
            expected.removeAll(name);
        }
        QCOMPARE(shownButtons(m_bar.get()), expected);
        m_bar->onUnShareScreen();
        // Compared with the full earlier list, so buttons that were hidden before sharing must not
        // be brought up by its end.
        QCOMPARE(shownButtons(m_bar.get()), before);
    }
};

// Supplies main with a QApplication and runs the private slots as tests. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFloatExploreFrame)
#include "tst_floatexploreframe.moc"
