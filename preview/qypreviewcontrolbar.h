#pragma once

#include "preview/previewcontrolbar.h"

// The Qy look of a tile's control bar, shown in the hover control frame over
// a teacher's pointed-at tile: reward, authorisation, camera and microphone
// of that member (and, in a partial small class, putting the student's
// stream on the board). It sizes itself from the buttons it shows and
// reports each width, so that its window follows. GUI thread only.
class QyPreviewControlBar : public PreviewControlBar
{
    Q_OBJECT

public:
    QyPreviewControlBar(QWidget *parent, PreviewVideoHolder *holder);

    void setupUi() override;
    // Stores the holder only: the tile's own bar forwards its events.
    void setVideoHolder(PreviewVideoHolder *holder) override;
    // The board button's images from the holder's stream-authorise state.
    void updateBoardButton();
    int iconSize() const { return m_iconSize; }

signals:
    void signal_widthChanged(int width);

public slots:
    void previewRendered() override;
    void onClassStatusUpdated(const ClassEntry *entry) override;
    void toggleAuthorizeStream();
    void updateWidth();

protected:
    QPushButton *createButton(const QString &name, const QSize &size, const QString &normalIcon,
                              const QString &hoverIcon, const QString &toolTip) override;
    void updateCameraButton() override;
    void updateMicButton() override;
    void updateAuthorizeButton() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_authorizeStreamButton = nullptr;
    int m_iconSize = 23;
    QString m_normalStyle;
    QString m_transparentStyle;
};
