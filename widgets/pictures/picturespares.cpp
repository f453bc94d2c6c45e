/*
 * Sizes the stock of spares from the highest demand seen on the current page and a short queue of
 * earlier ones.
 */
#include "widgets/pictures/picturespares.h"

#include <QtGlobal>

void PictureSpares::pageComing()
{
    m_kept = true;
    // A page that wanted nothing is not queued, so it pushes no useful peak out.
    if (m_pagePeak > 0) {
        m_recentPeaks.push_back(m_pagePeak);
        m_pagePeak = 0;
        while (int(m_recentPeaks.size()) > RecentPages) {
            m_recentPeaks.pop_front();
        }
    }
}

void PictureSpares::wanted(int programs)
{
    m_pagePeak = qMax(m_pagePeak, programs);
}

int PictureSpares::count(int atMost) const
{
    int recent = m_pagePeak;
    for (const int peak : m_recentPeaks) {
        recent = qMax(recent, peak);
    }
    return qBound(1, recent, atMost);
}

void PictureSpares::forgetPages()
{
    m_recentPeaks.clear();
    m_pagePeak = 0;
}
