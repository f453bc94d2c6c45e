/*
 * Runs the device test as a state machine over two values, the current device type and the page
 * state. testDevice picks the device, prepareCurrentDevice may turn its normal page into a muted
 * or exception one, and rebuildPage and rebuildActionButtons then exchange the page and the
 * footer. In a step run the verdict buttons lead from speaker to microphone to camera and on to a
 * summary; in single device mode the tabs choose the device. The same slots serve a remote check,
 * where results, retests and choices arrive as signals from the other side. setup has to build the
 * views before the window is shown.
 */
#include "devices/test/stepdevicetestdialog.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/devicestateview.h"
#include "devices/test/devicetestpages.h"
#include "devices/test/uitext.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontext.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using devicetest::uiText;
using namespace DeviceTestPageStates;

namespace {

// Checks of the form Camera <= type <= Speaker rely on these three numbers being consecutive. 0
// stands for no device, and the order of testing is a different one: speaker, microphone, camera.
constexpr StreamDeviceType Camera = 1;
constexpr StreamDeviceType Microphone = 2;
constexpr StreamDeviceType Speaker = 3;

// A display name for the remote label: plain text, at most 20 UTF-16 units
// and then "...", never cutting a surrogate pair in two.
QString shortName(const QString &name)
{
    // A name of 25 units becomes its first 20 and "...", one of exactly 20 stays whole.
    constexpr int limit = 20;
    if (name.size() <= limit) {
        return name;
    }
    int cut = limit;
    // Unit 20 would be the first half of a pair whose second half is cut off, so only 19 units are
    // kept.
    if (name.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return name.left(cut) + QStringLiteral("...");
}

} // namespace

// Connects the controller and session signals but builds no views; that is left to setup. The base
// gets no parent, so the window is centred over the anchor instead.
StepDeviceTestDialog::StepDeviceTestDialog(DeviceController *devices, bool inClassRoomTest, QWidget *anchor)
    : DeviceTestWindow(nullptr, Qt::Tool, QStringLiteral(":/qss/scripts/step_device_test_dialog.qss"))
    , m_inClassRoomTest(inClassRoomTest)
    , m_devices(devices)
    , m_anchor(anchor)
{
    const bool english = ClientContext::instance() && ClientContext::instance()->language() == QLatin1String("en");
    // The height of 530 is the sum of the fixed parts that setup stacks up. setup also reads the
    // width set here for the remote label.
    resize(english ? 620 : 580, 530);

    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    RemoteDeviceController *remote = session ? session->remoteDeviceController() : nullptr;
    // Decided once, here: a remote controller in the session means that another user's devices are
    // tested. Later code reads the flag and doesn't ask the session again.
    m_remote = remote != nullptr;

    if (devices) {
        connect(devices, &DeviceController::signal_audioMuted, this, &StepDeviceTestDialog::onAudioMutedChanged);
        connect(devices, &DeviceController::signal_videoMuted, this, &StepDeviceTestDialog::onVideoMutedChanged);
        connect(devices, &DeviceController::signal_microphoneEnabled, this, &StepDeviceTestDialog::onMicrophoneEnabled);
        connect(devices, &DeviceController::signal_deviceStateChanged, this,
                &StepDeviceTestDialog::onDeviceStateChanged);
    }
    if (session) {
        connect(session, &RemoteDeviceCheckSession::signal_deviceCheckClosed, this,
                &StepDeviceTestDialog::onRemoteDevicesCheckClosed);
    }
    if (remote) {
        connect(remote, &RemoteDeviceController::signal_deviceRefresed, this,
                &StepDeviceTestDialog::onRemoteDevicesRefreshed);
        connect(remote, &RemoteDeviceController::signal_testResult, this,
                &StepDeviceTestDialog::onRemoteDeviceTestResult);
        connect(remote, &RemoteDeviceController::signal_remoteRetest, this,
                &StepDeviceTestDialog::onRemoteRetestDevice);
    }
    // A step run starts without old verdicts. Single device mode keeps them, because start shows
    // them on the tabs.
    if (!isSingleDeviceMode() && devices) {
        devices->clearTestResults();
    }
}

StepDeviceTestDialog::~StepDeviceTestDialog()
{
    // The pages stop their device tests while the dialog is still whole.
    delete m_currentPage;
    m_currentPage = nullptr;
}

// Null for a kind that isn't testable, since its tab was never made, and for unknown types such as
// 0. Callers have to check.
DeviceStateView *StepDeviceTestDialog::tab(StreamDeviceType type) const
{
    switch (type) {
    case Camera:
        return m_cameraTab;
    case Microphone:
        return m_microphoneTab;
    case Speaker:
        return m_speakerTab;
    default:
        return nullptr;
    }
}

// ---- building ----

void StepDeviceTestDialog::setup()
{
    // The views are stacked from top to bottom. Their fixed heights, 30 + 125 + 305 + 40 and a
    // spacing of 30, add up to the window's 530, so a change to one of them has to be made up
    // elsewhere.
    auto *topBar = new QFrame(this);
    topBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    topBar->setFixedHeight(30);
    topBar->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(15, 15, 15, 15);
    topLayout->setSpacing(0);
    topLayout->addSpacing(14);
    m_remoteLabel = new QLabel(topBar);
    m_remoteLabel->setObjectName(QStringLiteral("remoteLabel"));
    m_remoteLabel->setAlignment(Qt::AlignCenter);
    // Taken from the width set in the constructor: 580 - 28 = 552, or 620 - 28 = 592 in English.
    // It doesn't follow later resizes.
    m_remoteLabel->setFixedSize(width() - 28, 14);
    m_remoteLabel->setStyleSheet(QStringLiteral("color: red;"));
    // A member's name is never markup.
    m_remoteLabel->setTextFormat(Qt::PlainText);
    // The text for a test driven by an assistant. It stays hidden until
    // setControlledByRemoteAssistant shows the label.
    QString remoteText = uiText("deviceTestControlledByRemoteAssistant");
    if (m_remote) {
        QString name;
        RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
        RemoteDeviceController *remote = session ? session->remoteDeviceController() : nullptr;
        // A user who can't be found leaves the name empty; the label is still shown.
        if (remote && UserManager::instance()) {
            if (User *user = UserManager::instance()->findUser(remote->remoteUserId())) {
                name = user->name();
            }
        }
        // Shortened because the label has a fixed width of one line.
        remoteText = uiText("remoteDeviceTest").arg(shortName(name));
    }
    m_remoteLabel->setText(remoteText);
    m_remoteLabel->setVisible(m_remote);
    topLayout->addWidget(m_remoteLabel, 0, Qt::AlignCenter);
    m_closeButton = new QPushButton(topBar);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFixedSize(14, 14);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_closeButton, &QPushButton::clicked, this, &StepDeviceTestDialog::close);
    // A step run is left by its own buttons, so it has no close button until onDeviceNeedRetest
    // shows it.
    m_closeButton->setVisible(isSingleDeviceMode());
    topLayout->addWidget(m_closeButton, 0, Qt::AlignRight);
    contentLayout()->addWidget(topBar);

