#pragma once

#include "preview/previewcontrolbar.h"

// The control bar of the Qy classroom look. Only its board button is here:
// it shows "enter board" while the preview is off the board and "leave board"
// while its member is authorised onto it.
class QyPreviewControlBar : public PreviewControlBar
{
    Q_OBJECT

public:
    QyPreviewControlBar(QWidget *parent, PreviewVideoHolder *holder);

    void setupUi() override;
    // Sets the board button's images from the preview's on-board state.
    void updateBoardButton();

private:
    QPushButton *m_boardButton = nullptr;
};
