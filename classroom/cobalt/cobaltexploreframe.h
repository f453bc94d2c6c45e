#pragma once

#include "classroom/exploreframe.h"

#include <QPointer>

class CobaltControlPanel;

// The side frame of the Cobalt look (one-to-one class, profile "ui.style"
// "cobalt"): in class mode 1 the speaking-time and star panel in place of
// the chat, which stays built but hidden; the chat in any other mode.
// GUI thread only.
class CobaltExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit CobaltExploreFrame(QWidget *parent = nullptr);
    ~CobaltExploreFrame() override;

    void setup() override;
    CobaltControlPanel *controlPanel() const;

private:
    QPointer<CobaltControlPanel> m_controlPanel;
};
