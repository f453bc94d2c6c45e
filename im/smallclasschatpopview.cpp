/*
 * Builds a frameless menu of two or three clickable labels, places it above an anchor and turns a
 * click into a signal on the notification hub. setup() has to run with a current class before the
 * menu has any content. The hover flag decides whether showPopView(false) may hide the menu, while
 * dismiss() hides it regardless. As long as the menu is visible it filters the application's
 * events to find out when to close.
 */
#include "im/smallclasschatpopview.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "report/reportcatalogue.h"
#include "widgets/clickablewidgets.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The gap between hiding the chat dialog and the grab, so the window system
// has taken the dialog off the screen before the snapshot reads it.
constexpr int SnapshotDelayMs = 50;
constexpr int MenuWidth = 154;
constexpr int MenuHeight = 145;
constexpr int ItemHeight = 46;

} // namespace

SmallclassChatPopView::SmallclassChatPopView(QWidget *parent)
    : QDialog(parent)
{
}

void SmallclassChatPopView::setup()
{
    const ClassEntry *entry = currentContextClass();
    // The frame doubles as the mark that the menu is built: a second call would otherwise add the
    // labels and hub connections twice. A call without a class leaves it null, so a later call can
    // still build the menu.
    if (!entry || m_frame) {
        return;
    }
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // close() deletes the menu, whereas hide() keeps it for the next show. The methods here
    // therefore hide it, and a holder needs a pointer that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const bool trial = entry->isExperienceLesson();
    // An experience lesson gets no upload entry, so its menu is one item shorter: 145 - 46 = 99
    // pixels.
    const int height = trial ? MenuHeight - ItemHeight : MenuHeight;
    setFixedSize(MenuWidth, height);

    m_frame = new QFrame(this);
    // The style sheet below selects by this name. That keeps the border image on the frame and off
    // the labels inside it.
    m_frame->setObjectName(QStringLiteral("smallclasschatpopview"));
    m_frame->setGeometry(0, 0, MenuWidth, height);
    m_frame->setStyleSheet(
        QStringLiteral("#smallclasschatpopview {border-image:url(:/bkg/images/hide_chat_to_snapshot.png);}"));
    auto *layout = new QVBoxLayout(m_frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 14, 0, 24);
    m_frame->show();

    connect(addItem(QStringLiteral("itemLabel"), QStringLiteral("hidechatviewtosnap")), &ClickableQLabel::clicked, this,
            &SmallclassChatPopView::slot_labelclicked);
    connect(addItem(QStringLiteral("itemLabelhidechat"), QStringLiteral("chatviewsnap")), &ClickableQLabel::clicked,
            this, &SmallclassChatPopView::slotSnaplabelclicked);
    if (!trial) {
        connect(addItem(QStringLiteral("itemLabelScanUpload"), QStringLiteral("qrcodeupload")),
                &ClickableQLabel::clicked, this, &SmallclassChatPopView::slot_onScanUploadBtnClicked);
    }

    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_showSmallClassChatPopViewAndSnapshot, this,
            &SmallclassChatPopView::slot_showSmallClassChatPopView);
    connect(hub, &NotificationCenter::signal_appMouseRelease, this, &SmallclassChatPopView::slot_onHide);
}

// Entries stack from top to bottom in the order of the calls. The label is returned so that
// setup() can connect its click.
ClickableQLabel *SmallclassChatPopView::addItem(const QString &objectName, const QString &textKey)
{
    auto *label = new ClickableQLabel(m_frame);
    label->setObjectName(objectName);
    label->setFixedSize(138, 36);
    label->setAlignment(Qt::AlignCenter);
    label->setText(UiResourceManager::instance()->getString(textKey));
    label->setStyleSheet(
        QStringLiteral("QLabel {background-color: transparent; font-size: 14px;color:#5e5e5e;}QLabel:hover "
                       "{background-color: #5fa2ee; font-size: 14px; border-radius:0px;color:white;}"));
    m_frame->layout()->addWidget(label);
    m_frame->layout()->setAlignment(label, Qt::AlignHCenter);
    return label;
}

