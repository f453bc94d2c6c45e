/*
 * Draws a short hint on a nine-patch background in a fixed-size box, which its owner shows and
 * moves along with the pointer.
 */
#include "tools/snappopupview.h"

#include "widgets/uiresourcemanager.h"

#include <QLabel>
#include <QVBoxLayout>

SnapPopupView::SnapPopupView(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The box stays close to the pointer; without this it could catch clicks and moves meant for
    // the mask.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(121, 73);
    m_background.load(QStringLiteral(":/bkg/images/bg_scribbleframe_pop.9.png"), "SnapPopupView:");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *hint = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("snapcursorhint")), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:white;font-size:12px;background:transparent;"));
    layout->addWidget(hint);
    hide();
}

void SnapPopupView::moveToCursor(const QPoint &pos)
{
    // A pointer at (100, 50) puts the top-left corner at (107, 57).
    move(pos + QPoint(7, 7));
}

void SnapPopupView::paintEvent(QPaintEvent *)
{
    m_background.paint(this, "SnapPopupView::paintEvent:");
}
