/*
 * Shows the tile of the first holder at a fixed size and hides the whole frame when no holder is
 * left. Adding a stream or switching the screen mode leads to resizeFirstTile, which sets the size
 * at once and leaves the refit of tile and video to a timer. Both removal paths end in
 * hideWhenEmpty, and the next added stream shows the frame again.
 */
#include "preview/actorsiblpreviewframe.h"

#include "widgets/mainwindowbase.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "store/profile.h"
#include "stream/playeradapter.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QtDebug>

ActorsIBLPreviewFrame::ActorsIBLPreviewFrame()
{
    // Created without a parent; setLayout makes it a child of this frame.
    spacer = new QFrame;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    spacer->setFixedHeight(1);
}

ActorsIBLPreviewFrame::~ActorsIBLPreviewFrame()
{
    // Covers a frame whose setupLayout never ran. A spacer that is already a child leaves its
    // parent on deletion, so it is not deleted twice.
    delete spacer;
}

PreviewVideoHolder *ActorsIBLPreviewFrame::addStream(User *user, QObject *source, int sourceType, StreamType streamTypes)
{
    PreviewVideoHolder *holder = ActorsPreviewFrame::addStream(user, source, sourceType, streamTypes);
    if (!holders.isEmpty()) {
        MainWindowBase *window = MainWindowBase::instance();
        // Without a main window the normal width applies. Width 320 gives a height of 180 at 16:9
        // or 240 at 4:3; width 240 gives 135 or 180.
        const int width = window && window->isInFullScreen() ? 320 : 240;
        const bool wide = Profile::instance()->stringValue(QStringLiteral("ui.preview.aspectRatio"), QStringLiteral("4:3"))
                          == QLatin1String("16:9");
        resizeFirstTile(width, wide ? int(width * 0.5625) : int(width * 0.75));
        show();
        // Reports 1 however many holders there are, since only the first one is sized and shown.
        emit signal_previewNumChanged(1);
    }
    return holder;
}

void ActorsIBLPreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    ActorsPreviewFrame::removeStream(userId, streamTypes);
    hideWhenEmpty();
}

void ActorsIBLPreviewFrame::reset()
{
    ActorsPreviewFrame::reset();
    hide();
}

void ActorsIBLPreviewFrame::setupLayout()
{
    if (boxLayout) {
        return;
    }
    boxLayout = new QHBoxLayout;
    boxLayout->setSpacing(0);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // The spacer is first in the box and takes up spare width.
    boxLayout->addWidget(spacer, 0, Qt::AlignTop);
    setLayout(boxLayout);
}

void ActorsIBLPreviewFrame::showFullScreen()
{
    qInfo().noquote() << "ActorsIBLPreviewFrame::showFullScreen";
    resizeFirstTile(320, 240);
}

void ActorsIBLPreviewFrame::showNormal()
{
    qInfo().noquote() << "ActorsIBLPreviewFrame::showNormal";
    resizeFirstTile(240, 180);
}

void ActorsIBLPreviewFrame::resizePreviewFrame()
{
    if (holders.isEmpty()) {
        return;
    }
    PreviewVideoHolder *holder = holders.first();
    PreviewFrame *tile = holder->previewFrame();
    // The timer calls this later, when the tile may be gone or already fitted, so both cases are
    // checked again.
    if (!tile || !tile->isSizeChanged()) {
        return;
    }
    tile->updateLayout();
    if (holder->sourceType() == VideoHolder::PlayerSource) {
        if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
            player->updateVideoGeometry();
        }
    }
}

void ActorsIBLPreviewFrame::detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder)
{
    ActorsPreviewFrame::detachVideoHolder(holder, deleteHolder);
    hideWhenEmpty();
}

void ActorsIBLPreviewFrame::resizeFirstTile(int width, int height)
{
    // The height is set even without holders, so the frame has it before a tile arrives.
    setFixedHeight(height);
    if (holders.isEmpty()) {
        return;
    }
    if (PreviewFrame *tile = holders.first()->previewFrame()) {
        tile->setFixedSize(width, height);
    }
    // Waiting for the event loop lets the new size take effect first. The timer is bound to this
    // frame and does not fire after its destruction.
    QTimer::singleShot(1, this, &ActorsIBLPreviewFrame::resizePreviewFrame);
}

// Each call that finds no holders sends 0 again, so receivers must accept repeats.
void ActorsIBLPreviewFrame::hideWhenEmpty()
{
    if (holders.isEmpty()) {
        hide();
        emit signal_previewNumChanged(0);
    }
}
