#pragma once

#include "widgets/webadapter.h"

// The ranking page's bridge, published as "webAdapter": the page reads the
// ranking and defines window.clientAdapter.rewardChanged(), which the client
// calls whenever the ranking changes once the page is watched. Owned by the
// ranking frame; GUI thread only.
class StudentRankWebAdapter : public WebAdapter
{
    Q_OBJECT

public:
    StudentRankWebAdapter(QWebView *view, const QString &name);

    // The first call follows the ranking's changes; later calls (a page
    // loaded again) tell the page at once.
    void startWatchingRewards();
    bool isWatching() const { return m_watching; }

public slots:
    QString getStudentRankDetails();
    void onRewardChanged();

private:
    bool m_watching = false;
};
