/*
 * Freezes the primary screen into a label, lays the selection mask over it and turns the rectangle
 * the mask reports into a JPEG. takeSnapImage fills the label, starts the mask and shows the
 * window; the mask's two signals then lead to the send path or the save path. Both paths cut from
 * the picture the label still holds, and both end by hiding the window, which is what lets the
 * next takeSnapImage run.
 */
#include "tools/snapshot/takesnapshootview.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "store/profile.h"
#include "tools/snapshot/snapmaskframe.h"
#include "im/snapshottools.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

namespace {

// The selected part of the frozen picture; null without a picture.
QPixmap cut(const QLabel *label, const QPoint &start, const QPoint &end)
{
    const QPixmap picture = label->pixmap(Qt::ReturnByValue);
    if (picture.isNull()) {
        return QPixmap();
    }
    // The end corner is exclusive: from (10, 20) to (110, 70) the copy is 100 x 50 pixels.
    return picture.copy(start.x(), start.y(), end.x() - start.x(), end.y() - start.y());
}

} // namespace

TakeSnapshootView::TakeSnapshootView(QWidget *parent)
    : QMainWindow(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("ovsnapshoot"));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    m_centerLabel = new QLabel(this);
    m_centerLabel->setObjectName(QStringLiteral("shtcenterlabel"));
    m_centerLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_mask = new SnapMaskFrame(this);
    connect(m_mask, &SnapMaskFrame::selectedSnap, this, &TakeSnapshootView::selectSnapResult);
    connect(m_mask, &SnapMaskFrame::savepicture, this, &TakeSnapshootView::snapsavetoLocal);
}

void TakeSnapshootView::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Neither child is in a layout, so both are stretched by hand. Equal sizes from the same
    // origin let the mask's coordinates serve as picture coordinates.
    m_centerLabel->resize(width(), height());
    m_mask->resize(width(), height());
}

void TakeSnapshootView::takeSnapImage()
{
    // While the window is up, a new grab would photograph the window itself and replace the
    // picture being selected from.
    if (isVisible()) {
        return;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QSize size = screen->size();
    resize(size);
    setGeometry(0, 0, size.width(), size.height());
    // Grabbed before show(), so that this window is not in its own picture. Window id 0 stands for
    // the whole screen.
    m_centerLabel->setPixmap(screen->grabWindow(0, 0, 0, size.width(), size.height()));
    m_mask->startSelecting();
    show();
}

void TakeSnapshootView::selectSnapResult(QPoint start, QPoint end)
{
    // The corners were passed by value, so clearing the mask first does not lose the rectangle.
    m_mask->resetSelection();
    update();
    // Backwards, empty, or the cancel action's (0, 0) corners.
    if (!(start.x() < end.x() && start.y() < end.y())) {
        hide();
        return;
    }
    const ClientContext *context = ClientContext::instance();
    if (!context || !context->currentUser()) {
        hide();
        return;
    }
    QString fileName;
    const QString path = getSendPicPath(fileName);
    const QPixmap picture = cut(m_centerLabel, start, end);
    // Both destinations below are given the path of the written file, so neither is tried unless
    // the save succeeded. Their switches are independent: the picture can go to both, one or
    // neither.
    if (!picture.isNull() && picture.save(path, "JPG")) {
        const int width = end.x() - start.x();
        const int height = end.y() - start.y();
        if (Profile::instance()->stringValue(QStringLiteral("ui.control.snapshot.toChat"), QStringLiteral("true")) ==
            QLatin1String("true")) {
            sendSnapshotToChat(fileName, width, height, path, this);
        }
        if (Profile::instance()->stringValue(QStringLiteral("ui.control.snapshot.toThirdPartyServer"),
                                             QStringLiteral("false")) == QLatin1String("true")) {
            uploadSnapshotToLesson(fileName, width, height, path, this);
        }
    }
    // Also reached when the picture could not be written: the signals say that the send action has
    // run, not that a picture arrived.
    hide();
    emit selectedSnapOK();
    // A sent snapshot lands in the chat: the classroom's side panels show
    // their messages.
    emit NotificationCenter::instance()->signal_snapshotSendHandled();
}

void TakeSnapshootView::snapsavetoLocal(QPoint start, QPoint end)
{
    m_mask->resetSelection();
    update();
    QString fileName;
    const QString path = getDownloadPicPath(fileName);
    if (path.isEmpty()) {
        popTipDialogWithKey(QStringLiteral("snapsavedfailed"), true, this);
        hide();
        return;
    }
    const QPixmap picture = cut(m_centerLabel, start, end);
    // The kept copy is written at quality 100; the send path leaves the quality to Qt's default.
    if (!picture.isNull() && picture.save(path, "JPG", 100)) {
        popTipDialog(UiResourceManager::instance()->getString(QStringLiteral("snapsavedsucess")).arg(path), true, this);
    } else {
        popTipDialogWithKey(QStringLiteral("snapsavedfailed"), true, this);
    }
    hide();
}
