/*
 * Builds a frameless two-item menu by hand and turns a click on either item into a signal on the
 * notification hub. Its visibility has two drivers: the caller asks for show or hide through
 * setPopupVisible, and the enter and leave events keep a hover flag that can refuse the hide.
 * Leaving the pop-up hides it without any caller.
 */
#include "documents/scribble/saveblackboradpopview.h"

#include "model/notificationcenter.h"
#include "widgets/clickablewidgets.h"
#include "widgets/uiresourcemanager.h"

#include <QVBoxLayout>

namespace {

const int kWidth = 137;
const int kHeight = 72;
// Two items fill kHeight exactly, 2 * 36 = 72, since the layout has no spacing or margins.
const int kItemHeight = 36;

// Built once per process and shared by every pop-up.
const QString &topItemStyle()
{
    static const QString style = QStringLiteral(
        "QLabel {background-color:transparent;border-top-left-radius:6px;border-top-right-radius:6px; "
        "font-size:14px; color:white;}QLabel:hover {background-color: rgba(214, 229, 247, "
        "178);border-top-left-radius:6px;border-top-right-radius:6px; font-size: 14px;color:white;}");
    return style;
}

const QString &bottomItemStyle()
{
    static const QString style = QStringLiteral(
        "QLabel {background-color:transparent;border-bottom-left-radius:6px;border-bottom-right-radius:6px; "
        "font-size:14px; color:white;}QLabel:hover {background-color: rgba(214, 229, 247, "
        "178);border-bottom-left-radius:6px;border-bottom-right-radius:6px; font-size: 14px;color:white;}");
    return style;
}

ClickableQLabel *makeItem(QWidget *parent, const QString &name, const QString &key, const QString &style)
{
    auto *label = new ClickableQLabel(parent);
    label->setObjectName(name);
    label->setText(UiResourceManager::instance()->getString(key));
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setFixedSize(kWidth, kItemHeight);
    label->setStyleSheet(style);
    return label;
}

} // namespace

SaveBlackboradPopView::SaveBlackboradPopView(QWidget *parent)
    : QDialog(parent)
{
    setup();
}

void SaveBlackboradPopView::setup()
{
    // The first label also marks the pop-up as built. The constructor has already run setup, so a
    // later call changes nothing.
    if (m_saveCurrentLabel) {
        return;
    }
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // close() deletes the pop-up while hide() keeps it, so the code here only ever hides it.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(kWidth, kHeight);

    auto *frame = new QFrame(this);
    // The style sheet below selects by this name, which keeps the background off the labels
    // inside.
    frame->setObjectName(QStringLiteral("SaveBlackboradPopView"));
    frame->setGeometry(0, 0, kWidth, kHeight);
    frame->setStyleSheet(
        QStringLiteral("#SaveBlackboradPopView {background-color: rgba(58, 69, 81, 178);border-radius:6px}"));
    auto *layout = new QVBoxLayout(frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_saveCurrentLabel = makeItem(frame, QStringLiteral("itemLabelhidechat"), QStringLiteral("saveingBlackSaveCurrent"),
                                  topItemStyle());
    m_saveAllLabel =
        makeItem(frame, QStringLiteral("itemLabel"), QStringLiteral("saveingBlackSaveAlll"), bottomItemStyle());
    m_saveAllLabel->setMargin(0);
    layout->addWidget(m_saveCurrentLabel);
    layout->addWidget(m_saveAllLabel);
    frame->show();
    connect(m_saveCurrentLabel, &ClickableQLabel::clicked, this, &SaveBlackboradPopView::slot_saveBlackboard);
    connect(m_saveAllLabel, &ClickableQLabel::clicked, this, &SaveBlackboradPopView::slot_saveAllBlackboard);
}

void SaveBlackboradPopView::setPopupVisible(bool show, QWidget *anchor)
{
    if (show) {
        showAt(anchor);
        raise();
    } else if (!m_hovered) {
        // While the pointer is inside, the request is dropped and leaveEvent does the hiding
        // later.
        hide();
    }
}

void SaveBlackboradPopView::showAt(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    // An anchor at (500, 300) that is 40 high gives x = 500 - 137 - 10 = 353 and y = 300 - ((72 -
    // 40) >> 1) = 284.
    move(p.x() - width() - 10, p.y() - ((height() - anchor->height()) >> 1));
    show();
}

void SaveBlackboradPopView::enterEvent(QEvent *event)
{
    QDialog::enterEvent(event);
    m_hovered = true;
    show();
}

void SaveBlackboradPopView::leaveEvent(QEvent *event)
{
    QDialog::leaveEvent(event);
    m_hovered = false;
    hide();
}

void SaveBlackboradPopView::paintEvent(QPaintEvent *event)
{
    // The child frame paints the whole pop-up.
    Q_UNUSED(event)
}

void SaveBlackboradPopView::slot_saveBlackboard()
{
    // This item leaves the pop-up on screen until the pointer goes, unlike the save-all item.
    emit NotificationCenter::instance()->signal_saveBlackBoard();
}

void SaveBlackboradPopView::slot_saveAllBlackboard()
{
    // Hiding comes before the signal, so slots connected directly run with the pop-up already
    // gone.
    hide();
    emit NotificationCenter::instance()->signal_saveAllBlackBoard();
}
