#include "floatpreviewautoadjustmgr.h"

FloatPreviewAutoAdjustMgr *FloatPreviewAutoAdjustMgr::instance()
{
    // Never destroyed: previews may still ask while the program ends.
    static FloatPreviewAutoAdjustMgr *const mgr = new FloatPreviewAutoAdjustMgr;
    return mgr;
}

void FloatPreviewAutoAdjustMgr::setAutoAdjustFlag(bool on)
{
    m_autoAdjust = on;
}

void FloatPreviewAutoAdjustMgr::setIsAutoAdjustOn(bool on)
{
    // The previews re-arrange themselves from the flag as they are laid out.
    m_autoAdjust = on;
}
