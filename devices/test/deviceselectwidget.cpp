/*
 * Builds one titled chooser row and reports a change of entry as a device id. Each entry carries
 * its id as item data, so lookups and the outgoing signal work by id while the user sees names.
 * The disabled or muted state locks the chooser and owns the hint; setHint gets through just while
 * the row is usable.
 */
#include "devices/test/deviceselectwidget.h"

#include "devices/test/uitext.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

using devicetest::uiText;

DeviceSelectWidget::DeviceSelectWidget(QWidget *parent, const QString &titleKey)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    m_title = new QLabel(uiText(titleKey), this);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_title->setFixedHeight(13);
    header->addWidget(m_title);
    header->addSpacing(4);
    m_hintIcon = new QLabel(this);
    m_hintIcon->setObjectName(QStringLiteral("deviceHintIcon"));
    m_hintIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_hintIcon->setFixedSize(13, 13);
    m_hintIcon->hide();
    header->addWidget(m_hintIcon);
    header->addSpacing(2);
    m_hintText = new QLabel(this);
    m_hintText->setObjectName(QStringLiteral("deviceHintLabel"));
    m_hintText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hintText->setFixedHeight(13);
    header->addWidget(m_hintText);
    layout->addLayout(header);
    layout->addSpacing(8);

    m_comboBox = new QComboBox(this);
    m_comboBox->setFocusPolicy(Qt::NoFocus);
    m_comboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_comboBox->setFixedHeight(38);
    // A QListView so that the style sheet's item rules apply.
    m_comboBox->setView(new QListView(m_comboBox));
    layout->addWidget(m_comboBox);

    // This fires for changes made by code as well as by the user, so a caller that refills the
    // list has to disconnect from signal_optionChanged first.
    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceSelectWidget::onOptionChanged);
}

void DeviceSelectWidget::setDeviceList(const QStringList &ids, const QStringList &names)
{
    // Clearing a filled chooser emits an empty id, and the first entry added then becomes current
    // and emits its own. Ids and names pair up by position to the shorter list: three ids with two
    // names give two entries.
    m_comboBox->clear();
    for (int i = 0; i < ids.size() && i < names.size(); ++i) {
        m_comboBox->addItem(names.at(i), ids.at(i));
    }
}

QString DeviceSelectWidget::currentDeviceId() const
{
    return m_comboBox->currentData(Qt::UserRole).toString();
}

void DeviceSelectWidget::selectDevice(const QString &id)
{
    const int index = m_comboBox->findData(id, Qt::UserRole, Qt::MatchExactly);
    if (index >= 0) {
        m_comboBox->setCurrentIndex(index);
    }
}

void DeviceSelectWidget::setDeviceState(bool muted, bool enabled)
{
    // Stored before the hint changes, because setHint reads it to decide whether a caller's text
    // may replace the reason for the lock.
    m_usable = enabled && !muted;
    m_comboBox->setEnabled(m_usable);
    if (!enabled) {
        // The row's own title names the device in the text.
        m_hintText->setText(uiText("deviceDisabled").arg(m_title->text()));
        m_hintIcon->show();
    } else if (muted) {
        m_hintText->setText(uiText("deviceMuted"));
        m_hintIcon->show();
    } else {
        m_hintText->clear();
        m_hintIcon->hide();
    }
}

void DeviceSelectWidget::setHint(const QString &text)
{
    // The text is dropped, not stored, so a caller has to set it again once the device is usable.
    if (!m_usable) {
        return;
    }
    m_hintText->setText(text);
    m_hintIcon->setVisible(!text.isEmpty());
}

QString DeviceSelectWidget::hintText() const
{
    return m_hintText->text();
}

bool DeviceSelectWidget::isHintShown() const
{
    // Uses isHidden because isVisible would also be false while the window itself is not yet
    // shown.
    return !m_hintIcon->isHidden();
}

void DeviceSelectWidget::onOptionChanged(int index)
{
    emit signal_optionChanged(m_comboBox->itemData(index, Qt::UserRole).toString());
}
