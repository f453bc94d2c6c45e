#pragma once

#include <deque>

// How many spares (programs started for no source yet) the picture queue
// keeps for the next page of pictures: as many as the recent pages' sources
// held at once, so that a page that took several programs finds as many
// warm. Pages that came long ago size nothing. GUI thread only.
class PictureSpares final
{
public:
    // How many recent pages size the spares.
    static constexpr int RecentPages = 3;

    // A page of pictures is coming: spares are kept from now on, and what
    // the page before wanted is one of the recent pages'.
    void pageComing();
    // Whether pages come: a spare is started again once taken.
    bool kept() const { return m_kept; }
    // A spare ended idle past the bound: no page came for a while.
    void noPageCame() { m_kept = false; }
    // One source held or waited for as many programs at once.
    void wanted(int programs);
    // How many spares the next page finds: as many as the recent pages'
    // sources held at once, at least one, at most atMost.
    int count(int atMost) const;
    // Every program ended idle: the next page starts with one spare, and
    // the pool grows again with what pages take.
    void forgetPages();

private:
    bool m_kept = false;
    // The most programs one source held or had pictures waiting for at
    // once since the last page began, and that figure of the pages before
    // (newest last).
    int m_pagePeak = 0;
    std::deque<int> m_recentPeaks;
};
