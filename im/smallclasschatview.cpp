/*
 * Assembles the chat dialog and follows two hub signals: one shows or hides the dialog, the other
 * shows or hides the snapshot menu above the button that comes along as anchor. The menu is a
 * separate window with a lifetime of its own, so its pointer is tested before each use. The dialog
 * has no system frame, so the mouse handlers move it and paintEvent() draws its background.
 */
#include "im/smallclasschatview.h"

#include "model/notificationcenter.h"
#include "im/imframe.h"
#include "im/smallclasschatpopview.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {
// The one live chat view; it registers itself while it exists.
SmallClassChatView *s_instance = nullptr;
} // namespace

SmallClassChatView *SmallClassChatView::instance()
{
    return s_instance;
}

SmallClassChatView::SmallClassChatView(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("smallClassChatFrame"));
    setStyleSheet(QStringLiteral("#smallClassChatFrame {border-radius: 6px;}"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(0);
    header->addWidget(createTitleLabel(), 0, Qt::AlignLeft);
    header->addStretch(1);
    header->addWidget(createCloseButton(), 0, Qt::AlignRight);
    layout->addLayout(header, 1);
    // Has to come before the next line, which puts the chat frame it creates into the layout.
    createImFrame();
    layout->addWidget(m_chatFrame, 0, Qt::AlignHCenter);

    hide();
    setFixedSize(340, 469);
    // The menu lives with the dialog's parent, beside the dialog rather than in it.
    m_popView = new SmallclassChatPopView(parentWidget());
    // Without a current class the menu stays empty, but the pointer is set all the same.
    m_popView->setup();
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_showSmallClassChatView, this,
            &SmallClassChatView::slot_showSmallClassChatView);
    connect(hub, &NotificationCenter::signal_showSmallClassChatViewHideAndSnapshot, this,
            &SmallClassChatView::slot_showSmallClassChatViewHideAndTakeSnapShot);
    m_background.load(QStringLiteral(":/bkg/images/backup_smallclass_chat.9.png"), "SmallClassChatView:");
    // A later view takes over the registration from an earlier one.
    s_instance = this;
}

QLabel *SmallClassChatView::createTitleLabel()
{
    auto *title = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("smallclassChat")), this);
    title->setMargin(0);
    title->setStyleSheet(QStringLiteral("QLabel {margin-left:0px;margin-top:0px;padding:0px 0px 0px 0px;border: "
                                        "0px;color:#262626;font-size:16px;}"));
    title->setFixedSize(50, 30);
    return title;
}

QPushButton *SmallClassChatView::createCloseButton()
{
    auto *closeButton = new QPushButton(this);
    closeButton->setObjectName(QStringLiteral("smallClassChatCloseButton"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setFixedSize(14, 14);
    closeButton->setStyleSheet(
        QStringLiteral("QPushButton{background-image:url(:/icon/images/icon_smallclass_chat_close.png);"
                       "background-repeat: none;background-position: center;}"));
    connect(closeButton, &QPushButton::clicked, this, &SmallClassChatView::slot_hideFrame);
    return closeButton;
}

void SmallClassChatView::createImFrame()
{
    m_chatFrame = new ImFrame(this);
    m_chatFrame->setup();
    // The dialog's 340 pixels less the layout's margins of 11 on each side.
    m_chatFrame->setFixedWidth(318);
    m_chatFrame->setObjectName(QStringLiteral("imFrame"));
    m_chatFrame->setStyleSheet(QStringLiteral(
        "#imFrame {margin: 0px 0px 0px 0px;padding:2px 0px 0px 0px;background:white;border-bottom-right-radius:6px;"
        "border-bottom-left-radius:6px;border-top:1px solid #ededed;font-size:14px;}"));
}

SmallClassChatView::~SmallClassChatView()
{
    // If a second view registered before this one was deleted, its registration must stay.
    if (s_instance == this) {
        s_instance = nullptr;
    }
    // Without a parent nobody else would ever delete the menu.
    if (m_popView && !m_popView->parent()) {
        delete m_popView.data();
    }
}

void SmallClassChatView::hidePopView()
{
    if (m_popView) {
        m_popView->showPopView(false, nullptr);
    }
}

void SmallClassChatView::slot_hideFrame()
{
    hide();
    // Only the close button's path emits this. A hide that comes from the hub does not, so a
    // listener can tell the user's closing from a hide around a snapshot.
    emit signal_hide();
    hidePopView();
}

void SmallClassChatView::slot_showSmallClassChatView(bool show)
{
    if (show) {
        QDialog::show();
        return;
    }
    hide();
    hidePopView();
}

void SmallClassChatView::slot_showSmallClassChatViewHideAndTakeSnapShot(bool show, QObject *anchor)
{
    if (m_popView) {
        // The hub passes the anchor as a plain object. One that is not a widget becomes null here,
        // and the menu then ignores a request to show; a request to hide needs no anchor.
        m_popView->showPopView(show, qobject_cast<QWidget *>(anchor));
    }
}

void SmallClassChatView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    raise();
    if (event->type() == QEvent::MouseButtonPress) {
        m_dragging = true;
        // Kept in the dialog's own coordinates, so that subtracting it from the pointer's global
        // position gives the dialog's new top left corner. A press at (20, 10) with the pointer
        // now at (500, 300) puts the corner at (480, 290).
        m_pressOffset = event->pos();
    }
    event->accept();
}

void SmallClassChatView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        return;
    }
    QPoint target = event->globalPos() - m_pressOffset;
    // Kept inside the main window's area: the window that holds the
    // dialog's parent.
    if (const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr) {
        QPoint inWindow = window->mapFromGlobal(target);
        // In a window 1000 pixels wide the 340 pixel dialog may stand at 0 to 660. The inner qMax
        // keeps the upper bound from going below the lower one: in a window 300 pixels wide both
        // are 0 and the dialog stays at the left edge.
        inWindow.setX(qBound(0, inWindow.x(), qMax(0, window->width() - width())));
        inWindow.setY(qBound(0, inWindow.y(), qMax(0, window->height() - height())));
        target = window->mapToGlobal(inWindow);
    }
    // move() takes global coordinates for a top-level window but the parent's coordinates for an
    // embedded widget, so the global target is converted only in the second case.
    move(isWindow() || !parentWidget() ? target : parentWidget()->mapFromGlobal(target));
    event->accept();
}

void SmallClassChatView::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_dragging = false;
}

void SmallClassChatView::hideEvent(QHideEvent *event)
{
    if (m_popView) {
        // dismiss() rather than hidePopView(), which would leave the menu standing while the
        // pointer is over it.
        m_popView->dismiss();
    }
    QDialog::hideEvent(event);
}

void SmallClassChatView::paintEvent(QPaintEvent *)
{
    m_background.paint(this, "SmallClassChatView::paintEvent:");
}
