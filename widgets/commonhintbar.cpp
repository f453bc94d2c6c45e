/*
 * Shows a text with a close button and hides itself after a fixed time. Showing the bar starts a
 * timer unless one runs, and both the button and the timer end in closeWidget, which hides the bar
 * and resets the timer id. That id is the only state: 0 means no timer is running.
 */
#include "commonhintbar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimerEvent>
#include <QToolButton>

namespace {

constexpr int HideAfterMs = 2000;
constexpr int BarHeight = 28;

} // namespace

CommonHintBar::CommonHintBar(QWidget *parent)
    : QWidget(parent)
{
    // The (empty) form.
    setObjectName(QStringLiteral("CommonHintBar"));
    resize(401, 157);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWindowTitle(QCoreApplication::translate("CommonHintBar", "Form"));

    // Replaces the form size set above. The width is read from the parent once, here, and is 0
    // without a parent.
    resize(parent ? parent->width() : 0, BarHeight);
    // Adds to the existing flags, so a bar with a parent stays a child widget and does not become
    // a window.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("border:none;background-color: rgba(95,152,238, 153); color:black;"));
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(QColor(95, 152, 238)));
    setPalette(palette);
    setAutoFillBackground(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("asklabel"));
    m_textLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_textLabel);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("TIPCLOSE"));
    m_closeButton->setFixedWidth(BarHeight);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_closeButton);
    connect(m_closeButton, &QToolButton::clicked, this, &CommonHintBar::closeWidget);
}

void CommonHintBar::setText(const QString &text)
{
    m_textLabel->setText(text);
}

void CommonHintBar::closeWidget()
{
    hide();
    // The Qt timer would repeat if it were not killed, and without the reset to 0 the next show
    // would start none and the bar would stay up.
    if (m_hideTimerId != 0) {
        killTimer(m_hideTimerId);
        m_hideTimerId = 0;
    }
}

void CommonHintBar::showEvent(QShowEvent *event)
{
    // Shown at 0 s and again at 1.5 s, the bar still goes at about 2 s.
    if (m_hideTimerId == 0) {
        m_hideTimerId = startTimer(HideAfterMs);
    }
    QWidget::showEvent(event);
}

void CommonHintBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_hideTimerId) {
        closeWidget();
        return;
    }
    QWidget::timerEvent(event);
}
