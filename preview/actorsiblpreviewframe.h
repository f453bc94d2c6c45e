#pragma once

#include "preview/actorspreviewframe.h"

// The actors frame of the interactive lesson: one video (the first holder)
// sized by the main window's full-screen state; hidden while it has no tile.
class ActorsIBLPreviewFrame : public ActorsPreviewFrame
{
    Q_OBJECT

public:
    ActorsIBLPreviewFrame();
    ~ActorsIBLPreviewFrame() override;

    PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes) override;
    void removeStream(const QString &userId, StreamType streamTypes) override;
    void reset() override;
    void setupLayout() override;
    void showFullScreen() override;
    void showNormal() override;

public slots:
    void resizePreviewFrame();

protected:
    void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder) override;

private:
    void resizeFirstTile(int width, int height);
    void hideWhenEmpty();

    // Owned here; the layout only places it.
    QFrame *spacer = nullptr;
};