    m_headerView = new QWidget(this);
    m_headerView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_headerView->setFixedHeight(125);
    m_headerView->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *headerLayout = new QVBoxLayout(m_headerView);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    auto *title = new QLabel(uiText("deviceTest"), m_headerView);
    title->setObjectName(QStringLiteral("deviceTestTitleLabel"));
    headerLayout->addWidget(title, 0, Qt::AlignHCenter);
    headerLayout->addSpacing(15);
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    buildTabRow(tabRow);
    headerLayout->addLayout(tabRow);
    auto *line = new QLabel(m_headerView);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #d1d7e0"));
    headerLayout->addWidget(line);
    contentLayout()->addWidget(m_headerView);

    // Holds one page at a time; rebuildPage refuses to show a page while this view is missing.
    m_coreView = new QFrame(this);
    m_coreView->setObjectName(QStringLiteral("coreView"));
    m_coreView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_coreView->setFixedHeight(305);
    m_coreView->setStyleSheet(QStringLiteral("#coreView {background:transparent;}"));
    auto *coreLayout = new QVBoxLayout(m_coreView);
    coreLayout->setContentsMargins(0, 0, 0, 0);
    coreLayout->setSpacing(0);
    contentLayout()->addWidget(m_coreView);
    contentLayout()->addStretch(1);

    m_footerView = new QWidget(this);
    m_footerView->setObjectName(QStringLiteral("footerView"));
    m_footerView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_footerView->setFixedHeight(40);
    m_footerView->setStyleSheet(QStringLiteral("#footerView {background:transparent;}"));
    auto *footerLayout = new QHBoxLayout(m_footerView);
    footerLayout->setContentsMargins(60, 0, 60, 0);
    footerLayout->setSpacing(0);
    contentLayout()->addWidget(m_footerView);
    contentLayout()->addSpacing(30);

    keepSystemSoundOn();

    // Comes last because it disables the tabs and shows the label built above. Without an
    // assistant it does nothing.
    setControlledByRemoteAssistant();
}

// Adds the tabs in the order of testing, with a link line between neighbours. Kinds that aren't
// testable leave their tab pointer null, and without a controller the row stays empty.
void StepDeviceTestDialog::buildTabRow(QHBoxLayout *row)
{
    const QStringList testable = m_devices ? m_devices->testableDevices() : QStringList();
    const bool speaker = testable.contains(QLatin1String("speaker"));
    const bool microphone = testable.contains(QLatin1String("microphone"));
    const bool camera = testable.contains(QLatin1String("camera"));
    // In a step run the tabs are disabled and merely show progress. In single device mode they are
    // buttons that choose the device.
    auto makeTab = [this, row](StreamDeviceType type, void (StepDeviceTestDialog::*slot)()) {
        auto *view = new DeviceStateView(type);
        view->setEnabled(isSingleDeviceMode());
        if (isSingleDeviceMode()) {
            connect(view, &QPushButton::clicked, this, slot);
        }
        row->addWidget(view);
        return view;
    };
    row->addStretch(1);
    if (speaker) {
        m_speakerTab = makeTab(Speaker, &StepDeviceTestDialog::onSpeakerSelected);
    }
    if (speaker && microphone) {
        m_firstLinkLine = makeLinkLine(row);
    }
    if (microphone) {
        m_microphoneTab = makeTab(Microphone, &StepDeviceTestDialog::onMicrophoneSelected);
    }
    // The line in front of the camera needs some device before it. With speaker and camera only,
    // this line is made and m_firstLinkLine stays null.
    if (testable.size() > 1 && camera) {
        m_secondLinkLine = makeLinkLine(row);
    }
    if (camera) {
        m_cameraTab = makeTab(Camera, &StepDeviceTestDialog::onCameraSelected);
    }
    row->addStretch(1);
}

QLabel *StepDeviceTestDialog::makeLinkLine(QHBoxLayout *row)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Pushes the line down from the top of the row; the stretch below keeps it there.
    column->addSpacing(25);
    // Made without a parent. It gets one when setup adds the finished row to the header's layout.
    auto *line = new QLabel;
    line->setObjectName(QStringLiteral("deviceLinkLine"));
    line->setFixedSize(54, 4);
    // The dashed line marks the steps of a run; in single device mode the line gets no image here.
    if (!isSingleDeviceMode()) {
        line->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_device_link_dash_line');"));
    }
    column->addWidget(line);
    column->addStretch();
    row->addSpacing(15);
    row->addLayout(column);
    row->addSpacing(15);
    return line;
}

// ---- the window ----

bool StepDeviceTestDialog::event(QEvent *event)
{
    // Qt posts this event when a layout inside the window changes, as it does when a page or the
    // footer is exchanged. The window is made active again at that moment.
    if (event->type() == QEvent::LayoutRequest) {
        activateWindow();
    }
    return DeviceTestWindow::event(event);
}

void StepDeviceTestDialog::keyPressEvent(QKeyEvent *event)
{
    // The test ends by its own buttons, never by Escape.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape; returning here keeps the key
        // from reaching it.
        event->accept();
        return;
    }
    DeviceTestWindow::keyPressEvent(event);
}

// Falls back to the parent when the anchor is null. The constructor passes no parent, so showEvent
// then leaves the position alone.
QWidget *StepDeviceTestDialog::anchor() const
{
    return m_anchor ? m_anchor.data() : parentWidget();
}

// Runs the window modally and settles the test afterwards. How the run ended decides what may
// still be touched.
int StepDeviceTestDialog::exec()
{
    int result = 0;
    const ModalRun run = runModal(&result);
    if (run == ModalRun::NotShown) {
        return result;
    }
    // Uses locals alone, as this object may already be deleted at this point.
    qInfo().noquote() << "StepDeviceTestDialog::exec: result=" + QString::number(result);
    // The dialog or the main window is gone, so neither members nor the session are touched.
    if (run != ModalRun::Ended) {
        return result;
    }
    // In a remote check this machine's devices weren't the ones under test.
    if (!m_remote) {
        StreamContext::stopDeviceTest();
        if (m_devices) {
            // A step run counts as done only when it was ended by one of its final buttons; single
            // device mode counts however it was closed.
            m_devices->setDevicesTested(isSingleDeviceMode() || m_finished);
        }
    }
    // Looked up again because the session may have ended while the window was open.
    if (RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance()) {
        session->closeCheckDevices();
    }
    return result;
}

bool StepDeviceTestDialog::close()
{
    // Blocks further clicks, which could otherwise start another page while the window is closing.
    setEnabled(false);
    // The controller of a remote check names the other user's devices, which mustn't be kept as
    // this machine's.
    if (!m_remote) {
        saveChoices(m_devices);
    }
    return DeviceTestWindow::close();
}

// ---- the test ----

