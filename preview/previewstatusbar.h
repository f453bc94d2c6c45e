#pragma once

#include <QFrame>
#include <QPointer>

class VideoHolder;

// The strip over a tile that shows the member's volume and network quality.
class PreviewStatusBar : public QFrame
{
    Q_OBJECT

public:
    PreviewStatusBar(QWidget *parent, VideoHolder *holder);
    ~PreviewStatusBar() override;

    virtual void setupUi();
    // Whether the bar's network pop-up is open.
    bool isNetworkPopupOpen() const { return !m_networkPopup.isNull(); }

protected:
    QPointer<VideoHolder> m_holder;
    QPointer<QWidget> m_networkPopup;
};
