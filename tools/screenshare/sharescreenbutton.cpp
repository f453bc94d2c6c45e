/*
 * Builds a button from two child labels, an icon and a text, and turns mouse events on itself into
 * a click. Changes of picture and text colour go through showPair, which the style, check and
 * pointer methods call with one of the three stored pairs. setStyles shows the normal pair even on
 * a checked button, so setChecked has to come after it.
 */
#include "tools/screenshare/sharescreenbutton.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>

namespace {

QLabel *passiveLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Lets mouse events through to the button; otherwise the labels lying on it would take them.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace

ShareScreenButton::ShareScreenButton(QWidget *parent)
    : QLabel(parent)
{
    m_icon = passiveLabel(this);
    m_icon->setObjectName(QStringLiteral("shareScreenButtonIcon"));
    m_textLabel = passiveLabel(this);
    m_textLabel->setObjectName(QStringLiteral("shareScreenButtonText"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(m_icon);
    layout->addSpacing(8);
    layout->addWidget(m_textLabel);
    layout->addStretch();
}

void ShareScreenButton::setButtonText(const QString &text)
{
    m_text = text;
    m_textLabel->setText(text);
}

void ShareScreenButton::setStyles(const QString &normalImage, const QString &normalColour, const QString &hoverImage,
                                  const QString &hoverColour, const QString &pressedImage, const QString &pressedColour)
{
    m_normalImage = normalImage;
    m_normalColour = normalColour;
    m_hoverImage = hoverImage;
    m_hoverColour = hoverColour;
    m_pressedImage = pressedImage;
    m_pressedColour = pressedColour;
    showPair(m_normalImage, m_normalColour);
}

void ShareScreenButton::setCheckedStyleSheet(const QString &styleSheet)
{
    m_checkedStyleSheet = styleSheet;
}

void ShareScreenButton::setChecked(bool checked)
{
    m_checked = checked;
    if (checked) {
        setStyleSheet(m_checkedStyleSheet);
        showPair(m_pressedImage, m_pressedColour);
    } else {
        setStyleSheet(QString());
        showPair(m_normalImage, m_normalColour);
    }
}

void ShareScreenButton::enterEvent(QEvent *event)
{
    showPair(m_hoverImage, m_hoverColour);
    QLabel::enterEvent(event);
}

void ShareScreenButton::leaveEvent(QEvent *event)
{
    if (!m_checked) {
        showPair(m_normalImage, m_normalColour);
    }
    QLabel::leaveEvent(event);
}

void ShareScreenButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    showPair(m_pressedImage, m_pressedColour);
    // An accepted event does not go on to the parent, so pressing the button does not also press
    // the bar under it.
    event->accept();
}

void ShareScreenButton::mouseMoveEvent(QMouseEvent *event)
{
    m_pressed = false;
    event->accept();
}

void ShareScreenButton::mouseReleaseEvent(QMouseEvent *event)
{
    showPair(m_hoverImage, m_hoverColour);
    // Read and cleared before the signal, which comes last so that a slot calling setChecked
    // overrides the hover pair shown above.
    const bool click = m_pressed;
    m_pressed = false;
    event->accept();
    if (click) {
        emit signal_Clicked();
    }
}

void ShareScreenButton::showPair(const QString &image, const QString &colour)
{
    m_shownImage = image;
    m_shownColour = colour;
    m_icon->setPixmap(image.isEmpty() ? QPixmap() : QPixmap(image));
    // An empty colour leaves the text as it was, though shownColour() then returns the empty
    // string; an empty image clears the icon.
    if (!colour.isEmpty()) {
        QPalette palette = m_textLabel->palette();
        palette.setColor(QPalette::WindowText, QColor(colour));
        m_textLabel->setPalette(palette);
    }
}