void StepDeviceTestDialog::start()
{
    if (!m_devices) {
        return;
    }
    // The ids read below need loaded device lists.
    if (!m_devices->devicesLoaded()) {
        m_devices->refreshDevices();
    }
    m_devices->restoreAudio();
    // These ids are what the test refers to. summarizeDeviceTest compares them with the
    // controller's later ones to notice a device that changed after its test.
    m_cameraId = m_devices->currentCameraId();
    m_microphoneId = m_devices->currentMicrophoneId();
    m_speakerId = m_devices->currentSpeakerId();
    // In a step run the verdicts were cleared by the constructor, so there is nothing to show yet.
    if (isSingleDeviceMode()) {
        refreshTabStates();
    }
    testDevice(firstTestableDevice());
}

// The order here has to agree with onTestNextDevice, which walks on from the device returned. 0
// means that nothing is testable.
StreamDeviceType StepDeviceTestDialog::firstTestableDevice() const
{
    const QStringList testable = m_devices ? m_devices->testableDevices() : QStringList();
    if (testable.contains(QLatin1String("speaker"))) {
        return Speaker;
    }
    if (testable.contains(QLatin1String("microphone"))) {
        return Microphone;
    }
    if (testable.contains(QLatin1String("camera"))) {
        return Camera;
    }
    return 0;
}

// Makes a device the current one and shows its page. The order of the calls matters: the page
// state has to be final before the page and the footer are built from it.
void StepDeviceTestDialog::testDevice(StreamDeviceType type)
{
    qInfo().noquote() << "StepDeviceTestDialog::testDevice: deviceType=" + QString::number(type);
    // Repeating the current device changes nothing. A caller that wants its test restarted sets
    // m_currentDeviceType to 0 first.
    if (type == m_currentDeviceType) {
        return;
    }
    m_previousDeviceType = m_currentDeviceType;
    m_currentDeviceType = type;
    // The previous values are read further down: rebuildActionButtons compares the page states,
    // updateTabSelection the device types.
    m_previousPageState = m_pageState;
    m_pageState = Normal;
    // May turn the Normal just set into Muted or Exception.
    prepareCurrentDevice();
    rebuildPage();
    rebuildActionButtons();
    updateTabSelection();
    // The other side has to follow to the same kind of device.
    if (m_remote) {
        if (auto *remote = qobject_cast<RemoteDeviceController *>(m_devices.data())) {
            remote->changeCheckType(type);
        }
    }
}

// A device counts as muted when it is muted or when it is disabled. For the speaker the answer is
// false, so it gets no muted page.
bool StepDeviceTestDialog::isOwnDeviceMuted(StreamDeviceType type) const
{
    if (!m_devices) {
        return false;
    }
    if (type == Camera) {
        return m_devices->isVideoMuted(QString()) || !m_devices->isCameraEnabled();
    }
    if (type == Microphone) {
        return m_devices->isAudioMuted(QString()) || !m_devices->isMicrophoneEnabled();
    }
    return false;
}

// Takes the controller's current device for the test and picks the muted or exception page where
// the device can't be tested. A mute is checked first, so a muted kind without any device shows
// the muted page.
void StepDeviceTestDialog::prepareCurrentDevice()
{
    // The range check also protects deviceIdRef, which hands out the speaker's id for a type it
    // doesn't know.
    if (!m_devices || m_currentDeviceType < Camera || m_currentDeviceType > Speaker) {
        return;
    }
    const StreamDeviceType type = m_currentDeviceType;
    deviceIdRef(type) = currentControllerId(type);
    DeviceStateView *view = tab(type);
    if (isOwnDeviceMuted(type)) {
        // Set directly and not through switchPageState. The caller has already stored the previous
        // state, and rebuildActionButtons needs that one to decide about the footer.
        m_pageState = Muted;
        if (view) {
            view->setState(2);
        }
        return;
    }
    const int count = type == Camera       ? m_devices->cameraCount()
                      : type == Microphone ? m_devices->microphoneCount()
                                           : m_devices->speakerCount();
    // With a device present the state chosen by the caller stands.
    if (count > 0) {
        return;
    }
    m_pageState = Exception;
    if (view) {
        view->setState(2);
    }
    if (!m_remote) {
        // The missing device is reported right away, without waiting for the user's verdict. Code
        // 4 goes with NoDevice, as in onDeviceTestException.
        report(type, QString(), DeviceTestResults::NoDevice, 4);
    }
}

// Replaces the page by one for the current state and device. The old page's test ends before the
// new page's setupUi begins its own, because both act on the same stream test.
void StepDeviceTestDialog::rebuildPage()
{
    if (m_currentPage) {
        // The page may be inside its own signal (a choice that made the
        // device disappear): its test ends now, the object later.
        DeviceTestStateView *old = m_currentPage;
        m_currentPage = nullptr;
        m_coreView->layout()->removeWidget(old);
        old->hide();
        old->stopTestOnce();
        // A signal the old page still emits before its deletion must not change the dialog's
        // device ids.
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
    }
    DeviceTestStateView *page = nullptr;
    switch (m_pageState) {
    case Normal: {
        DeviceTestNormalStateView *normal = nullptr;
        if (m_currentDeviceType == Camera) {
            normal = new CameraTestNormalStateView(this);
            connect(normal, &DeviceTestNormalStateView::signal_optionChanged, this,
                    &StepDeviceTestDialog::onCameraChanged);
        } else if (m_currentDeviceType == Microphone) {
            normal = new MicrophoneTestNormalStateView(this);
            connect(normal, &DeviceTestNormalStateView::signal_optionChanged, this,
                    &StepDeviceTestDialog::onMicrophoneChanged);
        } else if (m_currentDeviceType == Speaker) {
            normal = new SpeakerTestNormalStateView(this);
            connect(normal, &DeviceTestNormalStateView::signal_optionChanged, this,
                    &StepDeviceTestDialog::onSpeakerChanged);
        }
        page = normal;
        break;
    }
    case Exception:
        if (m_currentDeviceType == Camera) {
            page = new CameraTestExceptionStateView(this);
        } else if (m_currentDeviceType == Microphone) {
            page = new MicrophoneTestExceptionStateView(this);
        } else if (m_currentDeviceType == Speaker) {
            page = new SpeakerTestExceptionStateView(this);
        }
        break;
    case SimpleOk:
        page = new DeviceTestSimpleOkStateView(this);
        break;
    case Muted:
        page = new DeviceTestMutedStateView(this);
        break;
    case Finished:
        page = new DeviceTestFinishedStateView(this);
        break;
    default:
        break;
    }
    // Type 0 has no normal or exception page, so the area stays empty. Deleting a null page is
    // harmless.
    if (!page || !m_coreView) {
        delete page;
        return;
    }
    // The page starts its test in here, and m_currentPage is still null meanwhile.
    page->setupUi();
    m_coreView->layout()->addWidget(page);
    m_currentPage = page;
}

