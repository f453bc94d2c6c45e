#pragma once

#include <QPushButton>

class QLabel;

// One device tab in the step device test's header: a flat button with the
// device's icon and name, an underline for the device under test and an ok
// or exception mark. The look is one of selected (device under test),
// show result (the summary) or plain; the mark follows the state.
class DeviceStateView : public QPushButton
{
    Q_OBJECT

public:
    // deviceType 1 camera, 2 microphone, 3 speaker; any other gives a tab
    // without icon and name.
    explicit DeviceStateView(int deviceType, QWidget *parent = nullptr);

    int deviceType() const { return m_deviceType; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setShowResult(bool showResult);
    bool isShowResult() const { return m_showResult; }
    // 0 no mark, 1 ok, 2 exception.
    void setState(int state);
    int state() const { return m_state; }

    QString deviceNameKey() const;
    QString iconName() const;
    QString hoverIconName() const;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setIcon(const QString &iconWord);
    void updateStateMark();

    int m_deviceType = 0;
    bool m_selected = false;
    int m_state = 0;
    bool m_showResult = false;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_lineLabel = nullptr;
    QLabel *m_markLabel = nullptr;
};
