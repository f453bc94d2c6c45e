/*
 * Fills the action bar of the class board with its buttons, one set for the active row and one for
 * the inactive row, and adjusts their visibility as the class status changes. Some buttons are
 * made only for certain roles, class modes or profile settings, so the handlers test the kept
 * pointers before use. Network quality arrives by one of two routes chosen in setup(), and both
 * end in onStreamQualityChanged(), which draws the icon. The replay-line button is shown only
 * through applyPlaybackRule(), whichever event triggers it.
 */
#include "classroom/qy/qyclassboardactionframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/commandcontroller.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "stream/largeclasslinemanager.h"
#include "classroom/qy/playbackchangechannelpopupview.h"
#include "devices/devicecontroller.h"
#include "foundation/jsonreader.h"
#include "preview/networkpopupview.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QtDebug>

namespace {

// A null class counts as not being an experience lesson, so a caller that needs a class has to
// test for one itself.
bool isExperience(const ClassEntry *entry)
{
    return entry && entry->isExperienceLesson();
}

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// The 26 px gap is a layout item of its own and stays when the widget is hidden, so a hidden
// button still leaves its gap in the row.
void addItem(QBoxLayout *layout, QWidget *widget)
{
    layout->addWidget(widget, 0, Qt::AlignVCenter);
    layout->addSpacing(26);
}

} // namespace

// ---- QyVolumePopupView -----------------------------------------------------------

QyVolumePopupView::QyVolumePopupView(QWidget *parent)
    : VolumePopupView(parent)
{}

void QyVolumePopupView::setup()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(103, 34);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    // The frame is only the backdrop: it is placed by hand outside the layout and created first,
    // so that the slider, which becomes a child later, stacks above it.
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("qyVolumePopupFrame"));
    frame->setGeometry(0, 0, 103, 34);
    frame->setStyleSheet(UiResourceManager::instance()->getBackground(frame->objectName()));
    frame->show();
    volumeSlider = new QSlider(Qt::Horizontal);
    volumeSlider->setObjectName(QStringLiteral("qyVolumeSlider"));
    volumeSlider->setFixedWidth(70);
    volumeSlider->setRange(0, 100);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(6);
    layout->addWidget(volumeSlider, 0, Qt::AlignCenter);
    // QSlider emits valueChanged for values set by code as well as for drags, so both kinds of
    // change arrive in valueChanged().
    connect(volumeSlider, &QSlider::valueChanged, this, &VolumePopupView::valueChanged);
}

// Brings the slider in line with the system volume, where that is supported, before the pop-up
// appears. A negative reading is not applied, and the slider keeps the value it had.
void QyVolumePopupView::syncVolume(QWidget *anchor)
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
    // Centres the pop-up under the anchor with their edges touching: for an 18 px button the 103
    // px pop-up starts (103 - 18) / 2 = 42 px to the left of it.
    move(global.x() - (width() - anchor->width()) / 2, global.y() + anchor->height());
    show();
}

// ---- QyClassBoardActionFrame ---------------------------------------------------------

QyClassBoardActionFrame::QyClassBoardActionFrame(QWidget *parent)
    : ClassBoardActionFrame(parent)
{}

void QyClassBoardActionFrame::setup()
{
    // Once the layout exists a further call returns here; otherwise the signals below would be
    // connected twice and each update handled twice.
    if (m_layout) {
        return;
    }
    ClassBoardActionFrame::setup();
    setObjectName(QStringLiteral("qyClassBoardActionName"));
    const User *user = currentContextUser();
    const bool teacher = user && user->isTeacher();
    StreamContextSignal *streams = StreamContextSignal::instance();
    // In mode 3 everyone but a teacher, a missing user included, reads the quality from the QoS
    // reports of the played stream and follows the line manager. All other cases take the
    // ready-made quality number. The choice is made once, so a later change of role or mode does
    // not switch the route.
    if (currentContextClassMode(0) != 3 || teacher) {
        connect(streams, &StreamContextSignal::signal_streamQualityChanged, this,
                &QyClassBoardActionFrame::onStreamQualityChanged);
    } else {
        connect(streams, &StreamContextSignal::signal_streamQosUpdated, this,
                &QyClassBoardActionFrame::onStreamQosChanged);
        connect(LargeClassLineManager::instance(), &LargeClassLineManager::signal_playStatus, this,
                &QyClassBoardActionFrame::onLargeClassPlayStatus);
    }
    if (ClassController *controller = currentContextController()) {
        connect(controller->exitClassCommand(), &CommandController::signal_enabledChanged, this, &QWidget::setEnabled);
    }
    // The bar starts disabled and takes no clicks until the exit command reports that it is
    // enabled; from then on it follows that command's state.
    setEnabled(false);
}