// m_actionButtonFrame must exist already: it becomes the button's parent, so exchanging the footer
// also deletes the button. The caller adds the button to a layout.
QPushButton *StepDeviceTestDialog::makeActionButton(const char *textKey, const char *objectName,
                                                    void (StepDeviceTestDialog::*onClicked)())
{
    auto *button = new QPushButton(uiText(textKey), m_actionButtonFrame);
    connect(button, &QPushButton::clicked, this, onClicked);
    button->setObjectName(QLatin1String(objectName));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(210, 40);
    return button;
}

// Keeps the footer in step with the page state. Call it after the state is final and, for the
// Finished state, after summarizeDeviceTest, whose results choose the buttons.
void StepDeviceTestDialog::rebuildActionButtons()
{
    if (!m_footerView) {
        return;
    }
    // The frame is replaced only when the state differs from the previous one. Going from the
    // speaker's normal page to the microphone's keeps the same buttons, which works because their
    // slots read the current device type when clicked.
    if (m_pageState != m_previousPageState && m_actionButtonFrame) {
        m_footerView->layout()->removeWidget(m_actionButtonFrame);
        delete m_actionButtonFrame;
        m_actionButtonFrame = nullptr;
    }
    if (m_actionButtonFrame) {
        return;
    }
    // These pages have no buttons in the footer.
    if (m_pageState == SimpleOk || (m_pageState == Finished && isSingleDeviceMode())) {
        return;
    }
    m_actionButtonFrame = new QFrame(m_footerView);
    m_actionButtonFrame->setObjectName(QStringLiteral("actionButtonGroupFrame"));
    m_actionButtonFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_actionButtonFrame->setStyleSheet(QStringLiteral("#actionButtonGroupFrame { background: transparent;}"));
    auto *layout = new QHBoxLayout(m_actionButtonFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_footerView->layout()->addWidget(m_actionButtonFrame);

    switch (m_pageState) {
    case Normal:
        // In a remote check the verdict arrives through onRemoteDeviceTestResult, so the frame
        // stays empty.
        if (!m_remote) {
            QPushButton *ok = makeActionButton("deviceIsOk", "normalActionButton", &StepDeviceTestDialog::onDeviceTestOk);
            layout->addWidget(ok);
            layout->addStretch();
            QPushButton *bad = makeActionButton("deviceIsException", "normalActionButton", &StepDeviceTestDialog::onDeviceTestException);
            layout->addWidget(bad);
        }
        break;
    case Exception:
        // Single device mode has no next device, so the recheck button stands alone in the centre.
        if (isSingleDeviceMode()) {
            QPushButton *recheck = makeActionButton("recheckDevices", "primaryActionButton", &StepDeviceTestDialog::onRetestDevice);
            layout->addWidget(recheck, 0, Qt::AlignCenter);
        } else {
            QPushButton *recheck = makeActionButton("recheckDevices", "normalActionButton", &StepDeviceTestDialog::onRetestDevice);
            layout->addWidget(recheck);
            layout->addStretch();
            QPushButton *next = makeActionButton("checkNextDevice", "primaryActionButton", &StepDeviceTestDialog::onTestNextDevice);
            layout->addWidget(next);
        }
        break;
    case Muted:
        // In single device mode the frame stays empty for a muted device.
        if (!isSingleDeviceMode()) {
            QPushButton *next = makeActionButton("checkNextDevice", "primaryActionButton", &StepDeviceTestDialog::onTestNextDevice);
            layout->addWidget(next, 0, Qt::AlignCenter);
        }
        break;
    case Finished:
        // One result in need of a retest is enough to offer the choice between testing again and
        // leaving it.
        if (!needsRetest(m_cameraResult) && !needsRetest(m_microphoneResult) && !needsRetest(m_speakerResult)) {
            QPushButton *done = makeActionButton("deviceChecked", "primaryActionButton", &StepDeviceTestDialog::onDeviceTestFinished);
            layout->addWidget(done, 0, Qt::AlignCenter);
        } else {
            QPushButton *retest = makeActionButton("deviceNeedRetest", "normalActionButton", &StepDeviceTestDialog::onDeviceNeedRetest);
            layout->addWidget(retest);
            layout->addStretch();
            QPushButton *skip = makeActionButton("deviceNotNeedRetest", "normalActionButton", &StepDeviceTestDialog::onDeviceNotNeedRetest);
            layout->addWidget(skip);
        }
        break;
    default:
        break;
    }
}

// Moves the selection from the previous tab to the current one. After testDevice both types are
// set; a call without a change of device does nothing.
void StepDeviceTestDialog::updateTabSelection()
{
    if (m_previousDeviceType == m_currentDeviceType) {
        return;
    }
    // On the first device the previous type may be 0, for which tab returns null.
    if (DeviceStateView *previous = tab(m_previousDeviceType)) {
        previous->setSelected(false);
    }
    if (DeviceStateView *current = tab(m_currentDeviceType)) {
        current->setSelected(true);
    }
    if (isSingleDeviceMode()) {
        return;
    }
    const QString hover = QStringLiteral("image: url(':/icon/images/icon_device_link_dash_line_hover');");
    // The highlighted line is the one behind the current device: the first after the speaker, the
    // second after the microphone. It isn't set back here, so the lines already passed stay
    // highlighted.
    if (m_currentDeviceType == Microphone && m_secondLinkLine) {
        m_secondLinkLine->setStyleSheet(hover);
    } else if (m_currentDeviceType == Speaker && m_firstLinkLine) {
        m_firstLinkLine->setStyleSheet(hover);
    }
}

// Remembers one state back, for rebuildActionButtons. Switching to the state already shown makes
// both equal, and the footer is then kept.
void StepDeviceTestDialog::switchPageState(DeviceTestPageState state)
{
    m_previousPageState = m_pageState;
    m_pageState = state;
}

// Returns the member itself, so callers can assign through it. Any type other than camera or
// microphone gets the speaker's id, so check the type before writing.
QString &StepDeviceTestDialog::deviceIdRef(StreamDeviceType type)
{
    if (type == Camera) {
        return m_cameraId;
    }
    if (type == Microphone) {
        return m_microphoneId;
    }
    return m_speakerId;
}

// Reads the choice the controller has now, whereas deviceIdRef gives the one the test refers to.
// Unknown types yield an empty id.
QString StepDeviceTestDialog::currentControllerId(StreamDeviceType type) const
{
    if (!m_devices) {
        return QString();
    }
    if (type == Camera) {
        return m_devices->currentCameraId();
    }
    if (type == Microphone) {
        return m_devices->currentMicrophoneId();
    }
    if (type == Speaker) {
        return m_devices->currentSpeakerId();
    }
    return QString();
}

// Gives 2 when the controller marks the current device of this kind as failed and 1 otherwise,
// also without a controller. It describes the device layer's view, independent of the user's
// verdict.
int StepDeviceTestDialog::sdkResult(StreamDeviceType type) const
{
    if (!m_devices) {
        return 1;
    }
    const bool failed = type == Camera       ? m_devices->isCurrentCameraFailed()
                        : type == Microphone ? m_devices->isCurrentMicrophoneFailed()
                        : type == Speaker    ? m_devices->isCurrentSpeakerFailed()
                                             : false;
    return failed ? 2 : 1;
}

// Adds the device's name and sends the result on. An empty id, used when there is no device, goes
// out with an empty name. Callers leave this out in a remote check.
void StepDeviceTestDialog::report(StreamDeviceType type, const QString &deviceId, DeviceTestResult result,
                                  int sdkResult)
{
    QString name;
    if (m_devices && !deviceId.isEmpty()) {
        name = type == Camera       ? m_devices->cameraName(deviceId)
               : type == Microphone ? m_devices->microphoneName(deviceId)
                                    : m_devices->speakerName(deviceId);
    }
    reportDeviceTest(type, deviceId, name, m_inClassRoomTest, result, sdkResult);
}

void StepDeviceTestDialog::onDeviceTestOk()
{
    // A copy, not a reference: moving on to the next device can reassign the members.
    const QString id = deviceIdRef(m_currentDeviceType);
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceTestOk: deviceType=" + QString::number(m_currentDeviceType) +
                             "--deviceId=" + id;
    // State 1 is more than a colour: summarizeDeviceTest reads it back as the verdict, so it has
    // to be set before moving on.
    if (DeviceStateView *view = tab(m_currentDeviceType)) {
        view->setState(1);
    }
    if (m_devices) {
        m_devices->setTestResult(id, DeviceTestResults::Ok);
    }
    if (!m_remote) {
        report(m_currentDeviceType, id, DeviceTestResults::Ok, sdkResult(m_currentDeviceType));
    }
    // A step run goes straight to the next device or to the summary and skips the page for a
    // working device.
    if (!isSingleDeviceMode()) {
        onTestNextDevice();
        return;
    }
    switchPageState(SimpleOk);
    rebuildPage();
    rebuildActionButtons();
    updateTabSelection();
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    // Tells the assistant who drives this test about the verdict.
    if (AssistantDeviceCheckController *assistant = session ? session->assistantController() : nullptr) {
        assistant->sendTestResult(m_currentDeviceType, DeviceTestResults::Ok);
    }
}

void StepDeviceTestDialog::onDeviceTestException()
{
    const StreamDeviceType type = m_currentDeviceType;
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceTestException: deviceType=" + QString::number(type);
    const QString id = deviceIdRef(type);
    DeviceTestResult result = DeviceTestResults::Exception;
    int sdk = 1;
    // An empty id means that no device is there, as after onDeviceNotFound. The result is then
    // NoDevice with code 4, whatever the user pressed.
    if (id.isEmpty()) {
        result = DeviceTestResults::NoDevice;
        sdk = 4;
    } else {
        sdk = sdkResult(type);
    }
    // Runs before the offer below, so a user who is first sent to another device and then confirms
    // the fault is reported twice.
    if (!m_remote) {
        report(type, id, result, sdk);
    }
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    if (AssistantDeviceCheckController *assistant = session ? session->assistantController() : nullptr) {
        assistant->sendTestResult(type, result);
    } else if (!m_remote && m_pageState == Normal) {
        // On the first press the user may be asked to try another device, and the page stays.
        // offerOtherDevice agrees once per page, so the second press gets through to the exception
        // page. With an assistant in charge, or in a remote check, the offer is left out.
        if (auto *normal = qobject_cast<DeviceTestNormalStateView *>(m_currentPage)) {
            if (normal->offerOtherDevice()) {
                return;
            }
        }
    }
    qInfo().noquote() << "--deviceId=" + id;
    // State 2 makes the summary count this device as an exception.
    if (DeviceStateView *view = tab(type)) {
        view->setState(2);
    }
    if (m_devices) {
        m_devices->setTestResult(id, DeviceTestResults::Exception);
    }
    switchPageState(Exception);
    // The device type is unchanged, so the tab selection needs no update.
    rebuildPage();
    rebuildActionButtons();
}

// Shows a stored verdict on a tab. Accepts a null view, so callers can pass a tab that may not
// exist.
void StepDeviceTestDialog::setTabStateFromResult(DeviceStateView *view, const QString &deviceId)
{
    if (!view) {
        return;
    }
    // No device is shown like a faulty one.
    if (deviceId.isEmpty()) {
        view->setState(2);
        return;
    }
    const DeviceTestResult result = m_devices ? m_devices->testResult(deviceId) : 0;
    // Results 1 and 2 map to the same tab states; any other value, such as 3 or 0, shows the tab
    // as not yet judged.
    view->setState(result == 1 ? 1 : result == 2 ? 2 : 0);
}

// Repaints the tabs from the controller. A mute wins over a stored verdict, so a microphone that
// passed its test still shows state 2 while it is muted.
void StepDeviceTestDialog::refreshTabStates()
{
    if (!m_devices) {
        return;
    }
    if (m_cameraTab) {
        if (isOwnDeviceMuted(Camera)) {
            m_cameraTab->setState(2);
        } else {
            setTabStateFromResult(m_cameraTab, m_devices->currentCameraId());
        }
    }
    if (m_microphoneTab) {
        if (isOwnDeviceMuted(Microphone)) {
            m_microphoneTab->setState(2);
        } else {
            setTabStateFromResult(m_microphoneTab, m_devices->currentMicrophoneId());
        }
    }
    // The speaker has no muted state, and a missing tab is handled by the callee.
    setTabStateFromResult(m_speakerTab, m_devices->currentSpeakerId());
}

// Goes on to the next testable kind or, after the last one, to the summary.
void StepDeviceTestDialog::onTestNextDevice()
{
    const QStringList testable = m_devices ? m_devices->testableDevices() : QStringList();
    StreamDeviceType next = m_currentDeviceType;
    // Kinds that aren't testable are skipped: with speaker and camera only, the speaker is
    // followed by the camera. The camera has no successor.
    if (m_currentDeviceType == Speaker) {
        if (testable.contains(QLatin1String("microphone"))) {
            next = Microphone;
        } else if (testable.contains(QLatin1String("camera"))) {
            next = Camera;
        }
    } else if (m_currentDeviceType == Microphone && testable.contains(QLatin1String("camera"))) {
        next = Camera;
    }
    qInfo().noquote() << "StepDeviceTestDialog::onTestNextDevice: deviceType=" + QString::number(m_currentDeviceType) +
                             ",nextDeviceType=" + QString::number(next);
    // An unchanged type means that this was the last device.
    if (next != m_currentDeviceType) {
        testDevice(next);
        return;
    }
    switchPageState(Finished);
    // Has to come before rebuildActionButtons, which picks the final buttons by the results
    // computed here.
    summarizeDeviceTest();
    rebuildPage();
    rebuildActionButtons();
    const QList<QPair<DeviceStateView *, DeviceTestResult>> tabs{
        {m_speakerTab, m_speakerResult}, {m_microphoneTab, m_microphoneResult}, {m_cameraTab, m_cameraResult}};
    for (const auto &entry : tabs) {
        if (entry.first) {
            entry.first->setShowResult(true);
            // A device that was skipped, changed or missing also ends up in state 2, even though
            // the user gave no verdict on it.
            if (entry.second != DeviceTestResults::Ok) {
                entry.first->setState(2);
            }
        }
    }
}

// Turns each testable kind's tab state and the current device lists into a final result, and
// stores it for the device that was tested.
void StepDeviceTestDialog::summarizeDeviceTest()
{
    if (!m_devices) {
        return;
    }
    const QStringList testable = m_devices->testableDevices();
    struct Kind
    {
        StreamDeviceType type;
        const char *name;
        DeviceTestResult *result;
    };
    // Points at the result members, so the loop writes them in place.
    const Kind kinds[] = {{Speaker, "speaker", &m_speakerResult},
                          {Microphone, "microphone", &m_microphoneResult},
                          {Camera, "camera", &m_cameraResult}};
    for (const Kind &kind : kinds) {
        // Kinds outside the test keep the result they had.
        if (!testable.contains(QLatin1String(kind.name))) {
            continue;
        }
        QString &id = deviceIdRef(kind.type);
        const int count = kind.type == Camera       ? m_devices->cameraCount()
                          : kind.type == Microphone ? m_devices->microphoneCount()
                                                    : m_devices->speakerCount();
        if (count > 0) {
            DeviceStateView *view = tab(kind.type);
            // Checked before the tab state: if device "a" passed but the controller now uses "b",
            // the pass doesn't count and the result is DeviceChanged.
            if (id != currentControllerId(kind.type)) {
                *kind.result = DeviceTestResults::DeviceChanged;
            } else if (view && view->state() == 1) {
                *kind.result = DeviceTestResults::Ok;
            } else {
                *kind.result = DeviceTestResults::Exception;
            }
        } else {
            // A remaining id means that the device was there during its test and has gone since.
            // With an empty id its absence was already noted when the page was prepared, so it
            // isn't reported again.
            if (!id.isEmpty() && !m_remote) {
                report(kind.type, QString(), DeviceTestResults::NoDevice, 4);
            }
            // id refers to the member, so this clears the dialog's own record.
            id.clear();
            *kind.result = DeviceTestResults::NoDevice;
        }
        // A missing device has no id under which a result could be stored.
        if (!id.isEmpty()) {
            m_devices->setTestResult(id, *kind.result);
        }
    }
    qInfo().noquote() << "StepDeviceTestDialog::summarizeDeviceTest: cameraId=" + m_cameraId +
                             ",result=" + QString::number(m_cameraResult) + "; micId=" + m_microphoneId +
                             ", result=" + QString::number(m_microphoneResult) + "; speakerId=" + m_speakerId +
                             ", result=" + QString::number(m_speakerResult);
}

void StepDeviceTestDialog::onDeviceTestFinished()
{
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceTestFinished: deviceType=" +
                             QString::number(m_currentDeviceType);
    // Set before closing, because exec reads it once the modal loop has ended.
    m_finished = true;
    close();
}

void StepDeviceTestDialog::onDeviceNotNeedRetest()
{
    qInfo() << "StepDeviceTestDialog::onDeviceNotNeedRetest";
    // Declining the retest counts as a finished test too, even though some device failed.
    m_finished = true;
    close();
}

// Turns the summary of a step run into a free choice of devices: the tabs become buttons, the
// close button appears and the first device in need of a retest is opened.
void StepDeviceTestDialog::onDeviceNeedRetest()
{
    qInfo() << "StepDeviceTestDialog::onDeviceNeedRetest";
    // The flag also goes into every report sent from here on.
    m_inClassRoomTest = true;
    // Without this, testDevice would return early if the device to retest is the one tested last.
    m_currentDeviceType = 0;
    m_previousDeviceType = 0;
    if (m_devices) {
        // The lists are refreshed first, so the ids below belong to devices present now.
        m_devices->refreshDevices();
        m_cameraId = m_devices->currentCameraId();
        m_microphoneId = m_devices->currentMicrophoneId();
        m_speakerId = m_devices->currentSpeakerId();
    }
    if (m_closeButton) {
        m_closeButton->show();
    }
    const QList<QPair<DeviceStateView *, void (StepDeviceTestDialog::*)()>> tabs{
        {m_speakerTab, &StepDeviceTestDialog::onSpeakerSelected},
        {m_microphoneTab, &StepDeviceTestDialog::onMicrophoneSelected},
        {m_cameraTab, &StepDeviceTestDialog::onCameraSelected}};
    for (const auto &entry : tabs) {
        if (entry.first) {
            entry.first->setShowResult(false);
            entry.first->setEnabled(true);
            // UniqueConnection, so a tab that is already connected doesn't open its device twice
            // per click.
            connect(entry.first, &QPushButton::clicked, this, entry.second, Qt::UniqueConnection);
        }
    }
    for (QLabel *line : {m_firstLinkLine, m_secondLinkLine}) {
        if (line) {
            // The step lines have no meaning once devices are chosen freely.
            line->setStyleSheet(QStringLiteral("image:url('');"));
        }
    }
    StreamDeviceType first = 0;
    // Follows the order of testing. With a faulty microphone and camera, the microphone is opened
    // and the camera is left to its tab.
    if (needsRetest(m_speakerResult)) {
        first = Speaker;
    } else if (needsRetest(m_microphoneResult)) {
        first = Microphone;
    } else if (needsRetest(m_cameraResult)) {
        first = Camera;
    }
    testDevice(first);
}

// Starts the current device's test over after the user asked for it, and passes the request to the
// other side of a remote check if there is one.
void StepDeviceTestDialog::onRetestDevice()
{
    const StreamDeviceType type = m_currentDeviceType;
    qInfo().noquote() << "StepDeviceTestDialog::onRetestDevice: deviceType=" + QString::number(type);
    switchPageState(Normal);
    if (m_devices) {
        m_devices->refreshDevices();
        // Forgets the old verdict, so that a later repaint of the tabs doesn't bring it back.
        m_devices->setTestResult(deviceIdRef(type), DeviceTestResults::NotTested);
    }
    if (DeviceStateView *view = tab(type)) {
        view->setState(0);
    }
    if (type == Camera) {
        StreamContext::onSpeakerRetest();
    }
    if (!m_remote) {
        // Checks again whether the device can be tested. If still no device is found, the state
        // goes back to Exception; that equals the previous state, so the page is rebuilt and the
        // footer stays.
        prepareCurrentDevice();
        RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
        if (AssistantDeviceCheckController *assistant = session ? session->assistantController() : nullptr) {
            assistant->sendRetest(type);
        }
    } else if (auto *remote = qobject_cast<RemoteDeviceController *>(m_devices.data())) {
        // The request goes to the other user's client; the local page just returns to its normal
        // state.
        remote->retestDevice(type);
    }
    rebuildPage();
    rebuildActionButtons();
}

// This and the next two slots serve the tabs. A click on the tab already open ends in testDevice's
// early return, so it doesn't restart the test.
void StepDeviceTestDialog::onSpeakerSelected()
{
    qInfo() << "StepDeviceTestDialog::onSpeakerSelected";
    testDevice(Speaker);
}

void StepDeviceTestDialog::onMicrophoneSelected()
{
    qInfo() << "StepDeviceTestDialog::onMicrophoneSelected";
    testDevice(Microphone);
}

void StepDeviceTestDialog::onCameraSelected()
{
    qInfo() << "StepDeviceTestDialog::onCameraSelected";
    testDevice(Camera);
}

// ---- device choices, mutes and device events ----

void StepDeviceTestDialog::onSpeakerChanged(const QString &speakerId)
{
    // Logged before the assignment, so that both the old and the new id appear.
    qInfo().noquote() << "StepDeviceTestDialog::onSpeakerChanged: speakerId=" + speakerId +
                             ",prevSpeakerId=" + m_speakerId;
    m_speakerId = speakerId;
    // The page sends an empty id when its placeholder is selected, that is, when the last device
    // has gone. The same holds for the microphone and the camera below.
    if (speakerId.isEmpty()) {
        onDeviceNotFound(Speaker);
    }
}

void StepDeviceTestDialog::onMicrophoneChanged(const QString &micId)
{
    qInfo().noquote() << "StepDeviceTestDialog::onMicrophoneChanged: micId=" + micId + ",prevMicId=" + m_microphoneId;
    m_microphoneId = micId;
    if (micId.isEmpty()) {
        onDeviceNotFound(Microphone);
    }
}

void StepDeviceTestDialog::onCameraChanged(const QString &cameraId)
{
    qInfo().noquote() << "StepDeviceTestDialog::onCameraChanged: cameraId=" + cameraId + ",prevCameraId=" + m_cameraId;
    m_cameraId = cameraId;
    if (cameraId.isEmpty()) {
        onDeviceNotFound(Camera);
    }
}

// Moves from a page that assumes a device to the exception page. Muted, exception and finished
// pages stay as they are.
void StepDeviceTestDialog::onDeviceNotFound(StreamDeviceType type)
{
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceNotFound: deviceType=" + QString::number(type);
    if (type == m_currentDeviceType && (m_pageState == Normal || m_pageState == SimpleOk)) {
        // The caller has just emptied the id, so this is handled as NoDevice and not as the user's
        // verdict.
        onDeviceTestException();
    }
}

void StepDeviceTestDialog::onAudioMutedChanged(bool muted)
{
    // Two switches decide about the microphone. Unmuting it while it is disabled still counts as
    // muted.
    followOwnMute(Microphone, muted || (m_devices && !m_devices->isMicrophoneEnabled()));
}

void StepDeviceTestDialog::onMicrophoneEnabled(bool enabled)
{
    // The counterpart: the new enabled value comes with the signal, the mute is read from the
    // controller.
    followOwnMute(Microphone, (m_devices && m_devices->isAudioMuted(QString())) || !enabled);
}

void StepDeviceTestDialog::onVideoMutedChanged(bool muted)
{
    followOwnMute(Camera, muted);
}

// Updates the page, which reacts only if the device is the current one, and then the tab, which is
// repainted for the other devices as well.
void StepDeviceTestDialog::followOwnMute(StreamDeviceType type, bool muted)
{
    onDeviceMuteChanged(type, muted);
    DeviceStateView *deviceTab = tab(type);
    if (muted) {
        if (deviceTab) {
            deviceTab->setState(2);
        }
    } else {
        // Once unmuted, the tab shows the verdict stored before the mute.
        setTabStateFromResult(deviceTab, type == Camera ? m_cameraId : m_microphoneId);
    }
}

void StepDeviceTestDialog::onDeviceMuteChanged(StreamDeviceType type, bool muted)
{
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceMuteChanged: deviceType=" + QString::number(type) +
                             ",muted=" + QString::number(muted);
    if (type != m_currentDeviceType) {
        return;
    }
    // Only a real change between muted and not muted rebuilds the page. A repeated signal returns
    // below and leaves a running test alone.
    if (muted && m_pageState != Muted) {
        switchPageState(Muted);
    } else if (!muted && m_pageState == Muted) {
        switchPageState(Normal);
        // The device may have disappeared while it was muted, so the state is determined afresh.
        prepareCurrentDevice();
    } else {
        return;
    }
    rebuildPage();
    rebuildActionButtons();
}

// Unmutes the current microphone or camera and opens its test. Other types have nothing to unmute.
void StepDeviceTestDialog::unmuteCurrentDeviceToTest()
{
    qInfo().noquote() << "StepDeviceTestDialog::unmuteCurrentDeviceToTest: currentDeviceType=" +
                             QString::number(m_currentDeviceType);
    if (m_devices) {
        if (m_currentDeviceType == Microphone) {
            m_devices->setAudioMuted(false, QString());
            setTabStateFromResult(m_microphoneTab, m_microphoneId);
        } else if (m_currentDeviceType == Camera) {
            m_devices->muteVideo(false, QString());
            setTabStateFromResult(m_cameraTab, m_cameraId);
        }
    }
    switchPageState(Normal);
    // The device can still be disabled after the unmute, in which case the state returns to Muted.
    prepareCurrentDevice();
    rebuildPage();
    rebuildActionButtons();
}

void StepDeviceTestDialog::onDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId,
                                                StreamDeviceWorkingState state)
{
    // A step run ignores these events and keeps the ids it tested; summarizeDeviceTest relies on
    // that to find changed devices.
    if (!isSingleDeviceMode() || !m_devices) {
        return;
    }
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceStateChanged: deviceType=" + QString::number(deviceType) +
                             ",deviceId=" + deviceId + ",state=" + QString::number(state);
    if (deviceType >= Camera && deviceType <= Speaker) {
        // The id is updated first, so the tab shows the verdict of the device in use now.
        deviceIdRef(deviceType) = currentControllerId(deviceType);
        setTabStateFromResult(tab(deviceType), deviceIdRef(deviceType));
    } else if (deviceType == 0 && state == StreamDeviceWorkingStates::ListsReloaded) {
        // A reload names no single kind, so all three are brought up to date.
        for (StreamDeviceType type : {Camera, Microphone, Speaker}) {
            deviceIdRef(type) = currentControllerId(type);
            setTabStateFromResult(tab(type), deviceIdRef(type));
        }
    }
    if (m_pageState == SimpleOk && m_currentDeviceType >= Camera && m_currentDeviceType <= Speaker &&
        m_devices->testResult(deviceIdRef(m_currentDeviceType)) != DeviceTestResults::Ok) {
        // The device behind the "works" page changed: test it again.
        const StreamDeviceType type = m_currentDeviceType;
        // Cleared so that testDevice accepts the same type again.
        m_currentDeviceType = 0;
        testDevice(type);
    }
}

