/*
 * Draws the outline of a shared area and reports that area. Reports come from the end of a drag or
 * resize, from a click on a mode button, and from a later geometry change by the window system.
 * The first two run sendArea, which emits if the area differs from m_lastArea and then arms
 * m_followUpArmed; moveEvent and resizeEvent run followUp, which emits once while armed. Code that
 * begins a change must disarm first, or steps on the way would be sent.
 */
#include "tools/screenshare/sharescreenwidget.h"

#include "report/reportcatalogue.h"
#include "tools/screenshare/sharescreenbutton.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QtDebug>

namespace {

constexpr int BarWidth = 520;
constexpr int BarHeight = 40;
constexpr int CollapsedBarHeight = 5;
constexpr int Outline = 2;
constexpr int CornerStroke = 60;
const char OutlineColour[] = "#5FA2EE";

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

QString picture(const QString &name)
{
    return QStringLiteral(":/icon/images/") + name + QStringLiteral(".png");
}

// The look of the bar and its buttons, windowed or full screen.
struct Look
{
    const char *barStyle;
    const char *normal;
    const char *hover;
    const char *pressed;
    const char *suffix;
};

// This bar style has no selector, so Qt applies it to the bar's children as well; the full-screen
// one names DragBaseLabel, which keeps its rounded corners off the buttons.
const Look WindowedLook{"background-color:#5FA2EE", "#E6F2FF", "#FFFFFF", "#FFFFFF", "_1"};
const Look FullScreenLook{"DragBaseLabel{background-color:#636972;border-bottom-left-radius:5px;border-bottom-right-"
                          "radius:5px;}",
                          "#FFFFFF", "#5FA2EE", "#5FA2EE", "_2"};

// For "share_rect" and suffix "_1" the pictures are share_rect_normal_1 and
// share_rect_hover_clicked_1. Hover and pressed share a picture, and both looks give them the same
// colour, so a checked button that still shows its hover pair after the pointer left looks
// pressed.
void applyPictures(ShareScreenButton *button, const Look &look, const QString &name)
{
    const QString suffix = QLatin1String(look.suffix);
    const QString normal = picture(name + QStringLiteral("_normal") + suffix);
    const QString active = picture(name + QStringLiteral("_hover_clicked") + suffix);
    button->setStyles(normal, QLatin1String(look.normal), active, QLatin1String(look.hover), active,
                      QLatin1String(look.pressed));
}

ShareScreenButton *makeButton(QWidget *bar, const char *textKey, int width, int height)
{
    auto *button = new ShareScreenButton(bar);
    button->setObjectName(QLatin1String(textKey) + QStringLiteral("Button"));
    button->setButtonText(uiString(textKey));
    button->setFixedSize(width, height);
    return button;
}

} // namespace

