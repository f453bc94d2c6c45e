// The header's action bar of the Qy classroom on a real screen: the
// classroom volume (system speaker or playback) from a fresh install and
// through the slider, where the pop-ups open, the network pop-up and icon by
// role, mode and quality, the replay-line button, the help buttons by
// profile and role, voice watch, and refreshing the classroom with its
// prompt, as the report server and the class board see it.
#include "mainwindowfixture.h"
#include "recordingstreamcontext.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/commandcontroller.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "stream/largeclasslinemanager.h"
#include "classroom/qy/playbackchangechannelpopupview.h"
#include "classroom/qy/qyclassboardactionframe.h"
#include "devices/devicecontroller.h"
#include "preview/networkpopupview.h"
#include "store/profile.h"
#include "stream/streamcontextsignal.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Help: none in large classes, the text button in one-to-many classes.
const char *const kProfile = R"({
 "largeClass":{"control":{"help":"disabled"}},
 "1vsN":{"control":{"helpCustom":"enabled"}}
})";

// A stream service that can set the system speaker's volume, or not.
class VolumeStreamContext : public RecordingStreamContext
{
public:
    // Decides which volume the bar works on: the system speaker when true, playback when false. A
    // test sets it before making the bar.
    bool systemVolume = true;
    // Differs from both default volumes, 40 and 80, so a slider showing 55 must have read it from
    // here.
    int system = 55;
    bool _canSetSystemVolume() override { return systemVolume; }
    int _getSystemVolume() override { return system; }
    void _setSystemVolume(int volume) override
    {
        system = volume;
        // Calls are logged as text with their value, as in "system:40", which lets a test check
        // both the path taken and the number.
        calls << QStringLiteral("system:%1").arg(volume);
    }
    // A bool is formatted as a number here, so muting is logged as "speakerMuted:1" and unmuting
    // as "speakerMuted:0".
    void _setSpeakerMuted(bool muted) override { calls << QStringLiteral("speakerMuted:%1").arg(muted); }
    // With each action reported as supported, the stream service gives the bar no reason to leave
    // a button out.
    bool _supportsAction(const QString &) override { return true; }
};

// The role goes into the type field; the id stays the same, so tests differ by role and not by
// user.
QString userJson(const QString &role)
{
    return QStringLiteral(R"({"id":"u1","name":"Name","type":"%1","token":"t"})").arg(role);
}

