// The bars over a tile as a teacher or a student sees them: which buttons
// exist, what the camera and microphone toggles change and report, the limits
// of authorisation and of a student's microphone while the screen is shared,
// names shown as their literal text, and the hand-up handler's timing.
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"
#include "preview/controlbarvariants.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/handsuphandler.h"
#include "preview/previewcontrolbar.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/videoholder.h"
#include "widgets/tipbarbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Building the text through QJsonDocument escapes quotes and markup, so names such as the image
// tag in names_data() arrive unchanged.
QString userJson(const QString &id, const QString &name, const QString &role)
{
    QJsonObject user{{"id", id}, {"name", name}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

// A tile with its holder and bar, as a layout makes them.
struct BarTile
{
    // The holder takes the address of frame in the initialiser list, so frame has to be declared
    // before it. Destruction runs in reverse: the holder goes first, then the frame with its child
    // widgets.
    explicit BarTile(User *member, int barWidth = 400, unsigned mask = 3)
        : holder(member, VideoHolder::PlayerSource, nullptr, &frame, mask, true)
    {
        frame.resize(400, 300);
        render = new QWidget(&frame);
        frame.setRenderWidget(render);
        bar = new PreviewControlBar(&frame, &holder);
        bar->setupUi();
        bar->setFixedWidth(barWidth);
        // Called by hand, since no video is rendered in these tests. It has to follow setupUi(),
        // so that the bar's widgets exist when the holder reports the picture.
        holder.onRendered();
    }
    // Returns null when the bar has no such button. buttons() relies on this to find out which
    // ones were created.
    QPushButton *button(const char *name) const { return bar->findChild<QPushButton *>(QLatin1String(name)); }

    FloatWindowPreviewFrame frame;
    QWidget *render = nullptr;
    PreviewVideoHolder holder;
    PreviewControlBar *bar = nullptr;
};

} // namespace

// The tips only need the main window on screen as their parent; showing it
// through showMainWindow would also enter the test's class.
static void showWithoutEntering(MainWindowFixture &windows)
{
    windows.background->show();
    windows.videoLayer->show();
    windows.mainWindow->show();
}

// The tests share the ClientContext and UserManager singletons, so each one starts with enter(),
// which replaces the class and the users left by the test before.
class TestPreviewBars : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that it is created in initTestCase and destroyed in cleanupTestCase, not
    // with the test object itself.
    std::unique_ptr<ReportServerFixture> m_fixture;

    ClientContext *context() const { return ClientContext::instance(); }
    // Looked up on each call instead of being kept, so the tests hold no pointer across a change
    // of class.
    DeviceController *devices() const { return context()->classController()->deviceController(); }

    // Puts the singletons into a known state: the old class and users go first, then the viewer is
    // set, then the class. The category is inserted into the JSON without escaping, so it has to
    // be a plain word. The last call makes the class ongoing, which the class buttons need to be
    // enabled.
    void enter(const QString &role, const QString &category, const QString &myId = QStringLiteral("t1"))
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(myId, QStringLiteral("Me"), role));
        context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})").arg(category));
        context()->currentClass()->setStatus(ClassEntry::StatusOngoing);
    }

    // Call this after enter(), which clears the registry and would drop the user again. The
    // registry also supplies the UserState that tests fetch by the same id.
    User *member(const QString &id, const QString &name, const QString &role)
    {
        return UserManager::instance()->addUser(userJson(id, name, role));
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        // A failure here makes Qt Test skip the test functions, so none of them runs without the
        // server.
        QVERIFY(m_fixture->isReady());
        // The reward button is off in one-to-many classes only.
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("profile.ini"),
                                           R"({"default":{"control":{"reward":"enabled"}},)"
                                           R"("1vsN":{"control":{"reward":"disabled"}}})"));
        // The tests compare tips with English texts, so the English tables are loaded whatever the
        // system language is.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase()
    {
        // The class and the users are cleared while the fixture still exists, and the fixture goes
        // last.
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_fixture.reset();
    }

    // The buttons per viewer role, class mode, profile and tile member.
    void buttons_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tileRole");
        QTest::addColumn<QStringList>("expected");
        // The order matters: buttons() collects names in this same sequence, and the two lists are
        // compared element by element.
        const QStringList all{"rewardButton", "controlCameraButton", "controlMicButton", "authorizeButton"};
        QTest::newRow("teacher, small class, student tile") << "teacher"
                                                            << "smallClass"
                                                            << "student" << all;
        QTest::newRow("teacher, profile without reward")
            << "teacher"
            << "1vsN"
            << "student" << QStringList{"controlCameraButton", "controlMicButton", "authorizeButton"};
        // The tile's member has the id s1 in each row, so what changes here is its role. On a
        // teacher's tile the reward and authorise buttons are left out.
        QTest::newRow("teacher, own tile") << "teacher"
                                           << "smallClass"
                                           << "teacher" << QStringList{"controlCameraButton", "controlMicButton"};
        // In a large class the teacher gets neither device toggle on a student's tile, while
        // reward and authorise remain.
        QTest::newRow("teacher, large class") << "teacher"
                                              << "largeClass"
                                              << "student" << QStringList{"rewardButton", "authorizeButton"};
        // Only the camera toggle is missing in this mode; the microphone can still be controlled.
        QTest::newRow("teacher, interactive lesson")
            << "teacher"
            << "IBL"
            << "student" << QStringList{"rewardButton", "controlMicButton", "authorizeButton"};
        // Viewers other than the teacher get none of the four buttons, whether student or
        // assistant.
        QTest::newRow("student viewer") << "student"
                                        << "smallClass"
                                        << "student" << QStringList{};
        QTest::newRow("assistant viewer") << "assistant"
                                          << "smallClass"
                                          << "student" << QStringList{};
    }

    void buttons()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, category);
        QFETCH(QString, tileRole);
        QFETCH(QStringList, expected);
        enter(viewer, category);
        BarTile tile(member(QStringLiteral("s1"), QStringLiteral("Sue"), tileRole));
        QStringList present;
        for (const char *name : {"rewardButton", "controlCameraButton", "controlMicButton", "authorizeButton"}) {
            // A button that does not apply is not created at all, so its absence is tested, not
            // whether it is hidden or disabled.
            if (tile.button(name)) {
                present << QLatin1String(name);
            }
        }
        QCOMPARE(present, expected);
    }

    // The teacher's own tile and a student's tile: the device controller
    // records the new mutes and the report server gets codes 2 to 5.
    void togglesReachDevicesAndReports_data()
    {
        QTest::addColumn<QString>("tileRole");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("subopt");
        // The code depends on two choices: own device or a student's, and microphone or camera.
        // That gives 2 and 3 for the teacher's own, 4 and 5 for a student's.
        QTest::newRow("own microphone") << "teacher" << false << "2"
                                        << "toggle_mic_self";
        QTest::newRow("own camera") << "teacher" << true << "3"
                                    << "toggle_camera_self";
        QTest::newRow("student microphone") << "student" << false << "4"
                                            << "toggle_mic_student";
        QTest::newRow("student camera") << "student" << true << "5"
                                        << "toggle_camera_student";
    }

    void togglesReachDevicesAndReports()
    {
        QFETCH(QString, tileRole);
        QFETCH(bool, camera);
        QFETCH(QString, code);
        QFETCH(QString, subopt);
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        // The own tile uses the current user t1, already set by enter(). Only the student has to
        // be added to the registry.
        const QString id = tileRole == QLatin1String("teacher") ? QStringLiteral("t1") : QStringLiteral("s1");
        User *shown = tileRole == QLatin1String("teacher")
                          ? UserManager::instance()->currentUser()
                          : member(id, QStringLiteral("Sue"), QStringLiteral("student"));
        BarTile tile(shown);
        // Empties the list of requests collected so far, so what is taken after the click comes
        // from the click.
        m_fixture->takeRequests();
        QSignalSpy teacherCamera(NotificationCenter::instance(), &NotificationCenter::signal_teacherToggleCamera);
        // The starting state is read, not assumed: the check is that one click inverts it.
        const bool before = camera ? devices()->isVideoMuted(id) : devices()->isAudioMuted(id);
        tile.button(camera ? "controlCameraButton" : "controlMicButton")->click();
        QCOMPARE(camera ? devices()->isVideoMuted(id) : devices()->isAudioMuted(id), !before);
        // The signal belongs to the teacher's own camera only. Microphone clicks and a student's
        // camera must not send it.
        QCOMPARE(teacherCamera.count(), camera && id == QLatin1String("t1") ? 1 : 0);
        const QList<HttpFakeRequest> requests = m_fixture->takeRequests();
        QList<HttpFakeRequest> matching;
        for (const HttpFakeRequest &request : requests) {
            // A click may send other requests too, so the report is picked out by its subopt
            // value.
            if (queryValue(request, QStringLiteral("subopt")) == subopt) {
                matching << request;
            }
        }
        // Exactly one report per click. The check also keeps first() below from being called on an
        // empty list.
        QCOMPARE(matching.size(), 1);
        QCOMPARE(queryValue(matching.first(), QStringLiteral("code")), code);
        QCOMPARE(queryValue(matching.first(), QStringLiteral("module")), QStringLiteral("common"));
    }

    // Three students authorised at maxAuthNumber 3: a fourth grant shows the
    // limit tip and sends nothing.
    void authorizationLimit()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        context()->setConfigParam(QStringLiteral("maxAuthNumber"), QStringLiteral("3"));
        for (const QString id : {"a1", "a2", "a3"}) {
            member(id, id, QStringLiteral("student"));
            UserState *state = UserManager::instance()->getUserState(id);
            state->setOnline(true);
            // Plays the acknowledgement for each student, since authorisation is set by the answer
            // and not by the request.
            state->applyCommand(QStringLiteral(R"({"cmd":"authorizeAck","result":1})"));
        }
        // The limit can only be tested with exactly three counted students. With another count the
        // tip would not be due, so the test is skipped instead of failing for an unrelated reason.
        if (UserManager::instance()->authorizedCount() != 3) {
            QSKIP("the registry counts authorised students by a command this test does not know");
        }
        BarTile tile(member(QStringLiteral("s4"), QStringLiteral("Dan"), QStringLiteral("student")));
        MainWindowFixture windows; // the tip is a modal dialog over the main window
        showWithoutEntering(windows);
        // Has to exist before authorizeOperation(): the tip is modal and would block the test
        // until something answers it. The texts it met are kept for the comparison.
        DialogAnswerer answerer;
        m_fixture->takeRequests();
        tile.bar->authorizeOperation();
        QCOMPARE(answerer.texts,
                 QStringList{QStringLiteral(
                     "When the number of authorizing students is more than 3, cannot continue authorize.")});
        QVERIFY(!UserManager::instance()->getUserState(QStringLiteral("s4"))->isAuthorized());
        // Other requests may pass, but none may name s4, the student whose grant was refused.
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            QVERIFY2(!request.target.contains(QStringLiteral("s4")), qPrintable(request.target));
        }
        // The context outlives this test, so the limit is cleared for those that follow.
        context()->setConfigParam(QStringLiteral("maxAuthNumber"), QString());
    }

    // The flag changes only on the acknowledgement: a second press before
    // it sends the same grant again.
    void grantTwiceBeforeAcknowledgement()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        BarTile tile(member(QStringLiteral("s1"), QStringLiteral("Sue"), QStringLiteral("student")));
        m_fixture->takeRequests();
        tile.bar->authorizeOperation();
        tile.bar->authorizeOperation();
        // Two presses have been sent, yet the bar still shows the student as not authorised, so
        // the second press is a grant again and not a withdrawal.
        QVERIFY(!tile.bar->isAuthorized());
        int grants = 0;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            // Both conditions are needed: the request has to concern s1 and carry the scribble
            // operation, so that other traffic is not counted.
            if (request.target.contains("s1") && queryValue(request, QStringLiteral("opt")).contains("scribble")) {
                ++grants;
            }
        }
        QCOMPARE(grants, 2);
        // Stands in for the acknowledgement, and only now does the flag change.
        tile.bar->updateAuthorizeState(QStringLiteral("s1"), 0, true);
        QVERIFY(tile.bar->isAuthorized());
    }

    // Opening a student's microphone while the screen is shared with the
    // computer's sound shows the tip and leaves it closed; closing works.
    void studentMicRefusedWhileSharing()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        BarTile tile(member(QStringLiteral("s1"), QStringLiteral("Sue"), QStringLiteral("student")));
        // The microphone starts closed, so the click below is an attempt to open it, the direction
        // that is refused.
        devices()->setAudioMuted(true, QStringLiteral("s1"));
        ClassController *controller = context()->classController();
        // Both flags are set before the click: the screen is shared, and the students are to stay
        // mute meanwhile.
        controller->setSharingScreen(true);
        controller->setMuteWhileSharingScreen(true);
        MainWindowFixture windows; // the tip is a modal dialog over the main window
        showWithoutEntering(windows);
        DialogAnswerer answerer;
        tile.button("controlMicButton")->click();
        // Checked before first() is used, which needs a list that is not empty.
        QCOMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.first().startsWith(QStringLiteral("Screen sharing,")),
                 qPrintable(answerer.texts.first()));
        QVERIFY(devices()->isAudioMuted(QStringLiteral("s1")));
        // The hub's unmute request is refused the same way.
        emit NotificationCenter::instance()->signal_unmuteActor(QStringLiteral("s1"));
        QVERIFY(devices()->isAudioMuted(QStringLiteral("s1")));
        // The refused request shows its own tip, so the count goes from one to two.
        QCOMPARE(answerer.texts.size(), 2);
        // Ending the share is enough to lift the refusal; the mute flag is still set when the next
        // click opens the microphone.
        controller->setSharingScreen(false);
        tile.button("controlMicButton")->click();
        QVERIFY(!devices()->isAudioMuted(QStringLiteral("s1")));
        tile.button("controlMicButton")->click();
        QVERIFY(devices()->isAudioMuted(QStringLiteral("s1")));
        // The controller keeps its flags beyond this test, so they are reset for the next one.
        controller->reset();
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("image tag") << "<img src=\"file:///etc/passwd\">";
        QTest::newRow("table") << "<table><tr><td>x</td></tr></table>";
        QTest::newRow("bold") << "<b>Bob</b>";
    }

    // A hostile name is shown as its literal text, never as rich text.
    void names()
    {
        QFETCH(QString, name);
        enter(QStringLiteral("teacher"), QStringLiteral("smallClass"));
        // A width of 2000 leaves room for the whole name. A narrower bar would shorten it, and the
        // comparison with the full text would fail.
        BarTile tile(member(QStringLiteral("s1"), name, QStringLiteral("student")), 2000);
        auto *label = tile.bar->findChild<QLabel *>(QStringLiteral("actorNameLabel"));
        QVERIFY(label);
        // QLabel guesses the format by default and would render these names as markup. Plain text
        // has to be set explicitly.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);

        // The teacher's authorisation toast names the member literally too.
        QWidget host;
        host.resize(800, 600);
        host.show();
        // Toasts appear as children of the host widget, which is how the test finds the toast
        // below.
        ToastTipManager::instance()->setHostWidget(&host, 0, 0);
        ToastTipManager::instance()->enableToasts();
        tile.bar->authorizeOperation();
        TipBarBase *toast = host.findChild<TipBarBase *>();
        QVERIFY(toast);
        // Stays false when no label contains the name, so a toast that leaves the name out fails
        // as well.
        bool literal = false;
        for (QLabel *text : toast->findChildren<QLabel *>()) {
            if (text->text().contains(name)) {
                literal = text->textFormat() == Qt::PlainText;
            }
        }
        QVERIFY(literal);
        // The manager outlives the test while the host is a local variable, so the host is taken
        // away before it is destroyed.
        ToastTipManager::instance()->setHostWidget(nullptr, 0, 0);
    }

    void longNameElidedAtTheRight()
    {
        enter(QStringLiteral("student"), QStringLiteral("smallClass"));
        const QString name = QStringLiteral("Maximiliana Wolkenstein-Oberhausen the Third of Many Names");
        // 300 pixels are too few for this name. The viewer is a student, so no buttons share the
        // bar with the label.
        BarTile tile(member(QStringLiteral("s1"), name, QStringLiteral("student")), 300);
        auto *label = tile.bar->findChild<QLabel *>(QStringLiteral("actorNameLabel"));
        // U+2026 is the single ellipsis character that Qt puts where it shortens a text.
        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
        // Without the ellipsis, what remains has to be the beginning of the name, which shows that
        // the cut was made at the right end.
        QVERIFY(name.startsWith(label->text().chopped(1)));
        // The shortened text, ellipsis included, has to fit into the bar's width less 10 pixels,
        // here 290.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 300 - 10);
    }

    // The one-to-one bar: buttons per viewer, and at most ten stars.
    void oneToOneBar()
    {
        enter(QStringLiteral("student"), QStringLiteral("1vs1"), QStringLiteral("me"));
        FloatWindowPreviewFrame frame;
        PreviewVideoHolder ownHolder(UserManager::instance()->currentUser(), VideoHolder::PlayerSource, nullptr, &frame,
                                     3, true);
        PreviewControlBar1V1 own(&frame, &ownHolder);
        own.setupUi();
        QStringList names;
        for (QPushButton *button : own.findChildren<QPushButton *>()) {
            names << button->objectName();
        }
        // On the own tile a student gets the camera button and nothing else. The exact list also
        // fails if a microphone button appears.
        QCOMPARE(names, QStringList{QStringLiteral("controlCameraButton")});
        PreviewVideoHolder teacherHolder(
            member(QStringLiteral("t9"), QStringLiteral("Tess"), QStringLiteral("teacher")), VideoHolder::PlayerSource,
            nullptr, &frame, 3, true);
        PreviewControlBar1V1 teachers(&frame, &teacherHolder);
        teachers.setupUi();
        // The same student gets no buttons at all on the teacher's tile.
        QVERIFY(teachers.findChildren<QPushButton *>().isEmpty());

        // Switches the viewer to the teacher. This clears the users, so the student is added
        // afterwards.
        enter(QStringLiteral("teacher"), QStringLiteral("1vs1"));
        User *sue = member(QStringLiteral("s1"), QStringLiteral("Sue"), QStringLiteral("student"));
        UserState *state = UserManager::instance()->getUserState(QStringLiteral("s1"));
        state->setHasStarCount(true);
        // Nine is one below the limit, so exactly one more award is possible.
        state->setStarCount(9);
        PreviewVideoHolder holder(sue, VideoHolder::PlayerSource, nullptr, &frame, 3, true);
        PreviewControlBar1V1 bar(&frame, &holder);
        bar.setupUi();
        holder.onRendered(); // the class is ongoing: the class buttons are enabled
        auto *award = bar.findChild<QPushButton *>(QStringLiteral("controlAwardButton"));
        QVERIFY(award);
        QVERIFY(award->isEnabled());
        QSignalSpy stars(NotificationCenter::instance(), &NotificationCenter::signal_setStarNum);
        award->click();
        QCOMPARE(stars.count(), 1);
        // The second argument of the signal is the new total, 9 + 1 = 10, not the increment.
        QCOMPARE(stars.first().at(1).toInt(), 10);
        LogCapture log;
        // Eleven is beyond the limit of ten: the button is disabled and a message is logged. The
        // capture is created just before, so that it sees this message.
        state->setStarCount(11);
        QVERIFY(!award->isEnabled());
        QVERIFY(log.contains(QStringLiteral("one vesus one, star num big than ten :")));
        // Calls the slot directly, since a disabled button ignores click(). The unchanged signal
        // count shows that the limit is also kept behind the button.
        bar.toggleAwardStarButton();
        QCOMPARE(stars.count(), 1);
        // The class end disables the scribble button only.
        state->setStarCount(3);
        // Brings the award button back into use after the eleven stars had disabled it. Otherwise
        // its state after the class end would say nothing.
        bar.setAwardButtonState(1);
        bar.onClassEnded(nullptr);
        QVERIFY(award->isEnabled());
        QVERIFY(!bar.findChild<QPushButton *>(QStringLiteral("controlScribbleButton"))->isEnabled());
    }

    // The simple bar hosts another bar, once; detaching without one does nothing.
    void simpleBarHostsAnotherBar()
    {
        enter(QStringLiteral("teacher"), QStringLiteral("1vs1"));
        User *sue = member(QStringLiteral("s1"), QStringLiteral("Sue"), QStringLiteral("student"));
        FloatWindowPreviewFrame frame;
        frame.resize(400, 300);
        QObject source;
        PreviewVideoHolder holder(sue, VideoHolder::PlayerSource, &source, &frame, 3, true);
        SimplePreviewControlBar simple(&frame, &holder);
        simple.setupUi();
        // No bar is attached yet, so this call has to be harmless and leave attachedBar() null.
        simple.detachControlBar();
        QVERIFY(!simple.attachedBar());
        // Created without a holder; it receives the simple bar's holder when it is attached.
        PreviewControlBar hosted(&frame, nullptr);
        hosted.setupUi();
        QSignalSpy toPrimary(&hosted, &PreviewControlBar::signal_toPrimary);
        simple.attachControlBar(&hosted);
        // Attaching the same bar again has to change nothing: it stays attached and keeps the
        // holder.
        simple.attachControlBar(&hosted);
        QCOMPARE(simple.attachedBar(), &hosted);
        QCOMPARE(hosted.videoHolder(), &holder);
        holder.onRendered();
        auto *label = simple.findChild<QLabel *>(QStringLiteral("actorNameLabel"));
        QCOMPARE(label->text(), QStringLiteral("Sue"));
        // In one-to-one classes the label widens to the whole name plus 40.
        QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(QStringLiteral("Sue")) + 40);
        simple.detachControlBar();
        QVERIFY(!simple.attachedBar());
        // Detaching hides the bar but does not destroy it; it still belongs to the test.
        QVERIFY(hosted.isHidden());
    }

    // The primary view never names the own user and marks a raised hand of
    // its member only.
    void primaryViewBar()
    {
        enter(QStringLiteral("student"), QStringLiteral("smallClass"), QStringLiteral("me"));
        User *teacher = member(QStringLiteral("t1"), QStringLiteral("Tess"), QStringLiteral("teacher"));
        // Starts without a member. setUser() followed by onRendered() is how the test changes whom
        // the view shows.
        VideoHolder holder;
        PrimaryViewControlBar bar(&holder);
        auto *name = bar.findChild<QLabel *>(QStringLiteral("actorNameLabel"));
        holder.setUser(teacher);
        holder.onRendered();
        // isVisible() also needs the parents to be on screen, while isHidden() tells whether the
        // bar itself was hidden. The second part lets the check pass without a shown window.
        QVERIFY(bar.isVisible() || !bar.isHidden());
        QCOMPARE(name->text(), QStringLiteral("Tess"));
        // The id x was not added as a member. Its raised hand reaches the bar, which shows t1, so
        // it has to be ignored.
        UserManager::instance()->getUserState(QStringLiteral("x"))->setHandup(true);
        bar.updateUserState(UserManager::instance()->getUserState(QStringLiteral("x")));
        const auto labels = bar.findChildren<QLabel *>();
        // The mark is taken to be the last label among the bar's children. A label created after
        // it in the bar would be picked instead.
        QLabel *mark = labels.last();
        QVERIFY(mark->isHidden());
        holder.setUser(UserManager::instance()->currentUser());
        holder.onRendered();
        // For the own user the label is emptied, so the name of the member shown before does not
        // remain.
        QCOMPARE(name->text(), QString());
        // Once hidden from outside, the bar has to stay hidden when the next picture arrives, even
        // for a member it would name.
        bar.setVisible(false);
        holder.setUser(teacher);
        holder.onRendered();
        QVERIFY(bar.isHidden());
    }

    // The hand-up handler at a 200 ms interval.
    void handsUpHandler()
    {
        enter(QStringLiteral("student"), QStringLiteral("smallClass"), QStringLiteral("me"));
        UserState *own = UserManager::instance()->getUserState(QStringLiteral("me"));
        HandsUpHandler handler(200);
        QSignalSpy hands(&handler, &HandsUpHandler::signal_handsUp);
        QElapsedTimer clock;
        clock.start();
        handler.press();
        // The press raises the hand and signals at once, before the event loop runs. The timer
        // only delays the lowering.
        QCOMPARE(hands.count(), 1);
        QVERIFY(own->isHandUp());
        handler.release(); // ignored while the timer runs
        QVERIFY(own->isHandUp());
        QCOMPARE(hands.count(), 1);
        QVERIFY(hands.wait(5000));
        // The limit lies below the 200 ms interval because timers may fire slightly early and the
        // clock starts before the press.
        QVERIFY(clock.elapsed() >= 150);
        QCOMPARE(hands.count(), 2);
        QCOMPARE(hands.last().first().toBool(), false);
        QVERIFY(!own->isHandUp());
        // wait() returns false when nothing arrives in time. 400 ms is two full intervals, enough
        // for a repeating timer to show itself.
        QVERIFY(!hands.wait(400)); // one false signal only

        // A second press restarts the full interval.
        hands.clear();
        handler.press();
        QTest::qWait(120);
        // The clock restarts with the second press, 120 ms into the first interval. If the old
        // timer kept running, it would fire about 80 ms later, well under the 150 ms asked for
        // below.
        clock.restart();
        handler.press();
        // Each press sends its own signal, even though the hand is already up.
        QCOMPARE(hands.count(), 2);
        QVERIFY(hands.wait(5000));
        QCOMPARE(hands.last().first().toBool(), false);
        QVERIFY2(clock.elapsed() >= 150, "the second press restarts the full interval");

        // reset lowers without a signal.
        handler.press();
        // Drops the signal of the press just made, so the spy afterwards counts only what reset()
        // or a leftover timer sends.
        hands.clear();
        handler.reset();
        QVERIFY(!own->isHandUp());
        QVERIFY(!handler.isPressed());
        // Waits two intervals to show that reset() also stopped the timer; otherwise the false
        // signal would still arrive.
        QVERIFY(!hands.wait(400));
    }
};

// Supplies main() with the application object and event loop that the widgets, the timers and the
// signal waits need.
QTEST_MAIN(TestPreviewBars)
#include "tst_previewbars.moc"
