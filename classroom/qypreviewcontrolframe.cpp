/*
 * Borrows the control bar of one preview tile at a time and shows it in a small window at the
 * tile's bottom edge. attach() moves the bar in and remembers its home; detach() and reset() give
 * it back and hide the window. A detach can be delayed by a timer, with the holder kept in
 * m_pending until it fires.
 */
#include "classroom/qypreviewcontrolframe.h"

#include "preview/previewframe.h"
#include "preview/videoholder.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char *const kBarName = "simplePreviewControlBar";
}

QyPreviewControlFrame::QyPreviewControlFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("qyPreviewControlFrame"));
    // A window of its own, so that it can hover over floating windows too.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_detachTimer = new QTimer(this);
    m_detachTimer->setSingleShot(true);
    // Leaves 50 ms in which attach() for the same holder can cancel the detach, so the bar does
    // not flicker away.
    m_detachTimer->setInterval(50);
    connect(m_detachTimer, &QTimer::timeout, this, &QyPreviewControlFrame::onDetachTimeout);
}

// A bar still held goes with the frame: its tile is being torn down too.
QyPreviewControlFrame::~QyPreviewControlFrame() = default;

void QyPreviewControlFrame::attach(PreviewVideoHolder *holder)
{
    if (!holder || !m_attachEnabled) {
        return;
    }
    if (m_pending == holder) {
        m_detachTimer->stop();
        m_pending = nullptr;
    }
    if (m_attached != holder) {
        // The previous tile's bar must go back before m_bar and m_barHome are overwritten, or it
        // would stay in this window.
        giveBarBack();
        m_attached = holder;
        PreviewFrame *tile = holder->previewFrame();
        QWidget *bar = tile ? tile->findChild<QWidget *>(QLatin1String(kBarName)) : nullptr;
        if (bar) {
            m_bar = bar;
            // Read before addWidget(), which makes this frame the bar's parent.
            m_barHome = bar->parentWidget();
            layout()->addWidget(bar);
            bar->show();
        }
    }
    place();
    show();
    raise();
}

void QyPreviewControlFrame::requestDetach(PreviewVideoHolder *holder)
{
    if (!holder) {
        // A new tile takes over: the previous one goes at once.
        m_detachTimer->stop();
        if (m_pending) {
            PreviewVideoHolder *pending = m_pending;
            m_pending = nullptr;
            detach(pending);
        }
        return;
    }
    // Only one detach can be pending; a new request replaces the holder and restarts the delay.
    m_pending = holder;
    m_detachTimer->start();
}

void QyPreviewControlFrame::detach(PreviewVideoHolder *holder)
{
    if (m_pending == holder) {
        m_detachTimer->stop();
        m_pending = nullptr;
    }
    // A late request for a tile already replaced is ignored: if A is pending when B attaches, the
    // timeout for A leaves B's bar in place.
    if (!holder || m_attached != holder) {
        return;
    }
    giveBarBack();
    m_attached = nullptr;
    hide();
}

void QyPreviewControlFrame::reset()
{
    m_detachTimer->stop();
    m_pending = nullptr;
    giveBarBack();
    m_attached = nullptr;
    hide();
}

void QyPreviewControlFrame::setAttachEnabled(bool enabled)
{
    m_attachEnabled = enabled;
    if (!enabled && m_attached) {
        detach(m_attached);
    }
}

void QyPreviewControlFrame::onAttacherRepositioned()
{
    if (m_attached && isVisible()) {
        place();
    }
}

void QyPreviewControlFrame::onDetachTimeout()
{
    if (PreviewVideoHolder *pending = m_pending) {
        m_pending = nullptr;
        detach(pending);
    }
}

void QyPreviewControlFrame::giveBarBack()
{
    if (m_bar && m_barHome) {
        m_bar->setParent(m_barHome);
        // The tile's bars sit in its content frame's column, the control bar last.
        if (auto *column = qobject_cast<QVBoxLayout *>(m_barHome->layout())) {
            column->addWidget(m_bar, 0, Qt::AlignBottom);
        }
        // setParent() hides a widget, so the bar has to be shown again.
        m_bar->show();
    }
    m_bar = nullptr;
    m_barHome = nullptr;
}

void QyPreviewControlFrame::place()
{
    PreviewFrame *tile = m_attached ? m_attached->previewFrame() : nullptr;
    if (!tile) {
        return;
    }
    // A 320 x 180 tile at global (100, 50) has its bottom centre at (260, 230); a 200 x 40 frame
    // then moves to (160, 190), flush with the tile's lower edge.
    const QPoint bottomCentre = tile->mapToGlobal(QPoint(tile->width() / 2, tile->height()));
    move(bottomCentre.x() - width() / 2, bottomCentre.y() - height());
}
