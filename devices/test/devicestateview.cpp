/*
 * Draws a device tab from a style-sheet icon, a name, an underline and a state mark. setSelected
 * and setShowResult switch the look and cancel each other, while setState changes the mark alone.
 * The picture of the mark depends on both, so these setters end in updateStateMark when a mark may
 * need redrawing. Hovering borrows the highlighted icon for a tab that is enabled and not
 * selected.
 */
#include "devices/test/devicestateview.h"

#include "devices/test/uitext.h"

#include <QLabel>
#include <QVBoxLayout>

using devicetest::uiText;

DeviceStateView::DeviceStateView(int deviceType, QWidget *parent)
    : QPushButton(parent)
    , m_deviceType(deviceType)
{
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedWidth(90);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("deviceIconLabel"));
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconLabel->setFixedSize(54, 54);
    setIcon(iconName());
    layout->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(5);

    m_nameLabel = new QLabel(uiText(deviceNameKey()), this);
    m_nameLabel->setObjectName(QStringLiteral("deviceNameLabel"));
    m_nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_nameLabel->setFixedHeight(12);
    layout->addWidget(m_nameLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    m_lineLabel = new QLabel(this);
    m_lineLabel->setObjectName(QStringLiteral("deviceTabLineLabel"));
    m_lineLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_lineLabel->setFixedSize(90, 3);
    m_lineLabel->setStyleSheet(QStringLiteral("background:#5fa2ee;"));
    m_lineLabel->hide();
    layout->addWidget(m_lineLabel, 0, Qt::AlignHCenter);

    // The sum of the layout's parts: icon 54, gap 5, name 12, gap 12 and underline 3 make 86.
    // Change a part above and this has to follow.
    setFixedHeight(54 + 5 + 12 + 12 + 3);

    // Outside the layout, over the icon's lower right.
    m_markLabel = new QLabel(this);
    m_markLabel->setObjectName(QStringLiteral("deviceStateMarkLabel"));
    // The 54 wide icon is centred in 90, so it spans 18 to 72 across; the mark spans 49 to 85
    // across and 21 to 57 down, covering the icon's lower right corner.
    m_markLabel->setGeometry(49, 21, 36, 36);
    m_markLabel->hide();
}

QString DeviceStateView::deviceNameKey() const
{
    switch (m_deviceType) {
    case 1:
        return QStringLiteral("camera");
    case 2:
        return QStringLiteral("microphone");
    case 3:
        return QStringLiteral("speaker");
    default:
        return QString();
    }
}

QString DeviceStateView::iconName() const
{
    switch (m_deviceType) {
    case 1:
        return QStringLiteral("icon_camera");
    case 2:
        return QStringLiteral("icon_microphone");
    case 3:
        return QStringLiteral("icon_speaker");
    default:
        return QString();
    }
}

QString DeviceStateView::hoverIconName() const
{
    const QString normal = iconName();
    // An unknown type has no icon word, so the suffix is left off to keep the result empty as
    // well.
    return normal.isEmpty() ? normal : normal + QStringLiteral("_hover");
}

void DeviceStateView::setIcon(const QString &iconWord)
{
    m_iconLabel->setStyleSheet(QStringLiteral("image: url(':/icon/images/%1'); ").arg(iconWord));
}

void DeviceStateView::setSelected(bool selected)
{
    // A tab in the result look already has m_selected false, so setSelected(false) leaves that
    // look alone; setShowResult(false) is what ends it.
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    m_showResult = false;
    setIcon(selected ? hoverIconName() : iconName());
    m_lineLabel->setVisible(selected);
    if (m_state != 0) {
        updateStateMark();
    }
}

void DeviceStateView::setShowResult(bool showResult)
{
    if (showResult == m_showResult) {
        return;
    }
    m_showResult = showResult;
    // The result look replaces the selection, so the underline goes too, even if this tab was the
    // one under test.
    m_selected = false;
    setIcon(showResult ? hoverIconName() : iconName());
    m_lineLabel->hide();
    updateStateMark();
}

void DeviceStateView::setState(int state)
{
    if (state == m_state) {
        return;
    }
    m_state = state;
    updateStateMark();
}

void DeviceStateView::updateStateMark()
{
    if (m_state == 0) {
        m_markLabel->hide();
        return;
    }
    // Both highlighted looks use the hover icon, and the mark takes its matching variant. Plain
    // hovering does not count here.
    const bool strong = m_selected || m_showResult;
    if (m_state == 1) {
        m_markLabel->setStyleSheet(strong ? QStringLiteral("image:url(':/icon/images/icon_device_ok_hover.png')")
                                          : QStringLiteral("image:url(':/icon/images/icon_device_ok.png')"));
    } else if (m_state == 2) {
        m_markLabel->setStyleSheet(strong ? QStringLiteral("image:url(':/icon/images/icon_device_exception_hover.png')")
                                          : QStringLiteral("image:url(':/icon/images/icon_device_exception.png')"));
    }
    m_markLabel->show();
}

void DeviceStateView::enterEvent(QEvent *event)
{
    QPushButton::enterEvent(event);
    // The selected tab already shows the hover icon and must keep it, and a disabled tab does not
    // react to the mouse. leaveEvent has the same test, or it would take the icon away from the
    // selected tab.
    if (m_selected || !isEnabled()) {
        return;
    }
    setIcon(hoverIconName());
    m_nameLabel->setStyleSheet(QStringLiteral("color: #5fa2ee;"));
    if (m_state != 0) {
        updateStateMark();
    }
}

void DeviceStateView::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    if (m_selected || !isEnabled()) {
        return;
    }
    setIcon(iconName());
    m_nameLabel->setStyleSheet(QStringLiteral("color: #8e9caa;"));
    if (m_state != 0) {
        updateStateMark();
    }
}
