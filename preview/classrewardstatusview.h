#pragma once

#include <QWidget>

#include <memory>

class NinePatch;
class QImage;

// The reward badge of a preview's status bar: the class-wide reward count in
// white 12 px text on the stretchable reward icon. Shows 0 until a count is
// set. GUI thread only.
class ClassRewardStatusView : public QWidget
{
    Q_OBJECT

public:
    explicit ClassRewardStatusView(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ClassRewardStatusView() override;

    // Repaints only when the count changed.
    void setRewardCount(int count);
    int rewardCount() const { return m_rewardCount; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<QImage> m_icon;
    std::unique_ptr<NinePatch> m_ninePatch;
    int m_rewardCount = 0;
};
