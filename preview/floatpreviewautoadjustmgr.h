#pragma once

#include <QObject>

// The process-wide arranger of the floating video previews: either it keeps
// them in an automatic arrangement or it leaves them where the user put them.
// GUI thread only.
class FloatPreviewAutoAdjustMgr : public QObject
{
    Q_OBJECT

public:
    static FloatPreviewAutoAdjustMgr *instance();

    // Stores the flag without re-arranging.
    void setAutoAdjustFlag(bool on);
    // Switches automatic arrangement on or off and re-arranges.
    void setIsAutoAdjustOn(bool on);
    bool isAutoAdjustOn() const { return m_autoAdjust; }

private:
    FloatPreviewAutoAdjustMgr() = default;

    bool m_autoAdjust = false;
};
