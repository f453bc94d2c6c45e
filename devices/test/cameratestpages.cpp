/*
 * Shows a camera picture inside the test dialog, from one of two sources chosen in setupUi(). A
 * local page has StreamContext open the camera into the preview frame; a remote page redirects the
 * student's existing player there. stopTest() undoes whichever was done, and the destructor
 * triggers it. The second class fills the page shown for a camera problem.
 */
#include "devices/test/cameratestpages.h"

#include "model/clientcontext.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/test/uitext.h"
#include "stream/playeradapter.h"
#include "stream/streamcontext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using devicetest::uiText;

CameraTestNormalStateView::CameraTestNormalStateView(StepDeviceTestDialog *host)
    : DeviceKindNormalStateView(host, DeviceKind::camera())
{}

// This has to happen in this destructor: once a base destructor runs, a virtual call no longer
// reaches this class's stopTest(). The preview frame, a child widget, still exists at this point.
CameraTestNormalStateView::~CameraTestNormalStateView()
{
    stopTestOnce();
}

void CameraTestNormalStateView::setupUi()
{
    DeviceTestNormalStateView::setupUi();
    m_titleLabel->setText(uiText("currentCamera"));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_mainLayout->addLayout(row);
    m_mainLayout->addStretch(1);

    m_previewFrame = new QFrame(this);
    m_previewFrame->setObjectName(QStringLiteral("cameraPreviewFrame"));
    m_previewFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The "vm" service gets a 4:3 frame (156 by 117), the others one close to 16:9 (210 by 118).
    const bool vm = ClientContext::instance() && ClientContext::instance()->streamService() == QLatin1String("vm");
    m_previewFrame->setFixedSize(vm ? QSize(156, 117) : QSize(210, 118));
    m_previewFrame->setStyleSheet(QStringLiteral("background: black;"));
    row->addWidget(m_previewFrame);
    row->addSpacing(25);
    auto *question = new QLabel(uiText("cameraStateQuestion"), this);
    question->setObjectName(QStringLiteral("deviceStateQuestionLabel"));
    question->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    question->setAlignment(Qt::AlignCenter);
    row->addWidget(question, 0, Qt::AlignVCenter);

    followDevices();
    DeviceController *controller = devices();
    if (!isRemotePage()) {
        if (controller) {
            controller->retryCurrentCamera();
            StreamContext::testInputDevices(QString(), controller->currentCameraId(), m_previewFrame);
        }
    } else {
        // stopTest() goes by this flag, so it need not ask the dialog again during destruction.
        m_remote = true;
        if (auto *remote = qobject_cast<RemoteDeviceController *>(controller)) {
            m_borrowedPlayer = qobject_cast<PlayerAdapter *>(remote->remotePlayer());
        }
        if (m_borrowedPlayer) {
            // The old frame must be read before it is replaced, or stopTest() would give the
            // player the preview frame back. Without a player both steps are skipped and the
            // preview stays black.
            m_savedRenderWidget = m_borrowedPlayer->frame();
            m_borrowedPlayer->setVideoFrame(m_previewFrame);
        }
    }
    if (isControlledByAssistant()) {
        disableSelection();
    }
}

// Player and saved widget are weak pointers, since either can be deleted while the page is open. A
// deleted player is left alone; a deleted widget is passed on as null.
void CameraTestNormalStateView::stopTest()
{
    if (!m_remote) {
        StreamContext::testInputDevices(QString(), QString(), nullptr);
    } else if (m_borrowedPlayer) {
        m_borrowedPlayer->setVideoFrame(m_savedRenderWidget.data());
    }
}

// Reached only on a local page, because onDeviceChosen() skips it for a remote one. The new camera
// is shown in the same frame.
void CameraTestNormalStateView::restartTest(const QString &deviceId)
{
    StreamContext::testInputDevices(QString(), deviceId, m_previewFrame);
}

CameraTestExceptionStateView::CameraTestExceptionStateView(StepDeviceTestDialog *host)
    : DeviceTestExceptionStateView(host)
{}

void CameraTestExceptionStateView::setupUi()
{
    DeviceTestExceptionStateView::setupUi();
    setupDevicePage(1, QStringLiteral("image:url(':/icon/images/icon_camera_exception_large_hint');"),
                    "cameraNotFoundNegativeEffectHint", "cameraExceptionNegativeEffectHint",
                    QStringLiteral("/res/camera_solutions_%1.txt"));
}
