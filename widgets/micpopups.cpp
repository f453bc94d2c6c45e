/*
 * Provides the microphone feedback widgets: a status tip, a mute bubble with a cancel button, and
 * a level meter. The two popups are built in a separate step after construction, and that step
 * must come first, because placement uses the size it sets and the tip ignores a status until its
 * label exists. Both popups place themselves from their anchor's screen position and change sides
 * when there is no room. The tip closes for good, while the bubble only hides and reports a
 * cancelled mute through NotificationCenter. The meter stands alone and repaints from its stored
 * level and width.
 */
#include "widgets/micpopups.h"

#include "model/notificationcenter.h"
#include "widgets/ninepatch.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

MicStatusPopupView::MicStatusPopupView(QWidget *parent)
    : QDialog(parent)
{}

void MicStatusPopupView::setup()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width is provisional: setStatus() fits it to the text, while the height stays at 22.
    setFixedSize(80, 22);
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *frame = new QFrame(this);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->setStyleSheet(QStringLiteral("QFrame {background: rgba(255, 255, 255, 200); border-radius: 3px;}"));
    outer->addWidget(frame);
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    m_label = new QLabel(frame);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_label->setStyleSheet(
        QStringLiteral("QLabel {background: transparent; color: rgb(50, 50, 50); font-size: 12px;}"));
    m_label->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_label);
}

QString MicStatusPopupView::text() const
{
    return m_label ? m_label->text() : QString();
}

void MicStatusPopupView::setStatus(int status)
{
    if (!m_label) {
        return;
    }
    static const char *const keys[] = {"mic_closed", "mic_notfound", "mic_error", "mic_unauthorized"};
    // The keys start at status 2, so status 3 reads index 1, "mic_notfound". A status outside 2 to
    // 5 gives an empty text and a tip 8 pixels wide.
    const QString text = status >= 2 && status <= 5 ? uiString(QLatin1String(keys[status - 2])) : QString();
    // Applies the style sheet's 12px font before the text is measured; otherwise the width could
    // come from another font.
    m_label->ensurePolished();
    setFixedWidth(m_label->fontMetrics().horizontalAdvance(text) + 8);
    m_label->setText(text);
    // A new width shifts the centre, so a tip that already has an anchor is placed again.
    if (m_anchor) {
        placeUnderAnchor();
    }
}

void MicStatusPopupView::placeUnderAnchor()
{
    // Callers make sure that m_anchor is not null.
    const QPoint p = m_anchor->mapToGlobal(QPoint(0, 0));
    // Centres the tip: 80 wide under a 20 wide anchor at x 100, it starts at 70 and overhangs by
    // 30 on both sides.
    int x = p.x() - (width() - m_anchor->width()) / 2;
    const int y = p.y() + m_anchor->height() + 2;
    // Past the screen's zero the left edges are aligned instead; past the parent's right edge, the
    // right edges. The second test compares screen positions, so it expects a parent that is
    // itself a window.
    if (x < 0) {
        x = p.x();
    } else if (QWidget *parent = parentWidget(); parent && parent->x() + parent->width() < width() + x) {
        x = p.x() + m_anchor->width() - width();
    }
    move(x, y);
}

void MicStatusPopupView::showAt(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    m_anchor = anchor;
    placeUnderAnchor();
    show();
}

bool MicStatusPopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        // Closing also hides the tip, so hideEvent() reports it before the deletion that
        // WA_DeleteOnClose asks for.
        close();
        return true;
    }
    return QDialog::event(event);
}

void MicStatusPopupView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Cleared before the signal, so that a later setStatus() does not move a hidden tip.
    m_anchor = nullptr;
    emit signal_hide();
}

MicMutePopupView::MicMutePopupView(QWidget *parent)
    : QDialog(parent)
    , m_background(QStringLiteral(":/bkg/images/mic_mute_popup_r.9.png"))
{}

MicMutePopupView::~MicMutePopupView()
{
    stopTimer();
}