ShareScreenWidget::ShareScreenWidget(QWidget *parent)
    : AdjustSizeAbleFramelessBaseWidget(parent)
{
    // Qt::Window makes this a top-level window even with a parent, so geometry() is in screen
    // coordinates, as shareArea needs.
    setWindowFlags(windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setWindowTitle(uiString("maintitle"));

    m_bar = new DragBaseLabel(this);
    m_bar->setObjectName(QStringLiteral("shareScreenBar"));
    m_bar->installEventFilter(this);
    connect(m_bar, &DragBaseLabel::signal_move_start, this, &ShareScreenWidget::onMoveStart);
    // Queued, so the window moves after the bar's emitting code has returned. If such a move is
    // still waiting when the drag finishes, followUp reports it, as sendArea has armed it by then.
    connect(m_bar, &DragBaseLabel::signal_move, this, &ShareScreenWidget::onMoveEvent, Qt::QueuedConnection);
    connect(m_bar, &DragBaseLabel::signal_move_finished, this, &ShareScreenWidget::onMoveFinished);
    connect(this, &AdjustSizeAbleFramelessBaseWidget::signal_resize_finished, this, &ShareScreenWidget::onMoveFinished);
    qRegisterMetaType<DragBaseLabel::MousePosition>("DragBaseLabel::MousePosition");
    connect(m_bar, &DragBaseLabel::signal_mouse_position_changed, this,
            &ShareScreenWidget::onShowOrHideDragHeadBarWidget);

    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(8, 5, 8, 5);
    m_rectButton = makeButton(m_bar, "shareRect", 106, 30);
    m_fullScreenButton = makeButton(m_bar, "shareFullScreen", 106, 30);
    m_soundButton = makeButton(m_bar, "computerSound", 85, 20);
    m_endButton = makeButton(m_bar, "end", 85, 20);
    layout->addWidget(m_rectButton);
    layout->addStretch();
    layout->addWidget(m_fullScreenButton);
    layout->addStretch();
    layout->addWidget(m_soundButton);
    layout->addStretch();
    layout->addWidget(m_endButton);
    m_rectButton->setCheckedStyleSheet(
        QStringLiteral("ShareScreenButton{background-color: #3d85d7;border-radius: 4px;}"));
    m_fullScreenButton->setCheckedStyleSheet(QStringLiteral(
        "ShareScreenButton{background-color: rgba(46, 48, 51, 0.6); border-radius: 4px; opacity: 0.6;}"));
    connect(m_rectButton, &ShareScreenButton::signal_Clicked, this, &ShareScreenWidget::onShareRectClicked);
    connect(m_fullScreenButton, &ShareScreenButton::signal_Clicked, this, &ShareScreenWidget::onShareFullScreenClicked);
    connect(m_soundButton, &ShareScreenButton::signal_Clicked, this, &ShareScreenWidget::onComputerSoundClicked);
    connect(m_endButton, &ShareScreenButton::signal_Clicked, this, &ShareScreenWidget::onEndClicked);

    m_bar->setFixedSize(BarWidth, BarHeight);
    setMinimumSize(520, 390);
    // Shows the window and runs sendArea before an owner can connect to the signals, so the first
    // area has to be read with shareArea(). Later changes are compared with it.
    onShareRectClicked();
}

QRect ShareScreenWidget::shareArea() const
{
    const QRect frame = geometry();
    if (isFullScreen()) {
        return QRect(frame.x() + Outline, frame.y() + Outline, frame.width() - 2 * Outline,
                     frame.height() - 2 * Outline);
    }
    const int bar = m_bar->height();
    // With a 40-pixel bar, a 520 x 390 window at (100, 100) gives (102, 140) and 516 x 348. In
    // full screen the bar lies over the area and is not taken off.
    return QRect(frame.x() + Outline, frame.y() + bar, frame.width() - 2 * Outline, frame.height() - bar - Outline);
}

void ShareScreenWidget::onMoveStart()
{
    m_followUpArmed = false;
}

void ShareScreenWidget::onMoveEvent(int x, int y)
{
    if (isFullScreen()) {
        return;
    }
    if (keepOnScreen(x, y, geometry())) {
        move(x, y);
    }
}

void ShareScreenWidget::onMoveFinished()
{
    m_followUpTarget = QRect();
    sendArea();
}

void ShareScreenWidget::onShareRectClicked()
{
    m_followUpArmed = false;
    // Read before showNormal, which changes the state this depends on. Disarming also comes first,
    // because move and resize events may arrive during the switch.
    m_followUpTarget = isFullScreen() ? normalGeometry() : QRect();
    showNormal();
    // Has to follow the switch, since it asks isFullScreen(), and precede setChecked, since it
    // puts every button back to its normal pair.
    applyLook();
    m_rectButton->setChecked(true);
    m_fullScreenButton->setChecked(false);
    sendArea();
}

void ShareScreenWidget::onShareFullScreenClicked()
{
    m_followUpArmed = false;
    // In full screen already, no new geometry is due and there is nothing to wait for.
    m_followUpTarget = isFullScreen() ? QRect() : screen()->geometry();
    showFullScreen();
    applyLook();
    m_rectButton->setChecked(false);
    m_fullScreenButton->setChecked(true);
    sendArea();
}

void ShareScreenWidget::onComputerSoundClicked()
{
    m_computerSound = !m_computerSound;
    styleSoundButton();
    emit signal_SetAudioSpeakerCapture(m_computerSound);
}

void ShareScreenWidget::onEndClicked()
{
    if (m_ended) {
        return;
    }
    // Set before the signal, so a listener that closes the window comes back here through
    // closeEvent without a second announcement.
    m_ended = true;
    m_followUpArmed = false;
    emit signal_ShareAreaCancelled();
    reportUserOperation(QStringLiteral("common"), QStringLiteral("52"), QStringLiteral("screen_share"),
                        {{QStringLiteral("btn_name"), QStringLiteral("stopshare")}},
                        QStringLiteral("screen_share_btn_click"), 0);
}

void ShareScreenWidget::onShowOrHideDragHeadBarWidget(DragBaseLabel::MousePosition position)
{
    if (!isFullScreen()) {
        return;
    }
    // Each notice acts only on the opposite height, so a repeated one changes nothing. The buttons
    // are hidden because a 5-pixel strip cannot hold their 20 or 30 pixels.
    if (position == DragBaseLabel::MouseEnter && m_bar->height() == CollapsedBarHeight) {
        setButtonsVisible(true);
        m_bar->setFixedHeight(BarHeight);
    } else if (position == DragBaseLabel::MouseLeave && m_bar->height() == BarHeight) {
        setButtonsVisible(false);
        m_bar->setFixedHeight(CollapsedBarHeight);
    }
}

void ShareScreenWidget::mousePressEvent(QMouseEvent *event)
{
    // An edge resize begins: its end sends the area.
    if (event->button() == Qt::LeftButton) {
        m_followUpArmed = false;
    }
    AdjustSizeAbleFramelessBaseWidget::mousePressEvent(event);
}

void ShareScreenWidget::moveEvent(QMoveEvent *event)
{
    AdjustSizeAbleFramelessBaseWidget::moveEvent(event);
    followUp("ShareScreenWidget::moveEvent:");
}

void ShareScreenWidget::resizeEvent(QResizeEvent *event)
{
    AdjustSizeAbleFramelessBaseWidget::resizeEvent(event);
    // Centres the bar, less the outline: in a window 800 wide it starts at (800 - 2 - 520) / 2 =
    // 139.
    m_bar->move((width() - Outline - m_bar->width()) / 2, 0);
    followUp("ShareScreenWidget::resizeEvent:");
}

void ShareScreenWidget::closeEvent(QCloseEvent *event)
{
    onEndClicked();
    AdjustSizeAbleFramelessBaseWidget::closeEvent(event);
}

void ShareScreenWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(QColor(QLatin1String(OutlineColour)), Outline, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int w = width();
    const int h = height();
    if (!isFullScreen()) {
        // A 2-pixel pen centred on coordinate 1 covers pixels 0 and 1, and likewise the last two
        // on the far sides, so the outline stays out of the area that shareArea returns. Full
        // screen gets corner strokes only.
        painter.drawRect(1, 1, w - 2, h - 2);
        return;
    }
    const int c = CornerStroke;
    painter.drawLine(1, 1, 1, c + 1);
    painter.drawLine(1, 1, c + 1, 1);
    painter.drawLine(w - c + 1, 1, w - 1, 1);
    painter.drawLine(w - 1, 1, w - 1, c + 1);
    painter.drawLine(1, h - c + 1, 1, h - 1);
    painter.drawLine(1, h - 1, c + 1, h - 1);
    painter.drawLine(w - c + 1, h - 1, w, h - 1);
    painter.drawLine(w - 1, h - c + 1, w - 1, h - 1);
}

void ShareScreenWidget::sendArea()
{
    const QRect area = shareArea();
    qInfo() << "ShareScreenWidget::emitShareAreaChangedSignal:" << area;
    if (area != m_lastArea) {
        m_lastArea = area;
        emit signal_ShareAreaChanged(area.x(), area.y(), area.width(), area.height());
    }
    // Armed even when nothing was emitted: the window system may still be about to change the
    // geometry.
    m_followUpArmed = true;
}

void ShareScreenWidget::followUp(const char *what)
{
    const QRect area = shareArea();
    if (area == m_lastArea || !m_followUpArmed) {
        return;
    }
    // Stays armed until the target is reached. Going from 800 x 600 at (100, 100) to a 1920 x 1080
    // screen, a resize alone leaves the window at (100, 100) and is passed over; the move to (0,
    // 0) then sends (2, 2) and 1916 x 1076.
    if (m_followUpTarget.isValid() && geometry() != m_followUpTarget) {
        return;
    }
    qInfo() << what << area;
    m_lastArea = area;
    // One report for each arming; the next needs another sendArea.
    m_followUpArmed = false;
    m_followUpTarget = QRect();
    emit signal_ShareAreaChanged(area.x(), area.y(), area.width(), area.height());
}

void ShareScreenWidget::applyLook()
{
    const Look &look = isFullScreen() ? FullScreenLook : WindowedLook;
    m_bar->setStyleSheet(QLatin1String(look.barStyle));
    applyPictures(m_rectButton, look, QStringLiteral("share_rect"));
    applyPictures(m_fullScreenButton, look, QStringLiteral("share_screen"));
    applyPictures(m_endButton, look, QStringLiteral("end"));
    styleSoundButton();
}

void ShareScreenWidget::styleSoundButton()
{
    const Look &look = isFullScreen() ? FullScreenLook : WindowedLook;
    applyPictures(m_soundButton, look,
                  m_computerSound ? QStringLiteral("computer_sound") : QStringLiteral("computer_no_sound"));
}

void ShareScreenWidget::setButtonsVisible(bool visible)
{
    for (ShareScreenButton *button : {m_rectButton, m_fullScreenButton, m_soundButton, m_endButton}) {
        button->setVisible(visible);
    }
}
