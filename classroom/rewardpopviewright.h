#pragma once

#include <QFrame>

// The pop-up with which the teacher rewards every online student at once: a
// frameless top-level window with the amounts 1 to 5. It closes itself 300 ms
// after it loses the focus or an amount is picked, and reports the close with
// signal_closed(). The control bar makes it once and shows it again and again.
// GUI thread only.
class RewardPopViewRight : public QFrame
{
    Q_OBJECT

public:
    explicit RewardPopViewRight(QWidget *parent = nullptr);

    // Builds the tip and the five amount buttons; called once after construction.
    void setup();
    bool isPopupShown() const { return m_popupShown; }
    // Schedules one close 300 ms later; nothing when one is already scheduled.
    void hidePopup();

signals:
    void signal_closed();

public slots:
    // Runs for the clicked amount button (the sender): hands the reward of its
    // amount for every online student but the teacher to the teacher board.
    void rewardAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int m_popupWidth = 208;
    int m_popupHeight = 170;
    bool m_popupShown = false;
};
