/*
 * Holds what the test pages share, the device list page and the exception page. The list page
 * keeps each device's id as item data beside its visible name; refill rebuilds that list silently,
 * and followDeviceEvent compares the choice before and after a reload to decide whether to restart
 * the test and announce a new device. The exception page shows the problem and a list of solutions
 * read from a text file, and when no device was found it waits for one and reports it to the host.
 * setupUi has to run before the methods that fill either page.
 */
#include "devices/test/deviceteststateview.h"

#include "model/clientcontext.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/test/devicechangepopupview.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/test/uitext.h"
#include "foundation/fileutils.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using devicetest::uiText;

// The page starts without a parent, so it belongs to its creator until a container adopts it. The
// host may be null; the pages check it before use.
DeviceTestStateView::DeviceTestStateView(StepDeviceTestDialog *host)
    : QFrame(nullptr)
    , m_host(host)
{}

// Lets several closing paths ask for a stop while stopTest runs a single time.
void DeviceTestStateView::stopTestOnce()
{
    if (m_testStopped) {
        return;
    }
    // Set before stopTest, so a nested call arriving from inside it returns at once.
    m_testStopped = true;
    stopTest();
}

DeviceController *DeviceTestStateView::devices() const
{
    return m_host ? m_host->deviceController() : nullptr;
}

// True only while a remote check session exists and has an assistant controller.
bool DeviceTestStateView::isControlledByAssistant()
{
    RemoteDeviceCheckSession *session = RemoteDeviceCheckSession::instance();
    return session && session->assistantController();
}

// ---- the normal page ----

DeviceTestNormalStateView::DeviceTestNormalStateView(StepDeviceTestDialog *host)
    : DeviceTestStateView(host)
{}

// The layout ends with a gap and no stretch, so widgets appended to m_mainLayout afterwards follow
// directly below the chooser.
void DeviceTestNormalStateView::setupUi()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(60, 30, 60, 30);
    m_mainLayout->setSpacing(0);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("deviceTitleLabel"));
    m_titleLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_mainLayout->addWidget(m_titleLabel);
    m_mainLayout->addSpacing(25);
    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("deviceComboBox"));
    m_comboBox->setFocusPolicy(Qt::NoFocus);
    m_comboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_comboBox->setFixedHeight(40);
    m_comboBox->setStyleSheet(QStringLiteral("background:white;"));
    m_comboBox->setMaxVisibleItems(5);
    // An explicit QListView lets style sheet rules for list items take effect, which the combo
    // box's default popup can ignore.
    m_comboBox->setView(new QListView(m_comboBox));
    m_mainLayout->addWidget(m_comboBox);
    m_mainLayout->addSpacing(40);
}

void DeviceTestNormalStateView::disableSelection()
{
    if (m_comboBox) {
        m_comboBox->setEnabled(false);
    }
}

// Gives one chance per page to suggest another device. The first call uses it up whatever it
// returns: with one entry it answers false, and a second device arriving later does not bring the
// offer back.
bool DeviceTestNormalStateView::offerOtherDevice()
{
    if (m_offered) {
        return false;
    }
    m_offered = true;
    return m_comboBox && m_comboBox->count() > 1;
}

// Replaces the entries, pairing ids and names by position. The loop stops at the shorter list, so
// three ids with two names give two entries. Qt selects the first entry added to the emptied box.
void DeviceTestNormalStateView::setDeviceList(const QStringList &ids, const QStringList &names)
{
    m_comboBox->clear();
    for (int i = 0; i < ids.size() && i < names.size(); ++i) {
        m_comboBox->addItem(names.at(i), ids.at(i));
    }
}

QString DeviceTestNormalStateView::currentDeviceId() const
{
    return m_comboBox ? m_comboBox->currentData(Qt::UserRole).toString() : QString();
}

// An unknown id leaves the selection as it is; after setDeviceList that means the first entry.
void DeviceTestNormalStateView::selectDevice(const QString &id)
{
    const int index = m_comboBox->findData(id, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0) {
        m_comboBox->setCurrentIndex(index);
    }
}

// The popup is a child of this page. The count passed on is that of the entries, so a lone
// placeholder counts as one.
void DeviceTestNormalStateView::showDeviceChangePopup(const QString &kind)
{
    auto *popup = new DeviceChangePopupView(this);
    popup->setup(kind, m_comboBox->count());
    popup->popupBelow(m_comboBox);
}

