/*
 * Builds three pages of the step device test: the muted notice, the works notice and the summary
 * of results. Each setupUi reads the host dialog, and through it the device controller where
 * needed, once while creating the widgets, so a page shows the state of that moment. The host must
 * have its current device type and verdicts in place by then. In the summary, each fill method
 * hands a verdict and a muted flag to fillRow, whose return value decides whether the re-test
 * prompt appears. Types are 1 camera, 2 microphone, 3 speaker.
 */
#include "devices/test/devicetestresultpages.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/test/uitext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using devicetest::uiText;

namespace {

// The height is pinned while the width follows the text through the fixed size policy. Callers set
// the text later and then call adjustSize. A null objectName leaves the label unnamed, out of
// reach of style rules that match by name.
QLabel *centredLabel(QWidget *parent, const char *objectName, int height)
{
    auto *label = new QLabel(parent);
    if (objectName) {
        label->setObjectName(QLatin1String(objectName));
    }
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setFixedHeight(height);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// ---- muted ----

DeviceTestMutedStateView::DeviceTestMutedStateView(StepDeviceTestDialog *host)
    : DeviceTestStateView(host)
{}

// The widgets are laid out first with an empty hint; icon and wording follow at the end from the
// host's device type. No host, or a type other than 1 or 2, leaves both blank.
void DeviceTestMutedStateView::setupUi()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(60, 30, 60, 30);
    m_mainLayout->setSpacing(0);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("deviceMutedIconLabel"));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    icon->setFixedSize(90, 90);
    m_mainLayout->addWidget(icon, 0, Qt::AlignHCenter);
    m_mainLayout->addSpacing(20);
    QLabel *hint = centredLabel(this, "deviceMutedHintLabel", 18);
    m_mainLayout->addWidget(hint, 0, Qt::AlignHCenter);
    const bool teacher = currentContextUserIsTeacher();
    // A teacher gets the button in any test, anyone else only in a remote one. A student testing
    // their own device sees just the icon and the hint.
    if (teacher || (m_host && m_host->isRemoteTest())) {
        m_mainLayout->addSpacing(20);
        auto *unmute = new QPushButton(uiText("unmuteTestDevice"), this);
        unmute->setObjectName(QStringLiteral("unmuteDeviceButton"));
        unmute->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        unmute->setFixedSize(100, 40);
        connect(unmute, &QPushButton::clicked, this, &DeviceTestMutedStateView::unmuteDevice);
        m_mainLayout->addWidget(unmute, 0, Qt::AlignHCenter);
    }
    m_mainLayout->addStretch(1);

    const int type = m_host ? m_host->currentDeviceType() : 0;
    if (type == 1) {
        icon->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_camera_muted_large_hint');"));
        hint->setText(uiText(teacher ? "camera_is_muted" : "camera_is_muted_student"));
    } else if (type == 2) {
        icon->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_mic_muted_large_hint');"));
        DeviceController *controller = devices();
        // A teacher reads "mic_is_muted" whatever the controller says. For anyone else the switch
        // matters: an enabled microphone gives "mic_is_muted_student", a disabled one
        // "mic_is_disabled_student". A missing controller counts as disabled.
        const char *key = teacher                                             ? "mic_is_muted"
                          : (controller && controller->isMicrophoneEnabled()) ? "mic_is_muted_student"
                                                                              : "mic_is_disabled_student";
        hint->setText(uiText(key));
    }
    hint->adjustSize();
}

// The call names no device, so it acts on whatever the host regards as current at the time of the
// click.
void DeviceTestMutedStateView::unmuteDevice()
{
    if (m_host) {
        m_host->unmuteCurrentDeviceToTest();
    }
}

// ---- works ----

DeviceTestSimpleOkStateView::DeviceTestSimpleOkStateView(StepDeviceTestDialog *host)
    : DeviceTestStateView(host)
{}

void DeviceTestSimpleOkStateView::setupUi()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(60, 30, 60, 30);
    m_mainLayout->setSpacing(0);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("deviceOkIconLabel"));
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconLabel->setFixedSize(80, 80);
    m_mainLayout->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    m_mainLayout->addSpacing(20);
    m_textLabel = centredLabel(this, "deviceOkTextLabel", 18);
    m_mainLayout->addWidget(m_textLabel, 0, Qt::AlignHCenter);
    m_mainLayout->addStretch(1);
    // Without a host the type counts as 0 and falls to the default case, which leaves the icon and
    // the text empty while the layout stays complete.
    switch (m_host ? m_host->currentDeviceType() : 0) {
    case 1:
        m_iconLabel->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_camera_ok_large_hint');"));
        m_textLabel->setText(uiText("camera_is_ok"));
        break;
    case 2:
        m_iconLabel->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_mic_ok_large_hint');"));
        m_textLabel->setText(uiText("mic_is_ok"));
        break;
    case 3:
        m_iconLabel->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_speaker_ok_large_hint');"));
        m_textLabel->setText(uiText("speaker_is_ok"));
        break;
    default:
        break;
    }
    m_textLabel->adjustSize();
}

// ---- summary ----

DeviceTestFinishedStateView::DeviceTestFinishedStateView(StepDeviceTestDialog *host)
    : DeviceTestStateView(host)
{}