// Leaves the exception page once a device of the current kind has appeared. Devices of other kinds
// are ignored here.
void StepDeviceTestDialog::onDeviceAdded(StreamDeviceType type, const QString &deviceId)
{
    qInfo().noquote() << "StepDeviceTestDialog::onDeviceAdded: type=" + QString::number(type) +
                             ", deviceId=" + deviceId;
    if (type != m_currentDeviceType) {
        return;
    }
    switchPageState(Normal);
    // The controller's current device is taken, which need not be the one that was added.
    deviceIdRef(type) = currentControllerId(type);
    setTabStateFromResult(tab(type), deviceIdRef(type));
    rebuildPage();
    rebuildActionButtons();
}

// ---- the remote check ----

void StepDeviceTestDialog::setControlledByRemoteAssistant()
{
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    AssistantDeviceCheckController *assistant = session ? session->assistantController() : nullptr;
    // The flag makes a second call harmless; the signals below would otherwise be connected twice.
    if (!assistant || m_controlledByAssistant) {
        return;
    }
    connect(assistant, &AssistantDeviceCheckController::signal_cameraChanged, this,
            &StepDeviceTestDialog::onCameraChangedByRemoteAsisstant);
    connect(assistant, &AssistantDeviceCheckController::signal_microphoneChanged, this,
            &StepDeviceTestDialog::onMicrophoneChangedByRemoteAsisstant);
    connect(assistant, &AssistantDeviceCheckController::signal_speakerChanged, this,
            &StepDeviceTestDialog::onSpeakerChangedByRemoteAsisstant);
    connect(assistant, &AssistantDeviceCheckController::signal_checkTypeChanged, this,
            &StepDeviceTestDialog::onRemoteCheckTypeChanged);
    connect(assistant, &AssistantDeviceCheckController::signal_retestDevice, this,
            &StepDeviceTestDialog::onRemoteRetestDevice);
    // Locks a page that is already open. The device pages built later lock themselves in setupUi.
    if (m_currentPage) {
        m_currentPage->disableSelection();
    }
    // From now on the assistant chooses the device, through onRemoteCheckTypeChanged.
    for (DeviceStateView *view : {m_cameraTab, m_microphoneTab, m_speakerTab}) {
        if (view) {
            view->setEnabled(false);
        }
    }
    if (m_remoteLabel) {
        m_remoteLabel->show();
    }
    m_controlledByAssistant = true;
}