// Passes on the id, not the name. An index of -1 has no data and yields an empty id.
void DeviceTestNormalStateView::onOptionChanged(int index)
{
    emit signal_optionChanged(m_comboBox->itemData(index, Qt::UserRole).toString());
}

// Rebuilds the chooser without reporting it as a choice. The lists are taken by value because an
// empty one gets the placeholder entry added here.
void DeviceTestNormalStateView::refill(QStringList ids, QStringList names, const QString &currentId,
                                       const QString &placeholderId, const char *placeholderKey)
{
    // Clearing, adding and selecting each can change the current index. Left connected, the slot
    // would announce every such step as a new device. Disconnecting first also keeps repeated
    // refills from stacking up connections.
    disconnect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &DeviceTestNormalStateView::onOptionChanged);
    if (ids.isEmpty()) {
        ids << placeholderId;
        names << uiText(placeholderKey);
    }
    setDeviceList(ids, names);
    selectDevice(currentId);
    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceTestNormalStateView::onOptionChanged);
}

bool DeviceTestNormalStateView::isRemotePage() const
{
    return m_host && m_host->isRemoteTest();
}

// Keeps the page in step with plugging and unplugging. For example, if the selected device "a"
// vanishes and the reload selects "b", the test restarts on "b" and "b" is announced; if "a" is
// still selected, nothing further happens.
void DeviceTestNormalStateView::followDeviceEvent(int pageType, int deviceType, int state, const QString &placeholderId)
{
    // Events of another device type are ignored, except a reload of all lists, which arrives with
    // type 0 and concerns every page.
    if (deviceType != pageType && !(deviceType == 0 && state == StreamDeviceWorkingStates::ListsReloaded)) {
        return;
    }
    // Must be read before reloadDevices, which may replace the entries and so lose the previous
    // choice.
    const QString old = currentDeviceId();
    if (state == StreamDeviceWorkingStates::Working || state == StreamDeviceWorkingStates::Closed ||
        state == StreamDeviceWorkingStates::ListsReloaded) {
        reloadDevices();
    }
    QString chosen = currentDeviceId();
    if (chosen == old) {
        return;
    }
    // The placeholder is no real device, so listeners and the test get an empty id instead.
    if (chosen == placeholderId) {
        chosen.clear();
    }
    // In a remote test the devices belong to the other side, so the new choice is announced but no
    // test restarts here.
    if (!isRemotePage()) {
        restartTest(chosen);
    }
    emit signal_optionChanged(chosen);
}

// ---- the exception page ----

DeviceTestExceptionStateView::DeviceTestExceptionStateView(StepDeviceTestDialog *host)
    : DeviceTestStateView(host)
{}

// The icon sits at the left, with effect text, solution list and help row stacked in a column
// beside it. Icon, effect text and list stay empty until setupDevicePage.
void DeviceTestExceptionStateView::setupUi()
{
    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->setContentsMargins(60, 30, 60, 30);
    m_mainLayout->setSpacing(0);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("deviceExceptionIconLabel"));
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconLabel->setFixedSize(80, 80);
    m_mainLayout->addWidget(m_iconLabel, 0, Qt::AlignTop | Qt::AlignLeft);
    m_mainLayout->addSpacing(20);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_negativeEffectLabel = new QLabel(this);
    m_negativeEffectLabel->setObjectName(QStringLiteral("deviceNegativeEffectLabel"));
    m_negativeEffectLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_negativeEffectLabel->setFixedHeight(20);
    column->addWidget(m_negativeEffectLabel);
    column->addSpacing(12);
    auto *solutionsTitle = new QLabel(uiText("solutionListTitle"), this);
    solutionsTitle->setObjectName(QStringLiteral("solutionListTitleLabel"));
    solutionsTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    solutionsTitle->setFixedHeight(16);
    column->addWidget(solutionsTitle);
    column->addSpacing(12);
    m_solutionList = new QListWidget(this);
    m_solutionList->setObjectName(QStringLiteral("deviceExceptionSolutionList"));
    m_solutionList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_solutionList->setFixedHeight(150);
    m_solutionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_solutionList->setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/widgetlist_vscrollbar.qss")));
    column->addWidget(m_solutionList);
    column->addSpacing(12);

    auto *helpRow = new QHBoxLayout;
    helpRow->setContentsMargins(0, 0, 0, 0);
    helpRow->setSpacing(0);
    auto *hint = new QLabel(uiText("deviceHelpHint"), this);
    hint->setObjectName(QStringLiteral("deviceHelpHintLabel"));
    hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hint->setFixedHeight(16);
    helpRow->addWidget(hint, 0, Qt::AlignVCenter);
    helpRow->addSpacing(5);
    auto *help = new QPushButton(this);
    help->setObjectName(QStringLiteral("deviceHelpButton"));
    help->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    help->setFixedSize(16, 16);
    connect(help, &QPushButton::clicked, this, &DeviceTestExceptionStateView::onHelp);
    helpRow->addWidget(help, 0, Qt::AlignVCenter);
    helpRow->addSpacing(5);
    auto *hint2 = new QLabel(uiText("deviceHelpHint2"), this);
    hint2->setObjectName(QStringLiteral("deviceHelpHintLabel"));
    hint2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hint2->setFixedHeight(16);
    helpRow->addWidget(hint2, 0, Qt::AlignVCenter);
    helpRow->addStretch(1);
    column->addLayout(helpRow);
    column->addStretch(1);
    m_mainLayout->addLayout(column);
}

