/*
 * Keeps a single digit whose value lives in the label's text: value() parses it, setValue() writes
 * it, and the arrow slots combine the two. initWidget() has to run first, since setValue() and the
 * colour and arrow setters do nothing without the child widgets.
 */
#include "tools/timer/timerspinbox.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const kDigitStyle = "QLabel{border-image:url(:/bkg/images/timer_background_2x.png);"
                                "font-family:FZLTZHJW--GB1-0;font-size:36px;color:%1;border:none;}";

QToolButton *makeArrow(QWidget *parent, Qt::ArrowType type)
{
    auto *arrow = new QToolButton(parent);
    arrow->setFixedSize(34, 12);
    arrow->setArrowType(type);
    // A click on an arrow does not take the keyboard focus from another widget.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setStyleSheet(
        QStringLiteral("QToolButton{background-color:transparent;color:rgb(111,171,240);align:center;}"));
    return arrow;
}

} // namespace

TimerSpinBox::TimerSpinBox(QWidget *parent)
    : QWidget(parent)
{}

void TimerSpinBox::initWidget()
{
    // The height is the sum of the column: 12 for the up arrow, 50 for the digit, 2 of spacing and
    // 12 for the down arrow.
    setFixedSize(34, 76);
    setStyleSheet(QStringLiteral("QWidget{background-color:transparent;border:none;}"));
    if (!m_label) {
        m_label = new QLabel(this);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setFixedSize(34, 50);
        m_label->setStyleSheet(QString::fromLatin1(kDigitStyle).arg(QLatin1String("#262626")));
        m_label->setText(QStringLiteral("0"));
    }
    if (!m_up) {
        m_up = makeArrow(this, Qt::UpArrow);
        m_up->setObjectName(QStringLiteral("timerUpArrow"));
        connect(m_up, &QToolButton::clicked, this, &TimerSpinBox::onUpButtonClicked);
    }
    if (!m_down) {
        m_down = makeArrow(this, Qt::DownArrow);
        m_down->setObjectName(QStringLiteral("timerDownArrow"));
        connect(m_down, &QToolButton::clicked, this, &TimerSpinBox::onDownButtonClicked);
    }
    if (!layout()) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_up);
        column->addWidget(m_label);
        column->addSpacing(2);
        column->addWidget(m_down);
    }
    show();
}

void TimerSpinBox::setRange(int minimum, int maximum)
{
    // The limit of 9 keeps the value to one character. The digit already shown is not adjusted to
    // a new range.
    if (minimum < 0 || minimum > maximum || maximum > 9)
        return;
    m_minimum = minimum;
    m_maximum = maximum;
}

void TimerSpinBox::setValue(int value)
{
    if (!m_label || value < m_minimum || value > m_maximum)
        return;
    m_label->setText(QString::number(value));
}

int TimerSpinBox::value() const
{
    return m_label ? m_label->text().toInt(nullptr, 10) : 0;
}

void TimerSpinBox::setArrowsVisible(bool visible)
{
    if (m_up)
        m_up->setVisible(visible);
    if (m_down)
        m_down->setVisible(visible);
}

void TimerSpinBox::setDigitColor(int r, int g, int b, int a)
{
    if (!m_label)
        return;
    // The template is filled in whole, because a new style sheet replaces the old one, background
    // image included.
    m_label->setStyleSheet(
        QString::fromLatin1(kDigitStyle).arg(QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(a)));
    m_label->repaint();
}

void TimerSpinBox::onUpButtonClicked(bool)
{
    const int current = value();
    // With the range 0..5, 4 goes to 5 and 5 to 0. The neighbouring box is not touched: there is
    // no carry. The >= also brings back a digit left above a narrowed range.
    setValue(current >= m_maximum ? m_minimum : current + 1);
}

void TimerSpinBox::onDownButtonClicked(bool)
{
    const int current = value();
    // With the range 0..5, 1 goes to 0 and 0 to 5, again without borrowing from the next box.
    setValue(current <= m_minimum ? m_maximum : current - 1);
}
