/*
 * Runs the class board's tool-button bar and the speaker volume behind its volume button. A slider
 * move travels from VolumePopupView::valueChanged through signal_volumeChanged to adjustVolume,
 * which sets either the system speaker or the playback volume. On the system path the result comes
 * back as a signal to onSpeakerVolumeChanged, and only there are m_volume and the stored value
 * updated; the playback path updates both at once. The button's look follows from m_volumeSilent
 * and m_speakerMuted together. The button sets, the volume button and the network button are
 * looked up by object name, so setup() and a variant's fill methods must have run before the other
 * methods have anything to act on.
 */
#include "classboard/classboardactionframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "preview/networkpopupview.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QtDebug>

namespace {

// Looked up afresh on each use and not cached, because there may be no class controller at the
// time; callers must handle null.
DeviceController *deviceController()
{
    ClassController *controller = currentContextController();
    return controller ? controller->deviceController() : nullptr;
}

} // namespace

// ---- VolumePopupView ---------------------------------------------------------

VolumePopupView::VolumePopupView(QWidget *parent)
    : QDialog(parent)
{}

// The window has a fixed size of 34 by 103 and no title bar. The frame is placed by hand as a
// background, while the slider sits in the layout above it. The slider is connected last, so
// setting its range reports nothing.
void VolumePopupView::setup()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // close() deletes the object, so holders keep a QPointer, as m_volumePopView does, and never
    // delete the pop-up themselves.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(34, 103);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("volumePopupFrame"));
    frame->setGeometry(0, 0, 34, 103);
    frame->setStyleSheet(UiResourceManager::instance()->getBackground(frame->objectName()));
    frame->show();
    volumeSlider = new QSlider(Qt::Vertical);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setFixedHeight(70);
    volumeSlider->setRange(0, 100);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(2);
    layout->addWidget(volumeSlider, 0, Qt::AlignCenter);
    connect(volumeSlider, &QSlider::valueChanged, this, &VolumePopupView::valueChanged);
}

// Does nothing until setup() has made the slider. QSlider clamps the value to its range, so 130
// ends up as 100.
void VolumePopupView::setVolume(int value)
{
    if (!volumeSlider) {
        return;
    }
    // Without the blocker the change would run through valueChanged into adjustVolume, and merely
    // displaying a volume would set it again.
    const QSignalBlocker quiet(volumeSlider);
    volumeSlider->setValue(value);
}

// Without an anchor the pop-up is not shown at all. Where the system volume is supported, the
// slider takes the speaker's real level, which replaces whatever setVolume put there before; a
// negative reading counts as unknown and leaves the slider alone.
void VolumePopupView::syncVolume(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    if (streamSupportsSystemVolume()) {
        const int system = streamSystemVolume();
        if (system >= 0) {
            setVolume(system);
        }
    }
    const QPoint global = anchor->mapToGlobal(QPoint(0, 0));
    // Centres the pop-up on the anchor: at 34 wide over a 20 wide button it starts 7 pixels to the
    // left of the button.
    const int x = global.x() - (width() - anchor->width()) / 2;
    int y = global.y() - height();
    // The pop-up normally sits above the anchor. With the anchor's top at 50 and a height of 103,
    // y would be -53, so it goes below instead, at 50 plus the anchor's height.
    if (y < 0) {
        y = global.y() + anchor->height();
    }
    move(x, y);
    show();
}

void VolumePopupView::valueChanged(int value)
{
    emit signal_volumeChanged(value);
}

// Losing the activation closes the pop-up, which hides it, emits signal_hide and then deletes it.
bool VolumePopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        close();
        return true;
    }
    return QDialog::event(event);
}

// The signal is sent on hiding and not on destruction, so the receiver can still use the pop-up
// while it handles it.
void VolumePopupView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    emit signal_hide();
}

// ---- ClassBoardActionFrame -------------------------------------------------------

ClassBoardActionFrame::ClassBoardActionFrame(QWidget *parent)
    : QFrame(parent)
{}

