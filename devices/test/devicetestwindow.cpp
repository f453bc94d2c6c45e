/*
 * Carries a device test window through its modal life. runModal registers the dialog with the main
 * window and blocks in a nested event loop; showEvent then centres the window and starts the test
 * through a short timer. Moves, resizes and shows each realign the background layer, and hiding
 * the window hides the layer too. Once keepSystemSoundOn has run, a mute reported by the stream
 * hub is answered by unmuting the current stream context.
 */
#include "devices/test/devicetestwindow.h"

#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "devices/devicecontroller.h"
#include "devices/test/uitext.h"
#include "foundation/fileutils.h"
#include "foundation/systeminfomanager.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "widgets/backgrounddialog.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

DeviceTestWindow::DeviceTestWindow(QWidget *parent, Qt::WindowType typeFlag, const QString &styleSheet)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("deviceTestDialog"));
    // Frameless, so never shown; it names the window to the system and to tests.
    setWindowTitle(devicetest::uiText("deviceTest"));
    setWindowFlags(Qt::FramelessWindowHint | typeFlag);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *content = new QWidget(this);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(content);
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    setStyleSheet(utility::readTextFile(styleSheet));
    // Made before the first placeBackground, which does nothing while the layer is null.
    m_background = new BackgroundDialog(this);
    placeBackground();
}

DeviceTestWindow::ModalRun DeviceTestWindow::runModal(int *result)
{
    *result = 0;
    // Guarded, because exec runs a nested event loop in which the main window can be deleted.
    QPointer<MainWindowBase> mainWindow = MainWindowBase::instance();
    if (!mainWindow || !mainWindow->canShowModalDialog()) {
        return ModalRun::NotShown;
    }
    mainWindow->setModalDialog(this);
    // The same loop can delete this dialog, so after exec only locals may be read until self has
    // been checked.
    const QPointer<DeviceTestWindow> self(this);
    *result = QDialog::exec();
    if (!mainWindow) {
        return ModalRun::WindowGone;
    }
    // Unregistered even when this dialog is gone; otherwise the main window would keep a dangling
    // pointer to it.
    mainWindow->setModalDialog(nullptr);
    return self ? ModalRun::Ended : ModalRun::Destroyed;
}

void DeviceTestWindow::keepSystemSoundOn()
{
    StreamContextSignal *hub = StreamContextSignal::instance();
    connect(hub, &StreamContextSignal::signal_speakerMuteChanged, this, &DeviceTestWindow::onSpeakerMuteChanged);
    connect(hub, &StreamContextSignal::signal_microphoneMuteChanged, this, &DeviceTestWindow::onMicrophoneMuteChanged);
    connect(hub, &StreamContextSignal::signal_applicationMuteChanged, this,
            &DeviceTestWindow::onApplicationMuteChanged);
}

void DeviceTestWindow::saveChoices(const DeviceController *devices)
{
    // The local data is saved even without a device controller; the names need one.
    if (ClientContext *context = ClientContext::instance()) {
        context->saveLocalData();
    }
    if (devices) {
        SystemInfoManager *facts = SystemInfoManager::instance();
        facts->setCameraName(devices->cameraName(devices->currentCameraId()));
        facts->setMicrophoneName(devices->microphoneName(devices->currentMicrophoneId()));
        facts->setSpeakerName(devices->speakerName(devices->currentSpeakerId()));
    }
}

void DeviceTestWindow::onSpeakerMuteChanged(bool muted)
{
    // The unmute is reported with muted false, if it is reported at all, so the handler cannot
    // answer itself in a loop.
    if (muted && StreamContext::current()) {
        StreamContext::current()->_setSpeakerMuted(false);
    }
}

void DeviceTestWindow::onMicrophoneMuteChanged(bool muted)
{
    if (muted && StreamContext::current()) {
        StreamContext::current()->_setMicrophoneMuted(false);
    }
}

void DeviceTestWindow::onApplicationMuteChanged(bool muted)
{
    if (muted && StreamContext::current()) {
        StreamContext::current()->_setAppAudioMuted(false);
    }
}

void DeviceTestWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragOffset = event->pos();
    }
    QDialog::mousePressEvent(event);
}

void DeviceTestWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void DeviceTestWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        // The offset taken at the press keeps the grabbed point under the cursor: pressed at (40,
        // 10) and moved to global (500, 300), the window goes to (460, 290).
        move(event->globalPos() - m_dragOffset);
        placeBackground();
    }
    QDialog::mouseMoveEvent(event);
}

void DeviceTestWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeBackground();
}

void DeviceTestWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Without an anchor the window stays where the system put it.
    if (QWidget *over = anchor()) {
        const QPoint topLeft = over->mapToGlobal(QPoint(0, 0));
        // Half the difference in size, so a 1000 wide anchor at x 200 puts a 580 wide window at
        // 200 + 210 = 410. A smaller anchor gives a negative offset.
        move(topLeft.x() + ((over->width() - width()) >> 1), topLeft.y() + ((over->height() - height()) >> 1));
    }
    placeBackground();
    // Deferred so that showing finishes first; with this as context the call is dropped if the
    // window dies before.
    QTimer::singleShot(1, this, [this] { start(); });
}

void DeviceTestWindow::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    m_background->hide();
}

void DeviceTestWindow::placeBackground()
{
    if (!m_background) {
        return;
    }
    m_background->placeUnder(this);
}