void StepDeviceTestDialog::onRemoteDevicesRefreshed()
{
    qInfo() << "StepDeviceTestDialog::onRemoteDevicesRefreshed";
    // The cast gives null for pages without a chooser and when no page is open.
    if (auto *normal = qobject_cast<DeviceTestNormalStateView *>(m_currentPage)) {
        normal->reloadDevices();
    }
    refreshTabStates();
}

void StepDeviceTestDialog::onRemoteDeviceTestResult(StreamDeviceType deviceType, const QString &deviceId, int result)
{
    qInfo().noquote() << "StepDeviceTestDialog::onRemoteDeviceTestResult: type=" + QString::number(deviceType) +
                             ", id=" + deviceId + ", result=" + QString::number(result);
    // A result that arrives late, for a device or kind no longer shown, must not judge the current
    // one.
    if (deviceType != m_currentDeviceType || deviceType < Camera || deviceType > Speaker ||
        deviceId != deviceIdRef(deviceType)) {
        return;
    }
    qInfo() << "-- need update ui";
    // Runs the same path as the local buttons; m_remote keeps it from being reported here again.
    // Other result values are ignored.
    if (result == DeviceTestResults::Ok) {
        onDeviceTestOk();
    } else if (result == DeviceTestResults::Exception) {
        onDeviceTestException();
    }
}