// Calls the pure virtual fill methods, so it has to run after construction, when the variant's
// overrides are in place. Both sets start hidden; showActiveFrame decides later which one is seen.
void ClassBoardActionFrame::setup()
{
    setObjectName(QStringLiteral("actionFrame"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    for (const char *name : {"actionActiveFrame", "actionInactiveFrame"}) {
        auto *frame = new QFrame(this);
        // showActiveFrame and updateFrames find the two sets by these names, so the strings must
        // stay the same in all three places.
        frame->setObjectName(QLatin1String(name));
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *row = new QHBoxLayout(frame);
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(frame);
        frame->hide();
        if (QLatin1String(name) == QLatin1String("actionActiveFrame")) {
            fillActiveFrame(row);
        } else {
            fillInactiveFrame(row);
        }
    }
    if (DeviceController *devices = deviceController()) {
        connect(devices, &DeviceController::signal_speakerMuteChanged, this,
                &ClassBoardActionFrame::onSpeakerMuteChanged);
    }
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_speakerVolumeChanged, this,
            &ClassBoardActionFrame::onSpeakerVolumeChanged);
}

// Exactly one set is visible afterwards, provided both exist. Either frame may be missing, and
// before setup() the call has no effect.
void ClassBoardActionFrame::showActiveFrame(bool active)
{
    auto *activeFrame = findChild<QFrame *>(QStringLiteral("actionActiveFrame"));
    auto *inactiveFrame = findChild<QFrame *>(QStringLiteral("actionInactiveFrame"));
    if (activeFrame) {
        activeFrame->setVisible(active);
    }
    if (inactiveFrame) {
        inactiveFrame->setVisible(!active);
    }
    if (m_layout) {
        m_layout->update();
    }
}

// Leaves neither set visible; the next status, start or end call brings one back. The volume
// pop-up deletes itself on closing, which also clears its QPointer.
void ClassBoardActionFrame::updateFrames()
{
    for (const char *name : {"actionActiveFrame", "actionInactiveFrame"}) {
        if (auto *frame = findChild<QFrame *>(QLatin1String(name))) {
            frame->hide();
        }
    }
    if (m_networkPopView) {
        m_networkPopView->close();
    }
    if (m_volumePopView) {
        m_volumePopView->close();
    }
}

// Every status other than finished and expired shows the active set. A null entry leaves the bar
// as it is.
void ClassBoardActionFrame::classStatusUpdated(const ClassEntry *entry)
{
    if (!entry) {
        return;
    }
    const int status = entry->status();
    showActiveFrame(status != ClassEntry::StatusFinished && status != ClassEntry::StatusExpired);
}

void ClassBoardActionFrame::classStarted(const ClassEntry *)
{
    showActiveFrame(true);
}

void ClassBoardActionFrame::classEnd(const ClassEntry *)
{
    showActiveFrame(false);
}

// ClassBoard::flipContentToSlide calls this only on a real change and before it sets mContentMode,
// so the board still holds the old mode during the call. The same goes for onContentVideo and
// flipContentToVideo.
void ClassBoardActionFrame::onContentSlide() {}

void ClassBoardActionFrame::onContentVideo() {}

void ClassBoardActionFrame::enableHelp() {}

void ClassBoardActionFrame::updatePlaybackChannelButton(bool) {}

// showNetworkPopView falls back to this widget as its anchor when there is no button named
// networkStatusButton.
QWidget *ClassBoardActionFrame::networkStatusWidget()
{
    return nullptr;
}

// Made without a parent; it belongs to the caller until a layout installed on a widget takes it
// in.
QLabel *ClassBoardActionFrame::createSeparator()
{
    auto *separator = new QLabel;
    separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    separator->setFixedSize(1, 30);
    separator->setStyleSheet(QStringLiteral("background-color: #dddddd"));
    return separator;
}

// Made without a parent, so it must be added to one of this frame's rows. The object name matters:
// findChild locates the volume and network buttons by it.
QToolButton *ClassBoardActionFrame::createButton(const QString &objectName, const QString &tooltipKey)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setToolTip(UiResourceManager::instance()->getString(tooltipKey));
    button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
    return button;
}

