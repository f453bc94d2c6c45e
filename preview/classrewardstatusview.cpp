/*
 * Paints a number over a nine-patch icon stretched to the widget's size. The patch is prepared
 * once in the constructor; if that fails the badge still works and shows the bare number.
 */
#include "preview/classrewardstatusview.h"

#include "widgets/ninepatch.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QStyleOption>

ClassRewardStatusView::ClassRewardStatusView(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_icon(std::make_shared<QImage>(QStringLiteral(":/icon/images/icon_reward_count.png")))
{
    // NinePatch throws its exceptions as pointers, so each handler has to delete what it caught.
    // After a failure here m_ninePatch stays null and paintEvent skips the icon.
    try {
        m_ninePatch = std::make_unique<NinePatch>(m_icon.get());
    } catch (NinePatchException *error) {
        qDebug() << "ClassRewardStatusView::ClassRewardStatusView:" << error->what();
        delete error;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(24, 15);
    setStyleSheet(QStringLiteral("ClassRewardStatusView { color: white; font-size:12px; }"));
}

// Defaulted here rather than in the header, where NinePatch is only declared and unique_ptr could
// not delete it.
ClassRewardStatusView::~ClassRewardStatusView() = default;

void ClassRewardStatusView::setRewardCount(int count)
{
    if (count == m_rewardCount) {
        return;
    }
    m_rewardCount = count;
    update();
}

void ClassRewardStatusView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_ninePatch) {
        try {
            m_ninePatch->setImageSize(width(), height());
            m_ninePatch->draw(painter, 0, 0);
        } catch (NinePatchException *error) {
            qDebug() << "ClassRewardStatusView::paintEvent:" << error->what();
            delete error;
        }
    }
    // The style sheet's colour and size reach the text through the style.
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(option.palette.color(QPalette::WindowText));
    painter.setFont(font());
    // A margin of 5 px on both sides leaves 14 of the 24 px for the digits.
    painter.drawText(QRect(5, 0, width() - 10, height()), Qt::AlignCenter, QStringLiteral("%1").arg(m_rewardCount));
}