// Carries out a retest that the other side asked for. Unlike onRetestDevice it sends nothing back,
// so the two clients don't keep asking each other.
void StepDeviceTestDialog::onRemoteRetestDevice(StreamDeviceType deviceType)
{
    qInfo().noquote() << "StepDeviceTestDialog::onRemoteRetestDevice:" << deviceType;
    if (deviceType != m_currentDeviceType || deviceType < Camera || deviceType > Speaker) {
        return;
    }
    switchPageState(Normal);
    if (m_devices) {
        m_devices->setTestResult(deviceIdRef(deviceType), DeviceTestResults::NotTested);
    }
    if (DeviceStateView *view = tab(deviceType)) {
        view->setState(0);
    }
    if (deviceType == Camera) {
        StreamContext::onSpeakerRetest();
    }
    // The state of the user's own devices is checked here; in a remote check the page simply goes
    // back to Normal.
    if (!m_remote) {
        prepareCurrentDevice();
    }
    rebuildPage();
    rebuildActionButtons();
}

void StepDeviceTestDialog::onRemoteDevicesCheckClosed(const QString &actorId)
{
    qInfo().noquote() << "StepDeviceTestDialog::onRemoteDevicesCheckClosed: actorId=" + actorId;
    // Disconnected first, because exec calls closeCheckDevices after the window has closed, and a
    // signal from there must not lead here again.
    if (RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance()) {
        disconnect(session, &RemoteDeviceCheckSession::signal_deviceCheckClosed, this,
                   &StepDeviceTestDialog::onRemoteDevicesCheckClosed);
    }
    close();
}