QString classJson(const QString &category, int status, int lessonType = 0)
{
    // The JSON carries a status one lower than the argument: the 2 that most tests pass is written
    // as 1.
    QJsonObject object{{"id", "L1"}, {"category", category}, {"status", status - 1}, {"lessonType", lessonType}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Expected texts come from the same table the bar reads, so a changed wording does not break the
// tests.
QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// Finds the prompt among the application's top-level windows, since the code that opens it hands
// out no pointer. A hidden dialog is skipped, and null means none is open yet.
ConfirmDialog *openConfirmDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ConfirmDialog *>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// The same search for another widget type. The cast relies on Qt's meta-object, so T needs the
// Q_OBJECT macro.
template<typename T> T *shownTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

// Each test builds a bar in a bare host window with makeBar, then drives it through its buttons,
// pop-ups and signals. Results are read from the stream context's call log, the report server's
// requests, and signal spies.
class TestQyClassBoardActionFrame : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // Sets the user and the class before the bar is built, because its buttons depend on role and
    // category. Returns null when the window does not appear, so callers wrap the call in QVERIFY.
    QyClassBoardActionFrame *makeBar(const QString &role, const QString &category, int status, int lessonType = 0)
    {
        context()->setCurrentUser(userJson(role));
        context()->setCurrentClass(classJson(category, status, lessonType));
        // The host owns the bar as its child, so resetting the host deletes the bar and clears
        // m_bar.
        m_host = std::make_unique<QWidget>();
        m_host->setGeometry(300, 400, 900, 44);
        auto *layout = new QHBoxLayout(m_host.get());
        m_bar = new QyClassBoardActionFrame(m_host.get());
        m_bar->setup();
        layout->addWidget(m_bar);
        context()->classController()->exitClassCommand()->setEnabled(true);
        // The status is passed on by hand, as this host window does nothing but hold the bar.
        m_bar->classStatusUpdated(context()->currentClass());
        m_host->show();
        // Several tests compare global positions, which are reliable once the window is on the
        // screen.
        if (!QTest::qWaitForWindowExposed(m_host.get())) {
            return nullptr;
        }
        return m_bar;
    }

    // Gives null when the bar was built without that button; the help button test relies on this.
    QToolButton *button(const char *name) const { return m_bar->findChild<QToolButton *>(QLatin1String(name)); }

    // Must be called before the action that opens the prompt, because that action does not return
    // until the prompt is answered. The timer fires inside the prompt's own event loop, looks for
    // the dialog every 20 ms, notes its text, runs the optional step and then presses OK or
    // Cancel.
    void answerNextDialog(bool ok, std::function<void()> before = {})
    {
        // Drops the handler of an earlier call; otherwise both would run and the old answer could
        // be given to the new prompt.
        m_answer.disconnect();
        m_answer.setInterval(20);
        connect(&m_answer, &QTimer::timeout, this, [this, ok, before] {
            ConfirmDialog *dialog = openConfirmDialog();
            if (!dialog) {
                return;
            }
            // Stopped before the step runs, so events handled during it cannot start a second
            // answer to the same dialog.
            m_answer.stop();
            // The text is copied while the dialog still exists; after the step or the click it may
            // be gone.
            m_dialogTexts << dialog->findChild<QLabel *>(QStringLiteral("text"))->text();
            const QPointer<ConfirmDialog> guard(dialog);
            if (before) {
                before();
            }
            // The step may have taken the dialog with its parent.
            if (guard) {
                ok ? guard->clickOk() : guard->clickCancel();
            }
        });
        m_answer.start();
    }

    std::unique_ptr<ReportServerFixture> m_reports;
    std::unique_ptr<MainWindowFixture> m_windows;
    std::unique_ptr<VolumeStreamContext> m_stream;
    std::unique_ptr<QWidget> m_host;
    // Clears itself when the bar is deleted, whether by its host or by a test, so it can be asked
    // whether the bar still exists.
    QPointer<QyClassBoardActionFrame> m_bar;
    QTimer m_answer;
    // Gains one entry per answered prompt, so its size tells how many were shown in the current
    // test.
    QStringList m_dialogTexts;

private slots:
    void initTestCase()
    {
        {
            // The profile is first requested while the file written by this fixture is in place.
            // The fixture ends with the block, and later tests make their own.
            ReportServerFixture first;
            QVERIFY(first.isReady());
            QVERIFY(first.app().writeFile(QStringLiteral("profile.ini"), kProfile));
            Profile::instance();
        }
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void init()
    {
        // The report server comes up first and the stream context last; cleanup takes them down in
        // the opposite order.
        m_reports = std::make_unique<ReportServerFixture>();
        QVERIFY(m_reports->isReady());
        m_windows = std::make_unique<MainWindowFixture>();
        m_stream = std::make_unique<VolumeStreamContext>();
        // Receives a plain pointer, while m_stream stays the owner.
        StreamContext::setCurrent(m_stream.get());
        m_dialogTexts.clear();
    }

    void cleanup()
    {
        // An answer still waiting would otherwise press a button in the next test's prompt.
        m_answer.stop();
        // The bar goes while the stream context it uses is still there, and the current context is
        // cleared before the object behind it is deleted.
        m_host.reset();
        StreamContext::setCurrent(nullptr);
        m_stream.reset();
        m_windows.reset();
        m_reports.reset();
    }

    void aFreshInstallStartsAtTheDefaultVolume_data()
    {
        QTest::addColumn<bool>("systemVolume");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("applied");
        // With nothing stored, the system volume starts at 40 and the playback volume at 80.
        QTest::newRow("system, fresh") << true << "" << 40 << "system:40";
        QTest::newRow("playback, fresh") << false << "" << 80 << "volume:80";
        QTest::newRow("system, stored") << true << "25" << 25 << "system:25";
        // A stored 0 is a real choice and stays 0; treating it as missing would bring back 80.
        QTest::newRow("playback, stored") << false << "0" << 0 << "volume:0";
    }

    void aFreshInstallStartsAtTheDefaultVolume()
    {
        QFETCH(bool, systemVolume);
        QFETCH(QString, stored);
        QFETCH(int, volume);
        QFETCH(QString, applied);
        m_stream->systemVolume = systemVolume;
        // Stored before the bar is made, and under a key that depends on the kind of volume. The
        // fresh rows store nothing.
        if (!stored.isEmpty()) {
            context()->setLocalData(systemVolume ? QStringLiteral("systemVolume") : QStringLiteral("audioVolume"),
                                    stored);
        }
        QVERIFY(makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2));
        // Asked before restoreVolume, so a stored 0 has to count as silent before any volume has
        // been applied.
        QCOMPARE(m_bar->isVolumeSilent(), volume == 0);
        m_bar->restoreVolume();
        QCOMPARE(m_bar->volume(), volume);
        QVERIFY2(m_stream->calls.contains(applied), qPrintable(m_stream->calls.join(QLatin1Char(','))));
    }

    // The slider at 0 mutes the speaker device (system volume), and moving
    // it up again unmutes it.
    void theSliderAtZeroMutesTheSpeakerDevice()
    {
        // The stream context keeps its default here, so the slider works on the system volume.
        QVERIFY(makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2));
        button("volumeButton")->click();
        VolumePopupView *popup = m_bar->volumePopup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        // The slider opens at the system's present volume of 55, not at the default of 40.
        QCOMPARE(popup->slider()->value(), 55);
        // Below the button, centred on it.
        QToolButton *anchor = button("volumeButton");
        QCOMPARE(popup->y(), anchor->mapToGlobal(QPoint(0, anchor->height())).y());
        QCOMPARE(popup->x() + popup->width() / 2, anchor->mapToGlobal(QPoint(anchor->width() / 2, 0)).x());

        // Setting the value from code emits the same change signal as dragging. One move to 0
        // sends two calls, the volume and the mute.
        popup->slider()->setValue(0);
        QVERIFY(m_stream->calls.contains(QStringLiteral("system:0")));
        QVERIFY(m_stream->calls.contains(QStringLiteral("speakerMuted:1")));
        // The test's stream context records the mute without reporting it back, so the device's
        // signal is sent by hand. The bar's muted state is checked after that signal.
        emit context()->classController()->deviceController()->signal_speakerMuteChanged(true);
        QVERIFY(m_bar->isSpeakerMuted());
        QVERIFY(anchor->styleSheet().contains(QLatin1String("icon_qy_volume_slience_hover')")));
        popup->slider()->setValue(30);
        QVERIFY(m_stream->calls.contains(QStringLiteral("speakerMuted:0")));
    }

    void thePlaybackSliderAtZeroShowsTheSilentLook()
    {
        m_stream->systemVolume = false;
        QVERIFY(makeBar(QStringLiteral("student"), QStringLiteral("1vsN"), 2));
        QToolButton *anchor = button("volumeButton");
        QVERIFY(!anchor->styleSheet().contains(QLatin1String("slience")));
        anchor->click();
        QTRY_VERIFY(m_bar->volumePopup() && m_bar->volumePopup()->isVisible());
        // Nothing is stored in this test, so the playback default of 80 shows.
        QCOMPARE(m_bar->volumePopup()->slider()->value(), 80);
        m_bar->volumePopup()->slider()->setValue(0);
        // For playback the bar turns silent from the slider's value alone, with no signal from a
        // speaker device.
        QVERIFY(m_bar->isVolumeSilent());
        QVERIFY(anchor->styleSheet().contains(QLatin1String("icon_qy_volume_slience")));
        // The new volume is stored as text at once, without waiting for the pop-up to close.
        QCOMPARE(context()->localData(QStringLiteral("audioVolume")), QStringLiteral("0"));
        m_bar->volumePopup()->slider()->setValue(45);
        QVERIFY(!m_bar->isVolumeSilent());
        QVERIFY(!anchor->styleSheet().contains(QLatin1String("slience")));
        QVERIFY(m_stream->calls.contains(QStringLiteral("volume:45")));
        QCOMPARE(context()->localData(QStringLiteral("audioVolume")), QStringLiteral("45"));
        // Another window taking the focus closes the pop-up; the button loses its highlight.
        QWidget other;
        other.setGeometry(50, 50, 100, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // The pop-up has to be the active window first, or activating the other one would take
        // nothing away from it.
        m_bar->volumePopup()->activateWindow();
        QTRY_VERIFY(m_bar->volumePopup()->isActiveWindow());
        other.activateWindow();
        QTRY_VERIFY(!m_bar->volumePopup());
        // The whole style is compared, so a leftover highlight in either the normal or the hover
        // rule would be noticed.
        QCOMPARE(anchor->styleSheet(),
                 QStringLiteral("QToolButton {image: url(':/icon/images/icon_qy_volume');} "
                                "QToolButton:hover { image: url(':/icon/images/icon_qy_volume_hover');}"));
    }

    void theBasePopUpOpensBelowNearTheScreensTop_data()
    {
        QTest::addColumn<int>("anchorY");
        QTest::addColumn<bool>("below");
        // Opening above would put the top at 40 - 103 = -63, off the screen, so the pop-up goes
        // below. At 600 the top lands on 497 and it stays above.
        QTest::newRow("near the top") << 40 << true;
        QTest::newRow("lower down") << 600 << false;
    }

    void theBasePopUpOpensBelowNearTheScreensTop()
    {
        QFETCH(int, anchorY);
        QFETCH(bool, below);
        QWidget anchor;
        // The anchor is 18 pixels square, which is where the 18 in both expected positions comes
        // from.
        anchor.setGeometry(500, anchorY, 18, 18);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        auto *popup = new VolumePopupView;
        popup->setup();
        popup->syncVolume(&anchor);
        QTRY_VERIFY(popup->isVisible());
        const QPoint global = anchor.mapToGlobal(QPoint(0, 0));
        QCOMPARE(popup->y(), below ? global.y() + 18 : global.y() - 103);
        // Centres a width of 34 over the anchor's 18: half the difference is 8, so an anchor at x
        // 500 puts the pop-up at 492.
        QCOMPARE(popup->x(), global.x() - (34 - 18) / 2);
        popup->close();
    }

    void theNetworkPopUpByRoleAndMode_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("rows");
        // A student gets the pop-up in a large class alone, with the download rows. A teacher gets
        // the upload row in both classes tested. An assistant gets the pop-up in a one-to-one
        // class too, but with none of the three rows.
        QTest::newRow("student, one-to-one") << "student"
                                             << "1vs1" << false << QStringList{};
        QTest::newRow("student, one-to-many") << "student"
                                              << "1vsN" << false << QStringList{};
        QTest::newRow("student, large class") << "student"
                                              << "largeClass" << true << QStringList{"downBitrate", "downQuality"};
        QTest::newRow("teacher, one-to-many") << "teacher"
                                              << "1vsN" << true << QStringList{"upQuality"};
        QTest::newRow("teacher, large class") << "teacher"
                                              << "largeClass" << true << QStringList{"upQuality"};
        QTest::newRow("assistant, one-to-one") << "assistant"
                                               << "1vs1" << true << QStringList{};
        QTest::newRow("assistant, large class") << "assistant"
                                                << "largeClass" << true << QStringList{"downBitrate", "downQuality"};
    }

    void theNetworkPopUpByRoleAndMode()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(bool, opens);
        QFETCH(QStringList, rows);
        QVERIFY(makeBar(role, category, 2));
        // Called directly, so the rows where nothing opens test the decision itself rather than
        // the state of a button.
        m_bar->showNetworkPopView();
        QCOMPARE(m_bar->networkPopup() != nullptr, opens);
        if (!opens) {
            return;
        }
        QTRY_VERIFY(m_bar->networkPopup()->isVisible());
        QStringList shown;
        // The keys are tried in a fixed order, so the collected list matches the expected rows
        // however the pop-up lays them out.
        for (const char *key : {"downBitrate", "downQuality", "upQuality"}) {
            if (m_bar->networkPopup()->findChild<QLabel *>(QLatin1String(key))) {
                shown << QLatin1String(key);
            }
        }
        QCOMPARE(shown, rows);
        if (role == QLatin1String("teacher") && category == QLatin1String("1vsN")) {
            // In a one-to-many class the teacher's pop-up is tied to the teacher's own camera
            // stream.
            QCOMPARE(m_bar->networkPopup()->streamUrl(), context()->classController()->cameraStreamId());
        }
        m_bar->networkPopup()->close();
    }

    void theNetworkIconFollowsTheQuality_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("hover");
        // 0 and 5 lie on either side of the known grades 1 to 4 and both show the unknown icon.
        QTest::newRow("0") << "teacher" << 0 << "icon_network_unknown"
                           << "icon_network_unknown_hover";
        QTest::newRow("5") << "teacher" << 5 << "icon_network_unknown"
                           << "icon_network_unknown_hover";
        QTest::newRow("1") << "teacher" << 1 << "icon_network_excellent"
                           << "icon_network_excellent_hover";
        QTest::newRow("4") << "teacher" << 4 << "icon_network_bad"
                           << "icon_network_bad_hover";
        // The hover image equals the normal one here; in this kind of class the pop-up does not
        // open for a student.
        QTest::newRow("student 3") << "student" << 3 << "icon_network_poor"
                                   << "icon_network_poor";
    }

    void theNetworkIconFollowsTheQuality()
    {
        QFETCH(QString, role);
        QFETCH(int, quality);
        QFETCH(QString, image);
        QFETCH(QString, hover);
        QVERIFY(makeBar(role, QStringLiteral("1vsN"), 2));
        QVERIFY(m_bar->networkButton()->isVisibleTo(m_bar));
        // The style is read right after the signal, so the bar has to handle it directly and not
        // through a queued call.
        emit StreamContextSignal::instance()->signal_streamQualityChanged(quality);
        const QString style = m_bar->networkButton()->styleSheet();
        // The two patterns differ in the space before the closing brace, which ties each of them
        // to its own rule: normal first, then hover.
        QVERIFY2(style.contains(QStringLiteral("image: url(':/icon/images/%1'); }").arg(image)), qPrintable(style));
        QVERIFY2(style.contains(QStringLiteral("hover { image: url(':/icon/images/%1');}").arg(hover)),
                 qPrintable(style));
    }

    void aLineStatusChecksTheLineInAnOpenPopUp_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("checks");
        // Statuses 1, 4 and 8 move the check mark to the reported line; the row with 2 shows that
        // others may leave it alone.
        QTest::newRow("1 automatic") << 1 << true;
        QTest::newRow("4 by hand") << 4 << true;
        QTest::newRow("8 first frame") << 8 << true;
        QTest::newRow("2") << 2 << false;
    }

    void aLineStatusChecksTheLineInAnOpenPopUp()
    {
        QFETCH(int, status);
        QFETCH(bool, checks);
        QVERIFY(makeBar(QStringLiteral("student"), QStringLiteral("largeClass"), 2));
        // The line list belongs to a shared manager, so it is emptied before use and again at the
        // end to keep these lines out of other tests.
        BackupLines *backup = LargeClassLineManager::instance()->backupLines();
        backup->clear();
        for (int id : {1, 2}) {
            auto line = std::make_unique<BackupLine>();
            line->lineId = id;
            line->url = QStringLiteral("http://127.0.0.1:9/line%1").arg(id);
            // Ownership of the line passes to the list, so the local pointer is empty afterwards.
            backup->addLine(std::move(line));
        }
        m_bar->showNetworkPopView();
        NetworkPopupView *popup = m_bar->networkPopup();
        QVERIFY(popup);
        QCOMPARE(popup->findChildren<QPushButton *>(QRegularExpression("^channel_button_")).size(), 2);
        // Checks the first line, so the second can become checked through the signal alone.
        popup->setCheckedChannel(0);
        // The signal counts lines from 0: its 1 means the second line, whose button is
        // channel_button_2.
        emit LargeClassLineManager::instance()->signal_playStatus(status, 1);
        auto *second = popup->findChild<QPushButton *>(QStringLiteral("channel_button_2"));
        QCOMPARE(second->isChecked(), checks);
        backup->clear();
        popup->close();
    }

    void theReplayLineButtonNeedsTwoLines_data()
    {
        QTest::addColumn<QString>("vodUrls");
        QTest::addColumn<int>("lessonType");
        QTest::addColumn<bool>("shown");
        QTest::newRow("two lines") << "http://a/v;http://b/v" << 0 << true;
        QTest::newRow("one line") << "http://a/v" << 0 << false;
        // Splitting gives three parts, of which two are empty, so it counts as one line.
        QTest::newRow("an empty part") << "http://a/v;;" << 0 << false;
        // The two addresses would be enough, but lesson type 2 hides the button all the same.
        QTest::newRow("trial lesson") << "http://a/v;http://b/v" << 2 << false;
    }

    void theReplayLineButtonNeedsTwoLines()
    {
        QFETCH(QString, vodUrls);
        QFETCH(int, lessonType);
        QFETCH(bool, shown);
        QVERIFY(makeBar(QStringLiteral("student"), QStringLiteral("largeClass"), 2, lessonType));
        context()->setConfigParam(QStringLiteral("vodUrls"), vodUrls);
        ClassEntry *entry = context()->currentClass();
        // The entry is marked finished before classEnd hands it to the bar, so the bar finds the
        // final status in it.
        entry->setStatus(ClassEntry::StatusFinished);
        m_bar->classEnd(entry);
        m_bar->updatePlaybackChannelButton(true);
        QPushButton *playback = m_bar->playbackButton();
        // A button that was not created and one that is hidden both count as not shown.
        QCOMPARE(playback && playback->isVisible(), shown);
        if (!shown) {
            return;
        }
        // A stored line matching none opens the chooser at the first line.
        context()->setLocalData(QStringLiteral("lastPlaybackChannelUrl"), QStringLiteral("http://elsewhere/v"));
        playback->click();
        // The click returns no pointer to the chooser, so it is looked up among the visible
        // top-level windows.
        auto *chooser = shownTopLevel<playbackChangeChannelPopupView>();
        QVERIFY(chooser);
        QCOMPARE(chooser->lineCount(), 2);
        QCOMPARE(chooser->currentLine(), 0);
        QCOMPARE(chooser->y(), playback->mapToGlobal(QPoint(0, playback->height())).y() + 1);
        // Closed before the next click, so the second search cannot find this chooser again.
        chooser->close();
        context()->setLocalData(QStringLiteral("lastPlaybackChannelUrl"), QStringLiteral("HTTP://B/V?x=1"));
        playback->click();
        chooser = shownTopLevel<playbackChangeChannelPopupView>();
        QVERIFY(chooser);
        QCOMPARE(chooser->currentLine(), 1);
        chooser->close();
    }

    // Three lines: 90 x 130 below the anchor; the line in use does nothing;
    // another line is reported and announced a moment after the pop-up went.
    void theReplayLineChooser()
    {
        // Builds the host window for the anchor below and the student and class that go with it.
        QVERIFY(makeBar(QStringLiteral("student"), QStringLiteral("largeClass"), 2));
        const QString a = QStringLiteral("http://a.example/vod");
        const QString b = QStringLiteral("http://b.example/vod");
        // The trailing semicolon adds an empty part that must not count as a fourth line.
        context()->setConfigParam(QStringLiteral("vodUrls"), a + QLatin1Char(';') + b + QStringLiteral(";http://c/v;"));
        // The stored address may be longer than the line's and differ in case. An address matching
        // none gives 0, the same as a match with the first line, so a caller cannot tell the two
        // apart.
        QCOMPARE(playbackChangeChannelPopupView::indexOfChannelUrl(QStringLiteral("HTTP://B.EXAMPLE/VOD/x")), 1);
        QCOMPARE(playbackChangeChannelPopupView::indexOfChannelUrl(QStringLiteral("http://none/")), 0);

        auto *anchor = new QPushButton(m_host.get());
        anchor->setGeometry(10, 5, 100, 30);
        anchor->show();
        // The pop-up deletes itself after closing, so a guarded pointer is used to notice when it
        // is gone.
        QPointer<playbackChangeChannelPopupView> popup = new playbackChangeChannelPopupView(m_host.get(), 3, 0);
        popup->setupUi();
        popup->showBelow(anchor);
        QCOMPARE(popup->size(), QSize(90, 130));
        const QPoint corner = anchor->mapToGlobal(QPoint(0, 0));
        // The pop-up is 90 wide under an anchor of 100, so it is centred 5 pixels in. The 31 is
        // the anchor's height of 30 plus a gap of 1.
        QCOMPARE(popup->pos(), QPoint(corner.x() + 5, corner.y() + 31));
        QStringList texts;
        for (QToolButton *line : popup->findChildren<QToolButton *>()) {
            texts << line->text();
        }
        QCOMPARE(texts, (QStringList{"Channel1", "Channel2", "Channel3"}));

        QSignalSpy announced(NotificationCenter::instance(), &NotificationCenter::signal_vodUrlChanged);
        popup->findChild<QToolButton *>(QStringLiteral("Channel1"))->click();
        QVERIFY(popup && popup->isVisible());
        // Reads the server's requests afresh on each call, keeping those with code 2007, so it can
        // be used before and after the change.
        const auto lineChanges = [this] {
            QList<HttpFakeRequest> found;
            for (const HttpFakeRequest &request : m_reports->requestsWithOpt(QStringLiteral("useropt"))) {
                if (queryValue(request, QStringLiteral("code")) == QLatin1String("2007")) {
                    found << request;
                }
            }
            return found;
        };
        // Waits for reports still on their way, so a count of 0 means none was sent and not that
        // it has yet to arrive.
        QVERIFY(m_reports->settle());
        QCOMPARE(lineChanges().size(), 0);

        popup->findChild<QToolButton *>(QStringLiteral("Channel2"))->click();
        QCOMPARE(announced.count(), 0); // not before the pop-up is gone
        QTRY_VERIFY(popup.isNull());
        QTRY_COMPARE(announced.count(), 1);
        QCOMPARE(announced.first().first().toString(), b);
        QVERIFY(m_reports->settle());
        const QList<HttpFakeRequest> changes = lineChanges();
        QCOMPARE(changes.size(), 1);
        // Reports number the lines from 1 while the pop-up counts from 0: the move from index 0 to
        // 1 is sent as 1 to 2.
        QCOMPARE(queryValue(changes.first(), QStringLiteral("fromline")), QStringLiteral("1"));
        QCOMPARE(queryValue(changes.first(), QStringLiteral("toline")), QStringLiteral("2"));
        QCOMPARE(queryValue(changes.first(), QStringLiteral("fromurl")), a);
        QCOMPARE(queryValue(changes.first(), QStringLiteral("tourl")), b);

        // Losing activation closes it without a change.
        popup = new playbackChangeChannelPopupView(m_host.get(), 3, 1);
        popup->setupUi();
        popup->showBelow(anchor);
        // Sent straight to the pop-up, so the test does not depend on how the desktop moves the
        // focus.
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(popup, &deactivate);
        QTRY_VERIFY(popup.isNull());
        // A change is announced shortly after the pop-up goes, so a wrong one gets a moment to
        // show up before the count is read.
        QTest::qWait(5);
        QCOMPARE(announced.count(), 1);
    }

    void helpButtonsByProfileAndRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("kind");
        // The profile says nothing about one-to-one classes, which leaves the plain icon button.
        // One-to-many classes turn on the text form, and large classes disable help.
        QTest::newRow("teacher, icon") << "teacher"
                                       << "1vs1"
                                       << "icon";
        QTest::newRow("teacher, text") << "teacher"
                                       << "1vsN"
                                       << "text";
        QTest::newRow("teacher, help disabled") << "teacher"
                                                << "largeClass"
                                                << "none";
        // A teacher gets the icon in this same kind of class, so here the role is what removes the
        // button.
        QTest::newRow("assistant") << "assistant"
                                   << "1vs1"
                                   << "none";
    }

    void helpButtonsByProfileAndRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(QString, kind);
        QVERIFY(makeBar(role, category, 2));
        QToolButton *help = button("helpButton");
        QToolButton *inactive = button("helpButtonInactive");
        QCOMPARE(help != nullptr, kind != QLatin1String("none"));
        // The inactive twin is created and left out together with the help button itself.
        QCOMPARE(inactive != nullptr, kind != QLatin1String("none"));
        if (!help) {
            return;
        }
        // The icon form must have an empty text, not just a different one.
        QCOMPARE(help->text(), kind == QLatin1String("text") ? ui("helpButton") : QString());
        QSignalSpy asked(m_bar.data(), &ClassBoardActionFrame::signal_help);
        help->click();
        QCOMPARE(asked.count(), 1);
    }

    void voiceWatchAlternatesForAnAssistant()
    {
        QVERIFY(makeBar(QStringLiteral("assistant"), QStringLiteral("1vs1"), 2));
        QToolButton *watch = button("voiceWatchButton");
        QVERIFY(watch);
        QSignalSpy status(m_bar.data(), &ClassBoardActionFrame::signal_voiceWatchStatus);
        // The label names what the next click will do, so it reads open while watching is off.
        QCOMPARE(watch->text(), ui("voiceWatchOpen"));
        watch->click();
        QCOMPARE(watch->text(), ui("voiceWatchClose"));
        watch->click();
        QCOMPARE(watch->text(), ui("voiceWatchOpen"));
        QCOMPARE(status.count(), 2);
        // The signal carries the new state: true after the first click, false after the second.
        QCOMPARE(status.at(0).at(0).toBool(), true);
        QCOMPARE(status.at(1).at(0).toBool(), false);
    }

    void refreshingAsksFirst()
    {
        QVERIFY(makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2));
        QToolButton *refresh = button("refreshClassroomButton");
        QVERIFY(refresh->isVisibleTo(m_bar));
        QSignalSpy refreshed(NotificationCenter::instance(), &NotificationCenter::signal_refreshClassroom);
        // Clears the reports made while the bar was built, so a refresh report found at the end
        // was sent during this test's clicks.
        m_reports->takeRequests();

        answerNextDialog(false);
        refresh->click();
        // The list has exactly one entry, so the prompt appeared once and with the expected text.
        QCOMPARE(m_dialogTexts, QStringList{ui("refreshClassroomPrompt")});
        QCOMPARE(refreshed.count(), 0);
        // After Cancel the main window must not stay covered; the mask may either not exist yet or
        // be hidden.
        QVERIFY(!m_windows->mainWindow->findChild<QWidget *>(QStringLiteral("screenMask")) ||
                !m_windows->mainWindow->findChild<QWidget *>(QStringLiteral("screenMask"))->isVisible());

        answerNextDialog(true);
        refresh->click();
        QCOMPARE(refreshed.count(), 1);
        QVERIFY(m_reports->settle());
        bool reported = false;
        // Other reports may be among the requests, so one match anywhere is enough.
        for (const HttpFakeRequest &request : m_reports->takeRequests()) {
            reported =
                reported || (request.query.queryItemValue(QStringLiteral("opt")) == QLatin1String("key_tip") &&
                             request.query.queryItemValue(QStringLiteral("extra")) == QLatin1String("refreshroom"));
        }
        QVERIFY(reported);
    }

    // The prompt's own event loop outlives the bar or its class: OK then
    // changes nothing.
    void aPromptOutlivedByTheBarOrTheClassChangesNothing_data()
    {
        QTest::addColumn<bool>("deleteBar");
        QTest::newRow("bar deleted") << true;
        QTest::newRow("class replaced") << false;
    }

    void aPromptOutlivedByTheBarOrTheClassChangesNothing()
    {
        QFETCH(bool, deleteBar);
        QVERIFY(makeBar(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2));
        QSignalSpy refreshed(NotificationCenter::instance(), &NotificationCenter::signal_refreshClassroom);
        // The step runs while the prompt is open and before OK is pressed, which is the moment the
        // bar has to cope with.
        answerNextDialog(true, [&] {
            if (deleteBar) {
                // The dialog may be deleted together with the bar; answerNextDialog then finds its
                // guard empty and presses nothing.
                delete m_bar.data();
            } else {
                // Only the id changes, from L1 to L2, so the bar has to tell the classes apart
                // although category and status are equal.
                context()->setCurrentClass(classJson(QStringLiteral("1vsN"), 2).replace("L1", "L2"));
            }
        });
        // Returns once the prompt is closed, so the checks below see the final state.
        m_bar->refreshClassroom();
        // Proves that the prompt was shown; without it, the count of 0 below would also hold if
        // nothing had been asked.
        QCOMPARE(m_dialogTexts.size(), 1);
        QCOMPARE(refreshed.count(), 0);
        // The bar is gone just in the row that deleted it; replacing the class leaves it alive.
        QCOMPARE(m_bar.isNull(), deleteBar);
    }
};

// The tests show and position widgets, so they need a full widget application and a screen.
QTEST_MAIN(TestQyClassBoardActionFrame)
#include "tst_qyclassboardactionframe.moc"
