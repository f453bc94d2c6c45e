#pragma once

#include <QString>

#include <map>

// What a source's pictures recently cost their programs, by which the
// picture queue weighs a program's start for it: a start costs as much as
// many small pictures, which the source's warm programs serve meanwhile, and
// takes a processor from the page. Kept while the source has programs. GUI
// thread only.
class PictureCosts final
{
public:
    // The processor time of a program's start, in ms, against which the
    // pictures waiting are weighed.
    static constexpr double StartCostMs = 60;

    // A picture of source took its program tookMs: its processor time,
    // else its time on the clock.
    void took(const QString &source, double tookMs);
    // The source has no program any more.
    void forget(const QString &source);
    // Whether waits pictures of source would hold its programs (as many as
    // programs) longer, by its recent pictures, than a start takes.
    bool outweighAStart(const QString &source, int waits, int programs) const;

private:
    // In ms, a running mean weighted to the recent.
    std::map<QString, double> m_answerMs;
};
