#pragma once

#include <QWidget>

// The reward-count badge: the reward icon with the count in white 12 px
// text.
class ClassRewardStatusView : public QWidget
{
    Q_OBJECT

public:
    explicit ClassRewardStatusView(QWidget *parent = nullptr);

    // Repaints only when the count changed.
    void setRewardCount(int count);
    int rewardCount() const { return m_count; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};