QToolButton *QyClassBoardActionFrame::createIconButton(const QString &objectName, const QString &tooltipKey,
                                                       const QString &imageName, const QString &hoverImageName,
                                                       QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setToolTip(uiString(tooltipKey));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(18, 18);
    // The two single arg() calls fill in the size. The last call replaces both image names in one
    // pass, so a percent sign in the first name cannot be taken for a placeholder of the second.
    button->setStyleSheet(QStringLiteral("QToolButton {background-color: transparent;border: none;width: %1; "
                                         "height:%2; image: url(':/icon/images/%3');} QToolButton:hover { image: "
                                         "url(':/icon/images/%4');}")
                              .arg(18)
                              .arg(18)
                              .arg(imageName, hoverImageName));
    return button;
}

QToolButton *QyClassBoardActionFrame::createTextButton(const QString &objectName, int width)
{
    // Borrowed for the object name and the focus policy only. The style is replaced below, and the
    // width and height must be set again because createIconButton() fixes the button at 18 by 18.
    QToolButton *button = createIconButton(objectName, QString(), QString(), QString());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QToolButton {color:#56c8b4;background-color: transparent;border: "
                                         "1px;border-style:solid;border-radius:10px;border-color:#dedede;padding:0px "
                                         "5px;width: %1px;height:22px;}QToolButton:hover { color:#56c8b4;}")
                              .arg(width));
    QFont font(QStringLiteral("MicrosoftYaHei"));
    font.setPointSize(12);
    font.setWeight(QFont::Normal);
    button->setFont(font);
    button->setFixedWidth(width);
    button->setFixedHeight(22);
    return button;
}

