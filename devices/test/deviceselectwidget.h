#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;

// One device row of the full device test: the device kind's title, a hint
// icon with a hint text, and a chooser of the devices of that kind. While
// the device is disabled or muted the chooser is locked and its hint says
// why; other hints wait until the device is usable again.
class DeviceSelectWidget : public QWidget
{
    Q_OBJECT

public:
    // titleKey is the UI key of the kind ("camera", "microphone", "speaker").
    DeviceSelectWidget(QWidget *parent, const QString &titleKey);

    // Entries with the name at the same position as text and the id as data.
    void setDeviceList(const QStringList &ids, const QStringList &names);
    // The id of the current entry; empty without entries.
    QString currentDeviceId() const;
    // The first entry with that id becomes current; no change when none has it.
    void selectDevice(const QString &id);
    void setDeviceState(bool muted, bool enabled);
    // Ignored while the device is disabled or muted; empty hides the hint.
    void setHint(const QString &text);

    QString hintText() const;
    bool isHintShown() const;
    QComboBox *comboBox() const { return m_comboBox; }

signals:
    // The id of the entry the user picked.
    void signal_optionChanged(const QString &id);

public slots:
    void onOptionChanged(int index);

private:
    QComboBox *m_comboBox = nullptr;
    QLabel *m_hintIcon = nullptr;
    QLabel *m_hintText = nullptr;
    QLabel *m_title = nullptr;
    bool m_usable = true;
};
