/*
 * Keeps one video holder per user and stacks their tiles in a column. setup() has to come first,
 * as tiles are made only once the content frame exists; addStream() then finds or creates the
 * holder and gives it a tile, while removeHolder() and clear() undo both. The holder list decides
 * which holders are owned: one taken off it is deleted by the method that took it off.
 */
#include "preview/lianmaipreviewcontainer.h"

#include "model/classentry.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include <QtDebug>
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "store/profile.h"

#include <QVBoxLayout>

LianMaiPreviewContainer::LianMaiPreviewContainer(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("lianMaiPreviewContainer"));
}

LianMaiPreviewContainer::~LianMaiPreviewContainer()
{
    // The tiles still exist here, since the content frame that parents them is deleted later by
    // the base destructor.
    qDeleteAll(holders);
}

void LianMaiPreviewContainer::setup()
{
    // A second call would connect the notifications twice and add a second layout.
    if (contentFrame) {
        return;
    }
    qInfo().noquote() << "LianMaiPreviewContainer::setup";
    contentFrame = new QFrame(this);
    contentFrame->setObjectName(QStringLiteral("lianMaiPreviewContainerFrame"));
    contentFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *contentLayout = new QVBoxLayout(contentFrame);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(contentFrame, 0, Qt::AlignTop);
    layout->addStretch(1);
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &LianMaiPreviewContainer::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &LianMaiPreviewContainer::classEnd);
}

void LianMaiPreviewContainer::clear()
{
    // The member list is emptied first, so a lookup made while the holders are torn down cannot
    // return one that is being deleted.
    const QList<PreviewVideoHolder *> gone = holders;
    holders.clear();
    for (PreviewVideoHolder *holder : gone) {
        holder->reset();
        if (PreviewFrame *tile = holder->previewFrame()) {
            if (contentFrame) {
                contentFrame->layout()->removeWidget(tile);
            }
            holder->setPreviewFrame(nullptr);
            delete tile;
        }
        delete holder;
    }
}

PreviewVideoHolder *LianMaiPreviewContainer::addStream(User *user, QObject *source, int sourceType,
                                                       StreamType streamTypes)
{
    if (!user || !source) {
        return nullptr;
    }
    PreviewVideoHolder *holder = findHolder(user);
    if (!holder) {
        holder = new PreviewVideoHolder(user, sourceType, source, nullptr, unsigned(streamTypes), false);
        holders.append(holder);
    }
    // Also serves a holder added before setup(): the next call for that user gives it its missing
    // tile.
    if (!holder->previewFrame() && contentFrame) {
        auto *tile = new MainWindowPreviewFrame();
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setFixedHeight(tileHeight());
        contentFrame->layout()->addWidget(tile);
        holder->setPreviewFrame(tile);
    }
    return holder;
}

PreviewVideoHolder *LianMaiPreviewContainer::findHolder(User *user) const
{
    if (!user) {
        return nullptr;
    }
    for (PreviewVideoHolder *holder : holders) {
        // Compared by id, so a different User object with the same id finds the same holder.
        if (holder->userId() == user->id()) {
            return holder;
        }
    }
    return nullptr;
}

void LianMaiPreviewContainer::removeHolder(PreviewVideoHolder *holder)
{
    // A holder that is not in the list is not owned here, so it is left alone and not deleted.
    if (!holders.removeOne(holder)) {
        return;
    }
    if (PreviewFrame *tile = holder->previewFrame()) {
        holder->setPreviewFrame(nullptr);
        if (contentFrame) {
            contentFrame->layout()->removeWidget(tile);
        }
        tile->deleteLater();
    }
    holder->reset();
    delete holder;
}

void LianMaiPreviewContainer::classEnd(const ClassEntry *entry)
{
    classStatusUpdated(entry);
}

void LianMaiPreviewContainer::classStatusUpdated(const ClassEntry *entry)
{
    Q_UNUSED(entry)
}

void LianMaiPreviewContainer::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
}

int LianMaiPreviewContainer::tileHeight() const
{
    const bool wide = Profile::instance()->stringValue(QStringLiteral("ui.preview.aspectRatio"), QStringLiteral("4:3"))
                      == QLatin1String("16:9");
    // A column 320 wide gives a height of 180 for 16:9 and 240 for 4:3; a setting other than 16:9
    // counts as 4:3.
    return wide ? int(width() * 0.5625) : int(width() * 0.75);
}