void MicMutePopupView::setupUi()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Applies to close() only: the buttons and the timer call hide(), which keeps the bubble for
    // the next showFor().
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
    setFixedSize(226, 50);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("snappopupframe"));
    frame->setFixedSize(226, 50);
    frame->setStyleSheet(QStringLiteral("#snappopupframe {background-color:transparent;}"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(15, 5, 10, 10);
    row->setSpacing(0);
    auto *label = new QLabel(uiString(QStringLiteral("micmutepoplabelleft")), frame);
    label->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#262626;background-color:transparent;}"));
    row->addWidget(label, 0, Qt::AlignCenter);
    auto *cancel = new QPushButton(uiString(QStringLiteral("micmutepoplabelright")), frame);
    cancel->setObjectName(QStringLiteral("cancelMuteButton"));
    cancel->setFlat(true);
    cancel->setStyleSheet(QStringLiteral("QPushButton{font-size:13px;color:#5fa2ee;background-color:transparent;}"));
    connect(cancel, &QPushButton::clicked, this, &MicMutePopupView::slot_cancelMuteBtnClicked);
    row->addWidget(cancel, 0, Qt::AlignCenter);
    auto *close = new QPushButton(frame);
    close->setFixedSize(10, 10);
    close->setStyleSheet(QStringLiteral("QPushButton{background-image:url(:/bkg/images/"
                                        "mic_mute_popup_btn_close.png);background-repeat: none;background-position: "
                                        "center;}"));
    connect(close, &QPushButton::clicked, this, &MicMutePopupView::slot_closeBtnClicked);
    row->addWidget(close, 0, Qt::AlignCenter);
}

void MicMutePopupView::moveTo(const QPoint &point)
{
    move(point.x() + 7, point.y() + 7);
    raise();
}

void MicMutePopupView::showFor(QWidget *anchor, const QString &userId)
{
    if (!anchor) {
        return;
    }
    m_userId = userId;
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    // The right edge lands 23 pixels past the anchor's centre: for a 20 wide anchor at x 500, the
    // 226 wide bubble starts at 307 and ends at 533.
    int x = p.x() - width() + anchor->width() / 2 + 23;
    const int y = p.y() - height();
    // With the anchor at x 100 the result would be -93, so the bubble extends to the right from
    // 123 instead, with the other background.
    if (x < 0) {
        x = p.x() + 23;
        m_background = QImage(QStringLiteral(":/bkg/images/mic_mute_popup_l.9.png"));
    }
    move(x, y);
    raise();
    // Ends the countdown of an earlier call, which would otherwise hide the bubble too soon for
    // this student.
    stopTimer();
    m_timerId = startTimer(3000, Qt::CoarseTimer);
}

void MicMutePopupView::stopTimer()
{
    // Timer ids are positive, so 0 stands for no running timer and a repeated call does nothing.
    if (m_timerId > 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void MicMutePopupView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    // QObject timers repeat; stopping at the first tick makes this one fire once.
    stopTimer();
    hide();
}

void MicMutePopupView::slot_closeBtnClicked()
{
    // A countdown still running is left alone; its tick stops the timer and hides what is already
    // hidden.
    hide();
}

void MicMutePopupView::slot_cancelMuteBtnClicked()
{
    hide();
    // Names the student of the latest showFor().
    emit NotificationCenter::instance()->signal_unmuteActor(m_userId);
}

void MicMutePopupView::paintEvent(QPaintEvent *)
{
    if (m_background.isNull()) {
        return;
    }
    QPainter painter(this);
    // The patch is built anew for each paint, so it follows a changed m_background. An image
    // without stretch markers is only logged, and no background is drawn.
    NinePatch::paintBackground(painter, &m_background, width(), height(), "MicMutePopupView::paintEvent:");
}

VolumeIndication::VolumeIndication(QWidget *parent)
    : QWidget(parent)
{}

void VolumeIndication::setLevel(int level)
{
    if (level == m_level) {
        return;
    }
    m_level = level;
    update();
}

int VolumeIndication::litBars() const
{
    // Rounds down: with 11 bars, level 50 gives 5.5 and lights 5, level 9 lights none and level
    // 100 lights all 11.
    return int(double(m_level) / 100.0 * double(m_barCount));
}

void VolumeIndication::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The extra bar is the one at x 0: a width of 40 gives 11 bars, at 0, 4 and so on up to 40.
    // Before the first resize event the count is 0.
    m_barCount = width() / 4 + 1;
}

void VolumeIndication::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int lit = litBars();
    for (int bar = 0; bar < m_barCount; ++bar) {
        // A pen 2 pixels wide on a step of 4 leaves a gap between bars. The loop ends at
        // m_barCount, so a level above 100 lights no extra bars.
        painter.setPen(QPen(bar < lit ? QColor(95, 162, 238) : QColor(210, 214, 217), 2));
        painter.drawLine(bar * 4, 0, bar * 4, height());
    }
}