// Returns null for an assistant and when the profile sets "control.help" to anything but
// "enabled", so callers must test the result before adding it to a layout. With no setting stored,
// help is on. A missing user is treated like any user who is not an assistant.
QToolButton *QyClassBoardActionFrame::createHelpButton(const QString &objectName)
{
    const User *user = currentContextUser();
    if (user && user->isAssistant()) {
        return nullptr;
    }
    Profile *profile = Profile::instance();
    if (profile->stringValue(QStringLiteral("control.help"), QStringLiteral("enabled")) != QLatin1String("enabled")) {
        return nullptr;
    }
    QToolButton *button = nullptr;
    // The custom form is off unless the profile enables it. It is a 70 by 20 text button, so the
    // 18 px size from createIconButton() has to be overridden; the other form keeps the icon and
    // its size.
    if (profile->stringValue(QStringLiteral("control.helpCustom"), QStringLiteral("disabled")) ==
        QLatin1String("enabled")) {
        button = createIconButton(objectName, QStringLiteral("help"), QString(), QString());
        button->setStyleSheet(
            QStringLiteral("QToolButton {color:#56c8b4;background-color: transparent;border: "
                           "1px;border-style:solid;border-radius:10px;border-color:#dedede;padding:0px 5px;width: "
                           "70;height:20;}QToolButton:hover { color:#56c8b4;}"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(70);
        button->setMaximumWidth(70);
        button->setFixedHeight(20);
        button->setText(uiString(QStringLiteral("helpButton")));
        QFont font(QStringLiteral("MicrosoftYaHei"));
        font.setPointSize(12);
        button->setFont(font);
    } else {
        button = createIconButton(objectName, QStringLiteral("help"), QStringLiteral("icon_qy_help.png"),
                                  QStringLiteral("icon_qy_help_hover.png"));
    }
    // Both forms share this connection, so the receiver of signal_help cannot tell which one, or
    // which row's button, was clicked.
    connect(button, &QToolButton::clicked, this, &ClassBoardActionFrame::signal_help);
    button->setEnabled(true);
    return button;
}

void QyClassBoardActionFrame::fillActiveFrame(QBoxLayout *layout)
{
    const User *user = currentContextUser();
    const bool assistant = user && user->isAssistant();
    const int mode = currentContextClassMode(0);
    // Made only for an assistant in mode 1; for everyone else m_voiceWatchButton is not set here.
    if (assistant && mode == 1) {
        m_voiceWatchButton = createTextButton(QStringLiteral("voiceWatchButton"), 100);
        m_voiceWatchButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_voiceWatchButton->setText(uiString(QStringLiteral("voiceWatchOpen")));
        connect(m_voiceWatchButton.data(), &QToolButton::clicked, this,
                &QyClassBoardActionFrame::toggleVoiceWatchStatus);
        addItem(layout, m_voiceWatchButton);
    }
    m_networkButton =
        createIconButton(QStringLiteral("networkStatusButton"), QStringLiteral("networkStatus"),
                         QStringLiteral("icon_network_unknown"), QStringLiteral("icon_network_unknown_hover"));
    connect(m_networkButton.data(), &QToolButton::clicked, this, &ClassBoardActionFrame::showNetworkPopView);
    addItem(layout, m_networkButton);
    // This is only the first state: an assistant outside modes 3 and 1000 sees the button at once,
    // everyone else only if the configuration value is exactly "true". classStatusUpdated()
    // decides again by the class status, without looking at the role.
    if (assistant && mode != 3 && mode != 1000) {
        m_networkButton->show();
    } else {
        m_networkButton->setVisible(currentContextConfig("streamSessionEnabledAfterJoinClass") ==
                                    QLatin1String("true"));
    }

    m_refreshButton = createIconButton(QStringLiteral("refreshClassroomButton"), QStringLiteral("refreshClassroom"),
                                       QStringLiteral("icon_rejoin_stream_channel"),
                                       QStringLiteral("icon_rejoin_stream_channel_hover"));
    // Hidden until classStatusUpdated() gets an entry that is active.
    m_refreshButton->hide();
    connect(m_refreshButton.data(), &QToolButton::clicked, this, &QyClassBoardActionFrame::refreshClassroom);
    addItem(layout, m_refreshButton);

    QToolButton *volume = createIconButton(QStringLiteral("volumeButton"), QStringLiteral("adjustVolume"),
                                           QStringLiteral("icon_qy_volume"), QStringLiteral("icon_qy_volume_hover"));
    connect(volume, &QToolButton::clicked, this, &ClassBoardActionFrame::showVolumePopupView);
    addItem(layout, volume);
    m_volume = storedVolume();
    m_volumeSilent = m_volume == 0;
    // Comes after the button is in the layout, because setVolumButtonState() looks it up by object
    // name among the bar's children. A stored volume of 0 makes the bar silent, so the row starts
    // with the silent icon.
    setVolumButtonState(false);

    ClassController *controller = currentContextController();
    DeviceController *devices = controller ? controller->deviceController() : nullptr;
    // One usable kind of device is enough for the check button. Without a controller there is no
    // device controller to ask, and the button is left out.
    if (devices && (devices->canUseCamera() || devices->canUseMicrophone() || devices->canUseSpeaker())) {
        QToolButton *check =
            createIconButton(QStringLiteral("checkDeviceButton"), QStringLiteral("checkDevices"),
                             QStringLiteral("icon_qy_check_devices"), QStringLiteral("icon_qy_check_devices_hover"));
        connect(check, &QToolButton::clicked, this, &ClassBoardActionFrame::signal_checkDevices);
        addItem(layout, check);
    }
    m_helpButton = createHelpButton(QStringLiteral("helpButton"));
    if (m_helpButton) {
        addItem(layout, m_helpButton);
    }
    QLabel *separator = createSeparator();
    separator->setFixedHeight(16);
    addItem(layout, separator);
}

void QyClassBoardActionFrame::fillInactiveFrame(QBoxLayout *layout)
{
    // For an experience lesson the button is not made at all, and the later playback methods
    // return early on the null pointer.
    if (!isExperience(currentContextClass())) {
        m_playbackButton = new QPushButton;
        m_playbackButton->setObjectName(QStringLiteral("playbackChangeChannelButton"));
        m_playbackButton->setFocusPolicy(Qt::NoFocus);
        m_playbackButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_playbackButton->setFixedSize(110, 26);
        m_playbackButton->setText(uiString(QStringLiteral("playback_change_button_name")));
        m_playbackButton->hide();
        m_playbackButton->setStyleSheet(QStringLiteral(
            "QPushButton {border: 1px solid #dadada; border-radius: 8px; background-color: white; "
            "font-family: '微软雅黑'; font-size: 12px; color: #5fa2ee;} QPushButton:hover {background-color: "
            "white; color: #84beff; border-color: #84beff;}"));
        connect(m_playbackButton.data(), &QPushButton::clicked, this, &QyClassBoardActionFrame::playbackChangeChannel);
        addItem(layout, m_playbackButton);
    }
    // The inactive row needs a help button of its own, since a widget can sit in only one layout;
    // the separate object name keeps lookups by name unambiguous.
    m_helpButtonInactive = createHelpButton(QStringLiteral("helpButtonInactive"));
    if (m_helpButtonInactive) {
        addItem(layout, m_helpButtonInactive);
    }
    QLabel *separator = createSeparator();
    separator->setFixedHeight(16);
    addItem(layout, separator);
}

QStringList QyClassBoardActionFrame::playbackLines()
{
    return playbackChangeChannelPopupView::channelUrls();
}

void QyClassBoardActionFrame::applyPlaybackRule(const ClassEntry *entry)
{
    if (!m_playbackButton) {
        return;
    }
    // The button needs a finished class that is not an experience lesson and at least two lines to
    // choose from. "a;b" gives two lines and shows it; "a;" gives one, because the empty part is
    // dropped, and hides it. A null entry hides it too.
    m_playbackButton->setVisible(entry && !isExperience(entry) && entry->status() == ClassEntry::StatusFinished &&
                                 playbackLines().size() >= 2);
}

void QyClassBoardActionFrame::classStatusUpdated(const ClassEntry *entry)
{
    ClassBoardActionFrame::classStatusUpdated(entry);
    if (!entry) {
        return;
    }
    if (m_networkButton) {
        const bool always = currentContextConfig("streamSessionEnabledAfterJoinClass") == QLatin1String("true");
        // With the configuration set to "true" the button stays up in every status; otherwise it
        // is there only while the class is ongoing.
        m_networkButton->setVisible(always || entry->status() == ClassEntry::StatusOngoing);
    }
    if (m_refreshButton) {
        m_refreshButton->setVisible(entry->isActive());
    }
    applyPlaybackRule(entry);
    // Must follow the visibility rule above, which may just have shown the button: for an
    // experience lesson this later hide has the last word.
    if (entry->isExperienceLesson() && m_networkButton) {
        m_networkButton->hide();
    }
    // Both rows lose their help button for a lite-weight class. enableHelp() may still enable the
    // active one, but it does not show it again.
    if (entry->isLiteWeightClassEntry()) {
        for (QToolButton *help : {m_helpButton.data(), m_helpButtonInactive.data()}) {
            if (help) {
                help->hide();
            }
        }
    }
}

void QyClassBoardActionFrame::classStarted(const ClassEntry *entry)
{
    ClassBoardActionFrame::classStarted(entry);
    // Shows the button whatever the configuration says, so a started class has it even when the
    // setting is not "true". A null entry also passes this test.
    if (m_networkButton && !isExperience(entry)) {
        m_networkButton->show();
    }
}

void QyClassBoardActionFrame::classEnd(const ClassEntry *entry)
{
    ClassBoardActionFrame::classEnd(entry);
    if (!m_playbackButton) {
        return;
    }
    if (isExperience(entry)) {
        m_playbackButton->hide();
    } else {
        // The rule still asks for StatusFinished, so the button appears here only if the entry
        // already carries that status when the end is announced.
        applyPlaybackRule(entry);
    }
}

// A ready replay is necessary but not sufficient: applyPlaybackRule() still checks the status and
// the number of lines. If the replay is not ready the button is hidden, even for a finished class
// with several lines.
void QyClassBoardActionFrame::updatePlaybackChannelButton(bool replayReady)
{
    if (!m_playbackButton) {
        return;
    }
    const ClassEntry *entry = currentContextClass();
    if (replayReady && entry && !isExperience(entry)) {
        applyPlaybackRule(entry);
    } else {
        m_playbackButton->hide();
    }
    update();
}

// Acts in mode 3 only; in other modes the button is left as it is.
void QyClassBoardActionFrame::hideNetworkStatus()
{
    if (currentContextClassMode(0) == 3 && m_networkButton) {
        m_networkButton->hide();
    }
}

void QyClassBoardActionFrame::showNetworkStatus()
{
    const ClassEntry *entry = currentContextClass();
    if (currentContextClassMode(0) == 3 && m_networkButton && entry && entry->status() == ClassEntry::StatusOngoing) {
        // Shown before the reset, since onStreamQualityChanged() ignores a hidden button. Quality
        // 0 then draws the unknown icon, so no reading from before the hiding remains on view.
        m_networkButton->show();
        onStreamQualityChanged(0);
    }
}

void QyClassBoardActionFrame::enableHelp()
{
    // Concerns the active row only, and does nothing while no class is set.
    if (m_helpButton && currentContextClass()) {
        m_helpButton->setEnabled(true);
    }
}

QWidget *QyClassBoardActionFrame::networkStatusWidget()
{
    return m_networkButton.data();
}

QToolButton *QyClassBoardActionFrame::networkButton() const
{
    return m_networkButton.data();
}

VolumePopupView *QyClassBoardActionFrame::createVolumePopupView()
{
    auto *popup = new QyVolumePopupView(this);
    // The constructor builds no widgets, so setup() must run before the pop-up is used. It also
    // sets the pop-up to be deleted on close, so a plain pointer to it must not be used after
    // that.
    popup->setup();
    return popup;
}

void QyClassBoardActionFrame::setVolumButtonState(bool highlight)
{
    auto *button = findChild<QToolButton *>(QStringLiteral("volumeButton"));
    if (!button) {
        return;
    }
    // A volume of zero and a muted speaker look the same. The highlight flag puts the hover
    // picture into the normal state, so the button looks hovered without the mouse being over it.
    const bool silent = m_volumeSilent || m_speakerMuted;
    const QString normal =
        silent ? (highlight ? QStringLiteral("icon_qy_volume_slience_hover") : QStringLiteral("icon_qy_volume_slience"))
               : (highlight ? QStringLiteral("icon_qy_volume_hover") : QStringLiteral("icon_qy_volume"));
    const QString hover =
        silent ? QStringLiteral("icon_qy_volume_slience_hover") : QStringLiteral("icon_qy_volume_hover");
    button->setStyleSheet(QStringLiteral("QToolButton {image: url(':/icon/images/%1');} QToolButton:hover { image: "
                                         "url(':/icon/images/%2');}")
                              .arg(normal, hover));
}

void QyClassBoardActionFrame::onStreamQualityChanged(StreamQuality quality)
{
    // Readings that arrive while the button is hidden are dropped, not kept for later. isHidden()
    // concerns the button's own state, so a button that is merely inside a parent not yet shown is
    // still updated.
    if (!m_networkButton || m_networkButton->isHidden()) {
        return;
    }
    QString image;
    switch (quality) {
    case 1:
        image = QStringLiteral("icon_network_excellent");
        break;
    case 2:
        image = QStringLiteral("icon_network_good");
        break;
    case 3:
        image = QStringLiteral("icon_network_poor");
        break;
    case 4:
        image = QStringLiteral("icon_network_bad");
        break;
    default:
        image = QStringLiteral("icon_network_unknown");
        break;
    }
    const User *user = currentContextUser();
    // A student's icon does not react to the mouse: for quality 3 both pictures are
    // icon_network_poor, while other users get icon_network_poor_hover on hovering.
    const QString hover = (user && user->isStudent()) ? image : image + QStringLiteral("_hover");
    setIconButtonStyle(m_networkButton, image, hover);
}

void QyClassBoardActionFrame::onStreamQosChanged(const QString &streamUrl, const QString &qosJson)
{
    ClassController *controller = currentContextController();
    const QString played = controller ? controller->largeClassPrimaryStreamId() : QString();
    // Reports about other streams must not change the icon. The empty id is tested first because
    // contains() is true for an empty string and would let every stream through.
    if (played.isEmpty() || !streamUrl.contains(played)) {
        return;
    }
    JsonReader reader(qosJson);
    const QString down = reader.getString(QStringLiteral("downQuality"));
    // A report without a down quality keeps the present icon. Text that is not a number converts
    // to 0 and draws the unknown icon, while "3" draws the poor one.
    if (!down.isEmpty()) {
        onStreamQualityChanged(down.toInt());
    }
}

void QyClassBoardActionFrame::onLargeClassPlayStatus(int status, int lineIndex)
{
    // Moves the mark in the network pop-up to the line in the report; other status values, or a
    // pop-up that does not exist, leave nothing to do.
    if ((status == 1 || status == 4 || status == 8) && m_networkPopView) {
        m_networkPopView->setCheckedChannel(lineIndex);
    }
}

void QyClassBoardActionFrame::refreshClassroom()
{
    qInfo() << "QyClassBoardActionFrame::refreshClassroom";
    // exec() below runs its own event loop, in which the bar, the class or the dialog can be
    // deleted. Guarded pointers taken beforehand turn null in that case, so each can be tested
    // afterwards without touching freed memory.
    const QPointer<QyClassBoardActionFrame> self(this);
    const QPointer<ClassEntry> entry(currentContextClass());
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, true);
    dialog->setText(uiString(QStringLiteral("refreshClassroomPrompt")));
    dialog->exec();
    // The dialog is created with the bar as its parent and can vanish together with it, which
    // counts as not confirmed.
    const bool ok = dialog && dialog->isOkClicked();
    if (dialog) {
        dialog->deleteLater();
    }
    // The prompt's own event loop may outlive the bar or its class.
    if (!self) {
        qInfo() << "QyClassBoardActionFrame::refreshClassroom: bar gone during the prompt";
        return;
    }
    // The answer was given for the class that was current when the prompt opened. If that one is
    // gone, has been replaced, or there was none, the refresh is dropped even after a click on OK.
    if (!entry || entry.data() != currentContextClass()) {
        qInfo() << "QyClassBoardActionFrame::refreshClassroom: class changed during the prompt";
        return;
    }
    if (!ok) {
        return;
    }
    // The mask goes up before the signal, so that directly connected receivers already work behind
    // it. Without a main window the refresh goes ahead unmasked.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->maskScreen(true, uiString(QStringLiteral("refreshingClassroomHint")));
    }
    emit NotificationCenter::instance()->signal_refreshClassroom();
    reportKeyTip(QStringLiteral("common"), QStringLiteral("12"), QStringLiteral("refreshroom"));
}