void ClassBoardActionFrame::setIconButtonStyle(QToolButton *button, const QString &image, const QString &hoverImage)
{
    if (!button) {
        return;
    }
    // The size is read once and written into the style sheet as numbers, so a button resized later
    // needs another call.
    const int w = button->width() > 0 ? button->width() : 20;
    const int h = button->height() > 0 ? button->height() : 20;
    button->setStyleSheet(QStringLiteral("QToolButton {background-color: transparent;border: none;width: %1px; "
                                         "height:%2px;image: url(':/icon/images/%3'); }QToolButton:hover { image: "
                                         "url(':/icon/images/%4');}")
                              .arg(w)
                              .arg(h)
                              .arg(image, hoverImage));
}

VolumePopupView *ClassBoardActionFrame::volumePopup() const
{
    return m_volumePopView.data();
}

NetworkPopupView *ClassBoardActionFrame::networkPopup() const
{
    return m_networkPopView.data();
}

bool ClassBoardActionFrame::usesSystemVolume()
{
    return streamSupportsSystemVolume();
}

// Only sets the level. Muting, storing and the button's look are handled in adjustVolume, so this
// suits restoring a volume that is already stored.
void ClassBoardActionFrame::applyVolume(int volume)
{
    if (usesSystemVolume()) {
        setStreamSystemVolume(volume);
    } else {
        StreamContext::setPlaybackVolume(volume);
    }
}

// Each kind of volume has its own key and default, so switching between them never mixes the
// levels. A stored "55" gives 55; an empty or non-numeric string gives the default.
int ClassBoardActionFrame::storedVolume() const
{
    const bool system = usesSystemVolume();
    int value = system ? 40 : 80;
    const QString stored =
        currentContextLocalData(system ? QStringLiteral("systemVolume") : QStringLiteral("audioVolume"));
    bool ok = false;
    const int number = stored.toInt(&ok, 10);
    if (!stored.isEmpty() && ok) {
        value = number;
    }
    return value;
}

void ClassBoardActionFrame::restoreVolume()
{
    m_volume = storedVolume();
    applyVolume(m_volume);
}

// createVolumePopupView is the variant's factory and may return null. The slider is set before the
// signals are connected, and syncVolume may then correct it to the system level.
void ClassBoardActionFrame::showVolumePopupView()
{
    VolumePopupView *popup = createVolumePopupView();
    if (!popup) {
        return;
    }
    popup->setVolume(m_volume);
    connect(popup, &VolumePopupView::signal_volumeChanged, this, &ClassBoardActionFrame::adjustVolume);
    connect(popup, &VolumePopupView::signal_hide, this, &ClassBoardActionFrame::volumeSliderHide);
    setVolumButtonState(true);
    popup->syncVolume(findChild<QToolButton *>(QStringLiteral("volumeButton")));
    m_volumePopView = popup;
}

void ClassBoardActionFrame::volumeSliderHide()
{
    setVolumButtonState(false);
}

// Handles one slider move. The system branch leaves m_volume, the silent flag and the stored value
// to onSpeakerVolumeChanged; the playback branch does all of that itself.
void ClassBoardActionFrame::adjustVolume(int volume)
{
    qInfo() << "ClassBoardActionFrame::adjustVolume: " << volume;
    if (usesSystemVolume()) {
        setStreamSystemVolume(volume);
        DeviceController *devices = deviceController();
        // Keeps mute and level in step: moving to 30 while muted unmutes the speaker, moving to 0
        // while not muted mutes it. When the two already agree, the device is left alone.
        if (devices && volume > 0 && m_speakerMuted) {
            devices->unmuteCurrentSpeaker();
        } else if (devices && volume == 0 && !m_speakerMuted) {
            devices->muteCurrentSpeaker();
        }
        return;
    }
    StreamContext::setPlaybackVolume(volume);
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("audioVolume"), QString::number(volume));
    }
    if (volume == 0) {
        // m_volume still holds the previous level here, which is why it is assigned last. Going
        // from 0 to 25 clears the silent flag; going from 40 to 30 leaves it untouched.
        m_volumeSilent = true;
    } else if (m_volume == 0) {
        m_volumeSilent = false;
    }
    setVolumButtonState(true);
    m_volume = volume;
}

