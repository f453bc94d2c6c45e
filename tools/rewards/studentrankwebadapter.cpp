/*
 * Passes the ranking's JSON to the page and turns change notices from StudentRankDatas into a
 * script call that carries no data. Notices reach the page only after startWatchingRewards has
 * connected them.
 */
#include "tools/rewards/studentrankwebadapter.h"

#include "tools/rewards/studentrankdatas.h"
#include "widgets/memberstrings.h"

StudentRankWebAdapter::StudentRankWebAdapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{}

void StudentRankWebAdapter::startWatchingRewards()
{
    // Connecting again would call the page twice for one change.
    if (m_watching) {
        onRewardChanged();
        return;
    }
    connect(StudentRankDatas::instance(), &StudentRankDatas::notifyRewardChanged, this,
            &StudentRankWebAdapter::onRewardChanged);
    m_watching = true;
}

QString StudentRankWebAdapter::getStudentRankDetails()
{
    // The students' names and pictures are members' strings.
    return memberstrings::withBoundedPicturesInJson(StudentRankDatas::instance()->rankDetailsJson());
}

void StudentRankWebAdapter::onRewardChanged()
{
    evaluateJavaScript(QStringLiteral("window.clientAdapter.rewardChanged()"));
}
