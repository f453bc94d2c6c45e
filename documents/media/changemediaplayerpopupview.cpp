/*
 * Shows a small frameless popup on a nine-patch background, with a hint, a link and a close
 * button. setup() builds the widgets from the texts; show() positions and raises the window but
 * does not make it visible, which is left to the caller. The overload that takes a widget can also
 * start a timer, whose tick hides the popup in timerEvent(). Both buttons hide it too, and the
 * link then emits signal_changeMediaPlayer.
 */
#include "documents/media/changemediaplayerpopupview.h"

#include "model/clientcontext.h"
#include "widgets/ninepatch.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

ChangeMediaPlayerPopupView::ChangeMediaPlayerPopupView(QWidget *parent)
    : QDialog(parent)
{
    loadBackground(QStringLiteral(":/bkg/images/mic_mute_popup_r.9.png"));
}

// Defaulted here because the header only forward-declares NinePatch, and unique_ptr needs the full
// type to delete it.
ChangeMediaPlayerPopupView::~ChangeMediaPlayerPopupView() = default;

void ChangeMediaPlayerPopupView::loadBackground(const QString &path)
{
    // The patch was built from the address of m_background, so it is dropped before that image is
    // replaced. If loading fails it stays null and paintEvent() draws no background.
    m_painter.reset();
    m_background = QImage(path);
    if (m_background.isNull()) {
        return;
    }
    try {
        m_painter = std::make_unique<NinePatch>(&m_background);
    } catch (NinePatchException *error) {
        qDebug().noquote() << "ChangeMediaPlayerPopupView::loadBackground:" << error->what();
        delete error;
    }
}

void ChangeMediaPlayerPopupView::setup()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(false);
    ClientContext *context = ClientContext::instance();
    const int width = context && context->language() == QLatin1String("en") ? 311 : 226;
    setFixedSize(width, 50);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("snappopupframe"));
    frame->setFixedSize(width, 50);
    frame->setStyleSheet(QStringLiteral("#snappopupframe {background-color:transparent;}"));

    auto *label = new QLabel(m_labelText, frame);
    label->setStyleSheet(QStringLiteral(
        "QLabel{font-family:Microsoft YaHei;font-size:12px;color:#343434;background-color:transparent;}"));
    auto *link = new QPushButton(m_linkText, frame);
    link->setObjectName(QStringLiteral("changeMediaPlayerLink"));
    link->setFocusPolicy(Qt::NoFocus);
    link->setStyleSheet(QStringLiteral(
        "QPushButton{font-family:Microsoft YaHei;font-size:12px;color:#5fa2ee;background-color:transparent;}"));
    connect(link, &QPushButton::clicked, this, &ChangeMediaPlayerPopupView::onChangeMediaPlayerBtnClicked);
    auto *closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("changeMediaPlayerClose"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setFixedSize(10, 10);
    closeButton->setStyleSheet(QStringLiteral(
        "QPushButton{background-image:url(:/bkg/images/mic_mute_popup_btn_close.png);background-repeat: "
        "none;background-position: center;}"));
    connect(closeButton, &QPushButton::clicked, this, &ChangeMediaPlayerPopupView::onCloseBtnClicked);

    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(15, 5, 10, 10);
    layout->setSpacing(0);
    layout->addWidget(label, 0, Qt::AlignCenter);
    layout->addSpacing(5);
    layout->addWidget(link, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    // The button was created as a child of the popup; adding it to this layout makes it a child of
    // frame.
    layout->addWidget(closeButton, 0, Qt::AlignCenter);
    frame->setVisible(true);
}

void ChangeMediaPlayerPopupView::show(const QWidget *controlWidget, bool resetTimer)
{
    if (!controlWidget) {
        return;
    }
    const QPoint global = controlWidget->mapToGlobal(QPoint(0, 0));
    // Example: a 13 pixel wide control at (600, 300) and a popup of 226 by 50 give x = 600 + 6 -
    // 226 + 23 = 403 and y = 300 - 50 + 5 = 255. With the control at x = 100 the sum is -97, so
    // the popup opens to the right instead, at 123.
    int x = global.x() + controlWidget->width() / 2 - width() + 23;
    const int y = global.y() - height() + 5;
    if (x < 0) {
        x = global.x() + 23;
        if (!m_pointsLeft) {
            m_pointsLeft = true;
            loadBackground(QStringLiteral(":/bkg/images/mic_mute_popup_l.9.png"));
            update();
        }
    }
    move(x, y);
    raise();
    if (resetTimer) {
        // The old id is about to be overwritten, and its timer would then go on ticking with
        // nothing left to stop it.
        if (m_timerId) {
            killTimer(m_timerId);
        }
        m_timerId = startTimer(m_showInterval, Qt::CoarseTimer);
    }
}

void ChangeMediaPlayerPopupView::show(const QPoint &pos)
{
    move(pos.x() + 7, pos.y() + 7);
    raise();
}

void ChangeMediaPlayerPopupView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QDialog::timerEvent(event);
        return;
    }
    // Qt timers repeat, so hiding once needs the kill; the zero makes isTimerRunning() report
    // false.
    killTimer(m_timerId);
    m_timerId = 0;
    setVisible(false);
}

void ChangeMediaPlayerPopupView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_painter) {
        return;
    }
    QPainter painter(this);
    try {
        m_painter->setImageSize(width(), height());
        m_painter->draw(painter, 0, 0);
    } catch (NinePatchException *error) {
        qDebug().noquote() << "ChangeMediaPlayerPopupView::paintEvent:" << error->what();
        delete error;
    }
}

void ChangeMediaPlayerPopupView::onCloseBtnClicked()
{
    setVisible(false);
}

void ChangeMediaPlayerPopupView::onChangeMediaPlayerBtnClicked()
{
    setVisible(false);
    emit signal_changeMediaPlayer();
}
