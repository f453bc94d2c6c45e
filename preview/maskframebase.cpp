#include "maskframebase.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

MaskFrameBase::MaskFrameBase(QWidget *parent)
    : QFrame(parent)
{
    setMouseTracking(true);
}

void MaskFrameBase::buildMaskFrames()
{
    if (m_sizeLabel) {
        return;
    }
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName(QStringLiteral("maskSizeLabel"));
    m_sizeLabel->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 160); color: white;"));
    m_sizeLabel->hide();
    m_buttonFrame = new QFrame(this);
    m_buttonFrame->setObjectName(QStringLiteral("maskButtonFrame"));
    auto *layout = new QHBoxLayout(m_buttonFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    initButtonFrame(m_buttonFrame);
    m_buttonFrame->adjustSize();
    m_buttonFrame->hide();
    hide();
}

void MaskFrameBase::initButtonFrame(QFrame *frame)
{
    Q_UNUSED(frame)
}

void MaskFrameBase::resetSelection()
{
    m_start = QPoint();
    m_end = QPoint();
    m_selecting = false;
    m_selected = false;
    if (m_sizeLabel) {
        m_sizeLabel->hide();
    }
    if (m_buttonFrame) {
        m_buttonFrame->hide();
    }
    hide();
}

void MaskFrameBase::startSelecting()
{
    show();
    raise();
    setCursor(Qt::CrossCursor);
    if (m_sizeLabel) {
        m_sizeLabel->move(mapFromGlobal(QCursor::pos()));
        updateSizeLabel();
        m_sizeLabel->show();
    }
}

void MaskFrameBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    m_start = event->pos();
    m_end = event->pos();
    m_selecting = true;
    m_selected = false;
    if (m_buttonFrame) {
        m_buttonFrame->hide();
    }
    updateSizeLabel();
    update();
}

void MaskFrameBase::mouseMoveEvent(QMouseEvent *event)
{
    if (m_selecting) {
        m_end = event->pos();
        update();
    }
    if (m_sizeLabel) {
        m_sizeLabel->move(event->pos() + QPoint(8, 8));
    }
    updateSizeLabel();
    QFrame::mouseMoveEvent(event);
}

void MaskFrameBase::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_selecting || event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    m_end = event->pos();
    m_selecting = false;
    m_selected = true;
    if (m_buttonFrame) {
        const QRect area = QRect(m_start, m_end).normalized();
        m_buttonFrame->adjustSize();
        m_buttonFrame->move(qMax(0, area.right() - m_buttonFrame->width()), area.bottom() + 4);
        m_buttonFrame->show();
        m_buttonFrame->raise();
    }
    update();
}

void MaskFrameBase::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    QRegion dimmed(rect());
    if (m_selecting || m_selected) {
        const QRect area = QRect(m_start, m_end).normalized();
        dimmed -= QRegion(area);
        painter.setPen(QPen(QColor(95, 162, 238), 1));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    painter.setClipRegion(dimmed);
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
}

void MaskFrameBase::updateSizeLabel()
{
    if (!m_sizeLabel) {
        return;
    }
    const QRect area = QRect(m_start, m_end).normalized();
    m_sizeLabel->setText(QStringLiteral("%1 x %2").arg(area.width()).arg(area.height()));
    m_sizeLabel->adjustSize();
}
