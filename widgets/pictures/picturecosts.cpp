/*
 * Keeps a running mean of picture times by source, to weigh waiting pictures against a program's
 * start.
 */
#include "widgets/pictures/picturecosts.h"

void PictureCosts::took(const QString &source, double tookMs)
{
    // A first time stands as it is; after 10 ms, one of 20 makes 13.
    const auto known = m_answerMs.find(source);
    m_answerMs[source] = known == m_answerMs.end() ? tookMs : 0.7 * known->second + 0.3 * tookMs;
}

void PictureCosts::forget(const QString &source)
{
    m_answerMs.erase(source);
}

bool PictureCosts::outweighAStart(const QString &source, int waits, int programs) const
{
    // False for an unknown source; at 20 ms and one program, four waits outweigh a start (80 >
    // 60), three do not.
    const auto answerMs = m_answerMs.find(source);
    return answerMs != m_answerMs.end() && waits * answerMs->second > programs * StartCostMs;
}
