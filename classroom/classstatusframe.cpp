#include "classroom/classstatusframe.h"

#include "app/classentry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimerEvent>

namespace {
const QString kZero = QStringLiteral("00 : 00 : 00");
}

ClassStatusFrame::ClassStatusFrame(QWidget *parent)
    : QFrame(parent)
{
}

void ClassStatusFrame::setup()
{
    if (m_label) {
        return;
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(kZero, this);
    m_label->setObjectName(QStringLiteral("classClockLabel"));
    layout->addWidget(m_label);
}

void ClassStatusFrame::reset()
{
    m_timer.stop();
    m_seconds = 0;
    showSeconds();
}

void ClassStatusFrame::setClassEntry(const ClassEntry *entry)
{
    if (!entry) {
        m_timer.stop();
        return;
    }
    m_seconds = qMax(0, entry->elapsedSeconds());
    showSeconds();
    m_timer.start(1000, this);
}

void ClassStatusFrame::stopClock()
{
    m_timer.stop();
}

void ClassStatusFrame::updateVisibility(const ClassEntry *entry)
{
    const bool active = entry && entry->isActive();
    setVisible(active && text() != kZero);
}

QString ClassStatusFrame::text() const
{
    return m_label ? m_label->text() : kZero;
}

void ClassStatusFrame::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId()) {
        ++m_seconds;
        showSeconds();
        return;
    }
    QFrame::timerEvent(event);
}

void ClassStatusFrame::showSeconds()
{
    if (!m_label) {
        return;
    }
    const qint64 hours = m_seconds / 3600;
    const qint64 minutes = (m_seconds / 60) % 60;
    const qint64 seconds = m_seconds % 60;
    m_label->setText(QStringLiteral("%1 : %2 : %3")
                         .arg(hours, 2, 10, QLatin1Char('0'))
                         .arg(minutes, 2, 10, QLatin1Char('0'))
                         .arg(seconds, 2, 10, QLatin1Char('0')));
}