void DeviceTestExceptionStateView::onHelp() {}

// An asterisk at a line's end closes a solution, so one solution may span several lines:
// "a*\nb\nc*\n" gives "a" and "b\nc". A missing or unreadable file gives an empty list.
QStringList DeviceTestExceptionStateView::readSolutions(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QStringList();
    }
    // Text mode drops the CR of every CR LF, so a file written on Windows
    // splits like one written here.
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("*\n"), Qt::SkipEmptyParts);
}

// Call once, after setupUi: the labels must exist, and a second call would append the solutions
// again. The pattern follows the application directory directly, so it needs a leading slash and a
// %1 for the language.
void DeviceTestExceptionStateView::setupDevicePage(int deviceType, const QString &iconStyle, const char *notFoundKey,
                                                   const char *exceptionKey, const QString &filePattern)
{
    // Has to come first, since deviceCount chooses its counter by this type.
    m_deviceType = deviceType;
    m_iconLabel->setStyleSheet(iconStyle);
    // Only the not-found page listens for device changes, as it can be resolved by plugging one
    // in. A missing controller also counts as no device, with nothing to connect to.
    if (deviceCount() == 0) {
        m_negativeEffectLabel->setText(uiText(notFoundKey));
        if (DeviceController *controller = devices()) {
            connect(controller, &DeviceController::signal_deviceStateChanged, this,
                    &DeviceTestExceptionStateView::onDeviceStateChanged);
        }
    } else {
        m_negativeEffectLabel->setText(uiText(exceptionKey));
    }
    const QString language = ClientContext::instance() ? ClientContext::instance()->language() : QStringLiteral("ch");
    const QString path = QCoreApplication::applicationDirPath() + filePattern.arg(language);
    m_solutionList->addItems(readSolutions(path));
}

int DeviceTestExceptionStateView::deviceCount() const
{
    DeviceController *controller = devices();
    if (!controller) {
        return 0;
    }
    switch (m_deviceType) {
    case 1:
        return controller->cameraCount();
    case 2:
        return controller->microphoneCount();
    case 3:
        return controller->speakerCount();
    default:
        return 0;
    }
}

// The same type mapping as deviceCount; an unknown type or a missing controller gives an empty id.
QString DeviceTestExceptionStateView::currentDeviceId() const
{
    DeviceController *controller = devices();
    if (!controller) {
        return QString();
    }
    switch (m_deviceType) {
    case 1:
        return controller->currentCameraId();
    case 2:
        return controller->currentMicrophoneId();
    case 3:
        return controller->currentSpeakerId();
    default:
        return QString();
    }
}

// Any state of the page's own type, or a reload of all lists, prompts a fresh count; the state
// itself does not say whether a device is now there.
void DeviceTestExceptionStateView::onDeviceStateChanged(int deviceType, const QString &deviceId, int state)
{
    Q_UNUSED(deviceId)
    if (deviceType != m_deviceType && !(deviceType == 0 && state == StreamDeviceWorkingStates::ListsReloaded)) {
        return;
    }
    // The host is given the controller's current device, which need not be the one named in the
    // event.
    if (deviceCount() > 0 && m_host) {
        m_host->onDeviceAdded(m_deviceType, currentDeviceId());
    }
}