void DeviceTestFinishedStateView::setupUi()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(60, 30, 60, 30);
    m_mainLayout->setSpacing(0);
    auto *title = new QLabel(uiText("deviceTestFinished"), this);
    title->setObjectName(QStringLiteral("deviceTestFinishedLabel"));
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title->setFixedHeight(16);
    m_mainLayout->addWidget(title);
    m_mainLayout->addSpacing(30);

    DeviceController *controller = devices();
    // Without a controller the list is empty, so no row is made, needsRetest stays false and only
    // the title is shown.
    const QStringList testable = controller ? controller->testableDevices() : QStringList();
    bool needsRetest = false;
    bool first = true;
    // Adds one row if the kind is testable and collects its re-test flag. The gap goes before each
    // row except the first one actually shown, so skipping a kind leaves no double gap: with
    // speaker and camera alone there is a single gap of 20 between them.
    auto addRow = [&](const char *kind, bool (DeviceTestFinishedStateView::*fill)(const DeviceResultRow &)) {
        if (!testable.contains(QLatin1String(kind))) {
            return;
        }
        if (!first) {
            m_mainLayout->addSpacing(20);
        }
        first = false;
        const DeviceResultRow row = createResultRow();
        m_mainLayout->addLayout(row.rowLayout);
        // The fill call must stand on the left of the ||. The other way round, a first row needing
        // a re-test would short-circuit the later calls and leave their rows without name, mark
        // and text.
        needsRetest = (this->*fill)(row) || needsRetest;
    };
    // These calls fix the order on the page; the order within the testable list has no influence.
    addRow("speaker", &DeviceTestFinishedStateView::fillSpeakerRow);
    addRow("microphone", &DeviceTestFinishedStateView::fillMicrophoneRow);
    addRow("camera", &DeviceTestFinishedStateView::fillCameraRow);
    if (needsRetest) {
        m_mainLayout->addSpacing(30);
        auto *prompt = new QLabel(uiText("deviceRetestPrompt"), this);
        prompt->setObjectName(QStringLiteral("deviceRetestPromptLabel"));
        prompt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        prompt->setFixedHeight(18);
        m_mainLayout->addWidget(prompt);
    }
    m_mainLayout->addStretch(1);
}

// The labels are children of the page and go with it. The row layout is created without a parent,
// so the caller has to add it to m_mainLayout, which then owns it and places the labels.
DeviceResultRow DeviceTestFinishedStateView::createResultRow()
{
    DeviceResultRow row;
    row.rowLayout = new QHBoxLayout;
    row.rowLayout->setContentsMargins(0, 0, 0, 0);
    row.rowLayout->setSpacing(0);
    row.markLabel = new QLabel(this);
    row.markLabel->setObjectName(QStringLiteral("deviceTestFinished_markLabel"));
    row.markLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row.markLabel->setFixedSize(36, 36);
    row.rowLayout->addWidget(row.markLabel, 0, Qt::AlignVCenter);
    row.rowLayout->addSpacing(10);
    row.nameLabel = new QLabel(this);
    row.nameLabel->setObjectName(QStringLiteral("deviceTestFinished_nameLabel"));
    row.nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row.nameLabel->setFixedSize(100, 16);
    row.nameLabel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    row.rowLayout->addWidget(row.nameLabel, 0, Qt::AlignVCenter);
    row.rowLayout->addSpacing(5);
    row.stateLabel = new QLabel(this);
    row.stateLabel->setObjectName(QStringLiteral("deviceTestFinished_stateLabel"));
    row.stateLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.stateLabel->setFixedHeight(16);
    row.rowLayout->addWidget(row.stateLabel, 0, Qt::AlignVCenter);
    return row;
}

// The verdict codes are those the host returns for speaker, microphone and camera. fillRow relies
// on the empty default to show no state text.
QString DeviceTestFinishedStateView::resultTextKey(int result)
{
    switch (result) {
    case 1:
        return QStringLiteral("device_is_ok");
    case 2:
        return QStringLiteral("device_is_exceptional");
    case 3:
        return QStringLiteral("device_is_changed");
    case 4:
        return QStringLiteral("device_not_found");
    default:
        return QString();
    }
}

// Muting outranks the verdict. Result 1 with muted true shows the exception mark and the muted
// text but returns false, as a muted device asks for no re-test. Result 0 unmuted shows the
// exception mark with no text and returns true, so a device without a verdict does trigger the
// prompt.
bool DeviceTestFinishedStateView::fillRow(const DeviceResultRow &row, const char *nameKey, int result, bool muted)
{
    row.nameLabel->setText(uiText(nameKey));
    row.markLabel->setStyleSheet(result == 1 && !muted
                                     ? QStringLiteral("image: url(':/icon/images/icon_device_ok_hover');")
                                     : QStringLiteral("image: url(':/icon/images/icon_device_exception_hover');"));
    const QString key = muted ? QStringLiteral("device_is_muted") : resultTextKey(result);
    row.stateLabel->setText(key.isEmpty() ? QString() : uiText(key));
    return result != 1 && !muted;
}

// The speaker passes false for muted, so its row depends on the verdict alone.
bool DeviceTestFinishedStateView::fillSpeakerRow(const DeviceResultRow &row)
{
    return fillRow(row, "speaker", m_host ? m_host->speakerResult() : 0, false);
}

bool DeviceTestFinishedStateView::fillMicrophoneRow(const DeviceResultRow &row)
{
    DeviceController *controller = devices();
    // A muted microphone and a switched-off one are reported alike as muted. Without a controller
    // the flag is false and the verdict decides.
    const bool muted = controller && (controller->isAudioMuted(QString()) || !controller->isMicrophoneEnabled());
    return fillRow(row, "microphone", m_host ? m_host->microphoneResult() : 0, muted);
}

bool DeviceTestFinishedStateView::fillCameraRow(const DeviceResultRow &row)
{
    DeviceController *controller = devices();
    // Same rule as for the microphone: either a muted video or a disabled camera makes the row
    // read as muted.
    const bool muted = controller && (controller->isVideoMuted(QString()) || !controller->isCameraEnabled());
    return fillRow(row, "camera", m_host ? m_host->cameraResult() : 0, muted);
}
