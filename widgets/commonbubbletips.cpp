/*
 * Builds a throwaway bubble as a child of the main window, sizes it to its text, places it at a
 * screen point and destroys it when a timer ends. showTip drives the whole life: buildContent
 * creates the label, the side flags and text are set, and show() leads to showEvent, which picks
 * the background that paintEvent draws.
 */
#include "commonbubbletips.h"

#include "widgets/mainwindowbase.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int BubbleHeight = 51;
// Tested as a bit: 6 (4+2) puts the bubble left of the point, 10 (8+2) does not.
constexpr int LeftOfPointBit = 4;

} // namespace

CommonBubbleTips::CommonBubbleTips(QWidget *parent)
    : QWidget(parent)
{}

void CommonBubbleTips::showTip(const QString &text, const QPoint &point, int sideFlags, int durationMs)
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (!mainWindow) {
        return;
    }
    auto *bubble = new CommonBubbleTips(mainWindow);
    bubble->setAttribute(Qt::WA_DeleteOnClose);
    // Creates m_label, which the lines below use.
    bubble->buildContent();
    bubble->m_sideFlags = sideFlags;
    bubble->m_text = text;
    bubble->m_label->setText(text);

    // The width is that of the text alone. With a point at x 500 and a text 120 wide, the left
    // variant starts at 380 and ends at the point.
    const int w = bubble->m_label->fontMetrics().horizontalAdvance(text);
    int x = point.x();
    if (sideFlags & LeftOfPointBit) {
        x -= w;
    }
    // The point is in screen coordinates, but a child widget is placed in those of its parent.
    const QPoint local = mainWindow->mapFromGlobal(QPoint(x, point.y()));
    bubble->setGeometry(local.x(), local.y(), w, BubbleHeight);
    bubble->show();
    // The bubble is the timer's context object: if the main window destroys it first, the lambda
    // does not run on a dead pointer.
    QTimer::singleShot(durationMs, bubble, [bubble] {
        bubble->close();
        bubble->deleteLater();
    });
}

void CommonBubbleTips::buildContent()
{
    if (m_built) {
        return;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(BubbleHeight);
    setStyleSheet(QStringLiteral("background-color: transparent;"));

    m_centerFrame = new QFrame(this);
    m_centerFrame->setStyleSheet(QStringLiteral("QFrame{background-color: transparent;}"));
    m_centerFrame->show();
    setAutoFillBackground(true);
    setAttribute(Qt::WA_TranslucentBackground);

    auto *layout = new QVBoxLayout(m_centerFrame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(m_centerFrame);
    m_label->setObjectName(QStringLiteral("LabelBubble"));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, QColor(150, 160, 171));
    m_label->setPalette(palette);
    m_label->setAttribute(Qt::WA_TranslucentBackground, false);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_label);

    hide();
    m_built = true;
}

void CommonBubbleTips::showEvent(QShowEvent *event)
{
    // No layout of the bubble holds the frame, so it is fitted by hand on each show.
    m_centerFrame->setGeometry(rect());
    m_background.load((m_sideFlags & LeftOfPointBit) ? QStringLiteral(":/bkg/images/bg_network_pop_right.9.png")
                                                     : QStringLiteral(":/bkg/images/bg_network_pop_left.9.png"),
                      "CommonBubbleTips::showEvent:");
    QWidget::showEvent(event);
}

void CommonBubbleTips::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    m_background.paint(this, "CommonBubbleTips::paintEvent:");
}

void CommonBubbleTips::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // A click only hides the bubble; the timer from showTip still destroys it.
    hide();
}
