#pragma once

#include "documents/bars/pagescontrolbar.h"

// The page bar in the classroom's own look: a dark rounded frame with the
// classroom's button icons. A teacher's bar is usable only once the class's
// documents are recovered and while the class lets the teacher operate.
class QyPageControlBar : public PagesControlBar
{
    Q_OBJECT

public:
    QyPageControlBar(const QString &containerID, QWidget *parent);

    void setupUi() override;

public slots:
    void enableUserOperate(bool enable);

protected:
    // The frame paints its own background.
    void initBackground() override;
    QPushButton *createButton(const QString &objectName, const QSize &size, const QString &normalIcon,
                              const QString &hoverIcon, const QString &toolTip) override;
};