// A repeated state is dropped. The button is redrawn highlighted, because this happens only while
// the pop-up exists.
void ClassBoardActionFrame::onSpeakerMuteChanged(bool muted)
{
    if (muted == m_speakerMuted) {
        return;
    }
    m_speakerMuted = muted;
    if (m_volumePopView) {
        setVolumButtonState(true);
    }
}

// Reports are ignored while the playback volume is in use, so they cannot overwrite m_volume with
// a level that is not the classroom's.
void ClassBoardActionFrame::onSpeakerVolumeChanged(int volume)
{
    if (!usesSystemVolume()) {
        return;
    }
    if (volume == 0 && m_speakerMuted) {
        m_volumeSilent = true;
    } else {
        if (m_volume == 0) {
            setVolumButtonState(!m_volumePopView.isNull());
        }
        m_volumeSilent = false;
    }
    m_volume = volume;
    if (ClientContext *context = ClientContext::instance()) {
        // storedVolume reads this key back when the system volume is in use.
        context->setLocalData(QStringLiteral("systemVolume"), QString::number(volume));
    }
}

// Either flag alone is enough for the silent look. The keys are resource names, so their spelling
// has to match the resource table.
void ClassBoardActionFrame::setVolumButtonState(bool highlight)
{
    auto *button = findChild<QToolButton *>(QStringLiteral("volumeButton"));
    if (!button) {
        return;
    }
    const bool silent = m_volumeSilent || m_speakerMuted;
    QString key;
    if (silent) {
        key = highlight ? QStringLiteral("volumeSlienceButtonHighlight") : QStringLiteral("volumeSlienceButton");
    } else {
        key = highlight ? QStringLiteral("volumeButtonHighlight") : QStringLiteral("volumeButton");
    }
    button->setStyleSheet(UiResourceManager::instance()->getBackground(key));
}

// Picks the rows and the stream by role and class mode. Students get the pop-up only in mode 3; a
// user who is neither teacher nor student gets the download rows in mode 3, and otherwise just the
// service change with no stream.
void ClassBoardActionFrame::showNetworkPopView()
{
    const User *user = currentContextUser();
    const int mode = currentContextClassMode(0);
    if (!user || (user->isStudent() && mode != 3)) {
        return;
    }
    ClassController *controller = currentContextController();
    QStringList rows;
    QString stream;
    if (user->isTeacher()) {
        if (mode == 3) {
            rows = QStringList{QStringLiteral("upQuality")};
            stream = controller ? controller->largeClassPrimaryStreamId() : QString();
        } else {
            rows = QStringList{QStringLiteral("upQuality"), QStringLiteral("changeStreamService")};
            if (controller) {
                // A teacher's quality row follows what is being sent: the screen stream while
                // sharing, else the camera.
                stream = controller->isSharingScreen() ? controller->screenStreamId() : controller->cameraStreamId();
            }
        }
    } else if (user->isStudent()) {
        stream = controller ? controller->largeClassPrimaryStreamId() : QString();
        // While there is a stream talker, a student sees only the quality row, without the bitrate
        // or the service change.
        if (controller && controller->hasStreamTalker()) {
            rows = QStringList{QStringLiteral("downQuality")};
        } else {
            rows = QStringList{QStringLiteral("downBitrate"), QStringLiteral("downQuality"),
                               QStringLiteral("changeStreamService")};
        }
    } else if (mode == 3) {
        rows = QStringList{QStringLiteral("downBitrate"), QStringLiteral("downQuality"),
                           QStringLiteral("changeStreamService")};
        stream = controller ? controller->largeClassPrimaryStreamId() : QString();
    } else {
        rows = QStringList{QStringLiteral("changeStreamService")};
    }
    auto *popup = new NetworkPopupView(MainWindowBase::instance());
    popup->setup(stream, rows);
    QWidget *anchor = findChild<QToolButton *>(QStringLiteral("networkStatusButton"));
    if (!anchor) {
        anchor = networkStatusWidget();
    }
    popup->showAt(anchor);
    m_networkPopView = popup;
}
