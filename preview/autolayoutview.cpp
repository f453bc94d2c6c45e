/*
 * Shows a small frameless pill with two buttons and turns a click into a layout mode that is
 * announced, handed to the floating preview manager and stored under the current lesson's key.
 * initUi builds the buttons and hooks up the drag notification, so it has to run before the view
 * can react to anything; loadSavedMode then restores the stored mode without announcing it.
 * Showing, dragging and mouse movement all steer one close timer, whose id is the shared state
 * that decides when the view hides.
 */
#include "autolayoutview.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// The 18 px radius is half of the buttons' 36 px height, which gives them round ends; a new button
// height needs a new radius here.
const QString SelectedStyle =
    QStringLiteral("QPushButton{border:none;border-radius:18px;background:#5fa2ee;font-size:14px;color:#fefefe;}");
const QString UnselectedStyle =
    QStringLiteral("QPushButton{border:none;color:#fefefe;background:transparent;font-size:14px;border-radius:18px;}"
                   "QPushButton:hover{border:none;color:#fefefe;background:5fa2ee;font-size:14px;border-radius:18px;}");
// Both values are written to local data and compared as text on loading. If AutoValue changes,
// lessons stored with the old text open in free mode.
const QString AutoValue = QStringLiteral("LayoutAdjust");
const QString FreeValue = QStringLiteral("LayoutFree");
constexpr int CloseAfterMs = 5000;

} // namespace

AutoLayoutView::AutoLayoutView(QWidget *parent)
    : QFrame(parent)
{}

QString AutoLayoutView::storageKey()
{
    const ClientContext *context = ClientContext::instance();
    if (!context || !context->currentClass()) {
        return QString();
    }
    // The suffix is part of the stored key and must stay exactly as it is, or modes saved earlier
    // are no longer found.
    return context->currentClass()->lessonId() + QStringLiteral("autoAjust");
}

void AutoLayoutView::initUi()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // This acts on close() only. The view dismisses itself with hide(), so the object, its mode
    // and its connections live on for the next show.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(250, 42);
    setContentsMargins(0, 0, 0, 0);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setFixedSize(250, 42);
    frame->setStyleSheet(QStringLiteral("QFrame{border:none;border-radius:21px;background:rgba(0, 0, 0, 0.5);}"));
    outer->addWidget(frame, 0, Qt::AlignCenter);

    auto *buttons = new QHBoxLayout(frame);
    buttons->setSpacing(0);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_freeButton = new QPushButton(UiResourceManager::instance()->getString(QStringLiteral("layoutfree")), frame);
    // Two buttons of 122 px take 244 of the frame's 250 px, and their 36 px height leaves 3 px
    // above and below within 42.
    m_autoButton = new QPushButton(UiResourceManager::instance()->getString(QStringLiteral("layoutauto")), frame);
    m_freeButton->setFixedSize(122, 36);
    m_autoButton->setFixedSize(122, 36);
    buttons->addWidget(m_freeButton);
    buttons->addWidget(m_autoButton);
    // The automatic button is drawn as selected although m_isAutoAdjust starts false;
    // loadSavedMode restyles both buttons to the real mode.
    m_autoButton->setStyleSheet(SelectedStyle);
    m_freeButton->setStyleSheet(UnselectedStyle);

    connect(m_autoButton, &QPushButton::clicked, this, &AutoLayoutView::slot_AutoLayoutClick);
    connect(m_freeButton, &QPushButton::clicked, this, &AutoLayoutView::slot_FreeLayoutClick);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_FloatPreviewDragStatus, this,
            &AutoLayoutView::slot_FloatPreviewStatusChange);
}

void AutoLayoutView::loadSavedMode()
{
    const ClientContext *context = ClientContext::instance();
    const QString value = context ? context->localData(storageKey()) : QString();
    // Anything but the exact automatic value, including an absent entry or a missing context,
    // means free mode.
    m_isAutoAdjust = value == AutoValue;
    FloatPreviewAutoAdjustMgr::instance()->setAutoAdjustFlag(m_isAutoAdjust);
    styleButtons();
}

