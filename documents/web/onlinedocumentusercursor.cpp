/*
 * Draws a small pointer image with a name beside it and removes itself once its life is used up.
 * The life is a number of milliseconds: moveTo fills it up to 5000, and timerEvent takes off the
 * clock time passed since the last count until none is left and the deletion is queued.
 */
#include "documents/web/onlinedocumentusercursor.h"

#include "foundation/clock.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QTimerEvent>

OnlineDocumentUserCursor::OnlineDocumentUserCursor(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OnlineDocCursor"));
    setWindowTitle(QCoreApplication::translate("OnlineDocCursor", "Form"));
    resize(300, 24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_cursor = new QFrame(this);
    m_cursor->setObjectName(QStringLiteral("cursor"));
    m_cursor->setGeometry(1, 1, 22, 22);
    m_cursor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cursor->setFrameShape(QFrame::StyledPanel);
    m_cursor->setFrameShadow(QFrame::Raised);
    m_cursor->setStyleSheet(
        QStringLiteral("border-image:url(':/icon/images/online_document_user_cusor.png'); border: 0px;"));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setGeometry(28, 0, 44, 24);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_label->setMinimumSize(44, 24);
    m_label->setMaximumSize(16777214, 24);
    m_label->setScaledContents(false);
    m_label->setMargin(0);
    m_label->setIndent(0);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A member's name is never markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral(
        "border-image:url(':/icon/images/online_document_user_label.png') 3 3 3 15;border-top:3px transparent; "
        "border-bottom: 3px transparent; border-right: 3px transparent; border-left: 15px;padding:0px 7px 0px "
        "0px;font: 12px; color: #00fed1;"));

    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);

    // The count starts from the present time. From 0, the first tick would take the whole clock
    // reading as elapsed and use up the initial 1000 ms at once.
    m_lifeTimerId = startTimer(500, Qt::CoarseTimer);
    m_countedAtMs = Clock::nowMs();
}

OnlineDocumentUserCursor::~OnlineDocumentUserCursor() = default;

void OnlineDocumentUserCursor::setUserName(const QString &name)
{
    m_userName = name;
    m_label->setText(name);
    // No layout manages the label, so it is resized by hand to the new text. It starts at x 28 in
    // a widget 300 wide, which leaves 272 pixels before a long name is clipped.
    m_label->adjustSize();
}

void OnlineDocumentUserCursor::moveTo(const QPoint &point)
{
    m_remainingLifeMs = 5000;
    m_countedAtMs = Clock::nowMs();
    move(point);
}

void OnlineDocumentUserCursor::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_lifeTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    // The clock is the wall clock: one set back counts nothing.
    const qint64 now = Clock::nowMs();
    // The bounds keep the time taken off between 0 and the life left, so the life never drops
    // below 0 and a huge clock jump still fits an int. With 300 ms left and 500 passed, 300 is
    // taken off.
    m_remainingLifeMs -= int(qBound<qint64>(0, now - m_countedAtMs, m_remainingLifeMs));
    m_countedAtMs = now;
    if (m_remainingLifeMs <= 0) {
        killTimer(m_lifeTimerId);
        m_lifeTimerId = 0;
        deleteLater();
    }
}