// Shows the assistant's choice on the current page. Choices for another kind are left until that
// kind is opened, when prepareCurrentDevice reads the controller's current id.
void StepDeviceTestDialog::onDeviceChangedByAssistant(StreamDeviceType type, const QString &deviceId)
{
    if (type != m_currentDeviceType) {
        return;
    }
    if (m_pageState == Normal) {
        if (auto *normal = qobject_cast<DeviceTestNormalStateView *>(m_currentPage)) {
            // No id means no particular device to select, so the chooser is refilled from the
            // controller.
            if (deviceId.isEmpty()) {
                normal->reloadDevices();
            } else {
                normal->selectDevice(deviceId);
            }
        }
    } else if (m_pageState == Exception) {
        // The exception page has no chooser, so a new choice starts the test over.
        onRetestDevice();
    }
}

void StepDeviceTestDialog::onCameraChangedByRemoteAsisstant(const QString &cameraId)
{
    onDeviceChangedByAssistant(Camera, cameraId);
}

void StepDeviceTestDialog::onMicrophoneChangedByRemoteAsisstant(const QString &micId)
{
    onDeviceChangedByAssistant(Microphone, micId);
}

void StepDeviceTestDialog::onSpeakerChangedByRemoteAsisstant(const QString &speakerId)
{
    onDeviceChangedByAssistant(Speaker, speakerId);
}

void StepDeviceTestDialog::onRemoteCheckTypeChanged(StreamDeviceType deviceType)
{
    qInfo().noquote() << "StepDeviceTestDialog::onRemoteCheckTypeChanged:" << deviceType;
    testDevice(deviceType);
    // If the newly opened kind has no device, the normal page with its chooser is shown instead of
    // the exception page. A muted device keeps its muted page.
    if (m_pageState == Exception) {
        switchPageState(Normal);
        rebuildPage();
        rebuildActionButtons();
    }
}