void SmallclassChatPopView::showPopView(bool show, QWidget *anchor)
{
    if (show) {
        // A request to show without an anchor changes nothing, as there is no place to put the
        // menu.
        if (anchor) {
            showAbove(anchor);
        }
        return;
    }
    // When the pointer moves from the button onto the menu, a request to hide must not close it
    // under the pointer. leaveEvent() hides it later.
    if (!m_hovered) {
        hide();
    }
}

void SmallclassChatPopView::showAbove(QWidget *anchor)
{
    const QPoint anchorTopLeft = anchor->mapToGlobal(QPoint(0, 0));
    // Half the difference in width centres the menu: at 154 pixels over a 40 pixel anchor it
    // starts (154 - 40) / 2 = 57 pixels to the anchor's left. Its bottom edge meets the anchor's
    // top.
    move(anchorTopLeft.x() - ((width() - anchor->width()) >> 1), anchorTopLeft.y() - height());
    show();
    raise();
}

void SmallclassChatPopView::slot_labelclicked()
{
    hide();
    emit NotificationCenter::instance()->signal_showSmallClassChatView(false);
    // The timer is bound to this menu, so no snapshot is taken if the menu is deleted during the
    // delay.
    QTimer::singleShot(SnapshotDelayMs, this, &SmallclassChatPopView::slot_daleyTakeSnapshow);
    reportUserOperation(QStringLiteral("common"), QStringLiteral("56"), QStringLiteral("hide_chatview_printscreen"),
                        ReportParams(), QStringLiteral("hide_chatview_to_snap"), 0);
}

void SmallclassChatPopView::slotSnaplabelclicked()
{
    // A chosen entry closes the menu, which must not be in the picture
    // either: the grab waits as for the chat dialog above.
    dismiss();
    QTimer::singleShot(SnapshotDelayMs, this, &SmallclassChatPopView::slot_daleyTakeSnapshow);
}

void SmallclassChatPopView::slot_onScanUploadBtnClicked()
{
    // A chosen entry closes the menu, which would stand over the upload
    // window otherwise.
    dismiss();
    emit NotificationCenter::instance()->signal_scanuploadshot(QStringLiteral("im"));
}

void SmallclassChatPopView::slot_daleyTakeSnapshow()
{
    emit NotificationCenter::instance()->signal_takeSnapshot();
}

void SmallclassChatPopView::slot_showSmallClassChatPopView(bool show)
{
    // Shows the menu where it last stood, as no anchor comes with this signal, and hides it even
    // under the pointer.
    setVisible(show);
}

void SmallclassChatPopView::slot_onHide() {}

void SmallclassChatPopView::enterEvent(QEvent *event)
{
    m_hovered = true;
    show();
    QDialog::enterEvent(event);
}

void SmallclassChatPopView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    hide();
    QDialog::leaveEvent(event);
}

void SmallclassChatPopView::dismiss()
{
    // Cleared here as well as in hideEvent(), which does not run when the menu is already hidden.
    m_hovered = false;
    hide();
}

void SmallclassChatPopView::showEvent(QShowEvent *event)
{
    // A filter on the application sees the events of all its widgets, so it is installed only
    // while the menu is visible. Qt does not install the same filter twice, so a repeated show
    // adds no second call.
    qApp->installEventFilter(this);
    QDialog::showEvent(event);
}

void SmallclassChatPopView::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    // Hidden under the pointer, the menu hears no leave: the next show
    // starts unhovered.
    m_hovered = false;
    QDialog::hideEvent(event);
}

bool SmallclassChatPopView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // The Escape is the menu's: the chat under it stays.
        dismiss();
        return true;
    }
    // A press reaches the filter for native window objects too, and only widgets are considered
    // here. The press is not consumed, so the widget under the pointer still reacts to the click
    // that closes the menu.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        !frameGeometry().contains(static_cast<QMouseEvent *>(event)->globalPos())) {
        dismiss();
    }
    return QDialog::eventFilter(watched, event);
}

void SmallclassChatPopView::paintEvent(QPaintEvent *)
{
    // The inner frame's border image is the whole background.
}