void AutoLayoutView::showView()
{
    const ClientContext *context = ClientContext::instance();
    const int mode = context ? context->classMode() : 0;
    // A missing context reads as mode 0 and so keeps the view hidden too.
    if (mode != 2 && mode != 4) {
        return;
    }
    // No countdown starts while a preview is dragged; the end of the drag starts it.
    if (!m_previewDragging) {
        startCloseTimer();
    }
    show();
}

void AutoLayoutView::setAutoAdjust(bool bisAutoAdjust)
{
    qDebug() << "AutoLayoutView::setAutoAdjust bisAutoAdjust:" << bisAutoAdjust;
    // An unchanged mode stops here, so a second click on the same button does not make the manager
    // arrange the previews again.
    if (bisAutoAdjust == m_isAutoAdjust) {
        return;
    }
    m_isAutoAdjust = bisAutoAdjust;
    styleButtons();
    FloatPreviewAutoAdjustMgr::instance()->setIsAutoAdjustOn(bisAutoAdjust);
}

void AutoLayoutView::startCloseTimer()
{
    // The running timer is killed first, because overwriting its id would leave a timer that
    // nobody can stop. Each call therefore restarts the full five seconds.
    stopCloseTimer();
    m_closeTimer = startTimer(CloseAfterMs, Qt::CoarseTimer);
}

void AutoLayoutView::stopCloseTimer()
{
    if (m_closeTimer != 0) {
        killTimer(m_closeTimer);
        // Qt timer ids are not zero, so 0 can stand for no timer running.
        m_closeTimer = 0;
    }
}

void AutoLayoutView::slot_AutoLayoutClick()
{
    // The test has to come before setAutoAdjust, which changes m_isAutoAdjust; afterwards the
    // change could no longer be seen and the signal would not go out.
    if (!m_isAutoAdjust) {
        emit NotificationCenter::instance()->signal_AutoAdjustLayoutStatuChange(true);
    }
    setAutoAdjust(true);
    // The mode is stored even when it was already active, so a click also writes the entry for a
    // lesson that had none.
    storeMode(AutoValue);
}

void AutoLayoutView::slot_FreeLayoutClick()
{
    if (m_isAutoAdjust) {
        emit NotificationCenter::instance()->signal_AutoAdjustLayoutStatuChange(false);
    }
    setAutoAdjust(false);
    storeMode(FreeValue);
}

void AutoLayoutView::storeMode(const QString &value)
{
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(storageKey(), value);
    }
}

void AutoLayoutView::slot_daleyClose()
{
    hide();
}

void AutoLayoutView::slot_FloatPreviewStatusChange(bool bisDrag)
{
    // The flag is set before showView reads it, so showing the view during a drag starts no timer.
    // stopCloseTimer then ends a countdown left from an earlier show.
    m_previewDragging = bisDrag;
    if (bisDrag) {
        showView();
        stopCloseTimer();
    } else {
        startCloseTimer();
    }
}

void AutoLayoutView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_closeTimer) {
        hide();
        return;
    }
    // Timers with other ids belong to the base class and must be passed on.
    QFrame::timerEvent(event);
}

void AutoLayoutView::enterEvent(QEvent *event)
{
    stopCloseTimer();
    QFrame::enterEvent(event);
}

void AutoLayoutView::leaveEvent(QEvent *event)
{
    startCloseTimer();
    QFrame::leaveEvent(event);
}

void AutoLayoutView::styleButtons()
{
    // setAutoAdjust and loadSavedMode may be called before initUi has made the buttons; the mode
    // is then kept without any styling.
    if (!m_autoButton || !m_freeButton) {
        return;
    }
    m_autoButton->setStyleSheet(m_isAutoAdjust ? SelectedStyle : UnselectedStyle);
    m_freeButton->setStyleSheet(m_isAutoAdjust ? UnselectedStyle : SelectedStyle);
}