void QyClassBoardActionFrame::toggleVoiceWatchStatus()
{
    m_voiceWatchEnabled = !m_voiceWatchEnabled;
    qInfo() << "QyClassBoardActionFrame::toggleVoiceWatchStatus,bVoiceWatchEnabled:" << m_voiceWatchEnabled;
    if (m_voiceWatchButton) {
        // The label names what the next click will do, not the present state: once watching is on,
        // the button offers to close it.
        m_voiceWatchButton->setText(
            uiString(m_voiceWatchEnabled ? QStringLiteral("voiceWatchClose") : QStringLiteral("voiceWatchOpen")));
    }
    emit signal_voiceWatchStatus(m_voiceWatchEnabled);
}

void QyClassBoardActionFrame::playbackChangeChannel()
{
    // The pop-up marks the first line whose url occurs in the recorded one, and the first line of
    // all if nothing matches.
    const QString last = currentContextLocalData(QStringLiteral("lastPlaybackChannelUrl"));
    auto *popup = new playbackChangeChannelPopupView(this, playbackLines().size(),
                                                     playbackChangeChannelPopupView::indexOfChannelUrl(last));
    // Must precede showBelow(), which centres the pop-up by the width that setupUi() fixes. No
    // pointer is kept, as the pop-up deletes itself on closing.
    popup->setupUi();
    popup->showBelow(m_playbackButton);
}
