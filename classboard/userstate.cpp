#include "classboard/userstate.h"

UserState::UserState(const QString &userId, int starCount, bool hasStarCount, int speakLength, bool authorized,
                     bool handup)
    : m_userId(userId)
    , m_handup(handup)
    , m_authorized(authorized)
    , m_starCount(starCount)
    , m_speakLength(speakLength)
    , m_hasStarCount(hasStarCount)
    , m_requestedAuthorized(authorized)
{}

UserState::~UserState()
{
    reset();
}

void UserState::setStarCount(int count)
{
    if (!m_hasStarCount || count == m_starCount) {
        return;
    }
    m_starCount = count;
    emit signal_userStarCountChanged(m_userId, count);
}

void UserState::setSpeakLength(int secs)
{
    if (secs == m_speakLength) {
        return;
    }
    m_speakLength = secs;
    emit signal_speakLengthSet(m_userId, secs);
}

void UserState::setStreamVolume(StreamVolumeLevel level)
{
    m_streamVolume = level;
    emit signal_onStreamVolumeChanged(m_userId, level);
}

void UserState::reset()
{
    m_handup = false;
    m_authorized = false;
    m_requestedAuthorized = false;
    m_hasStarCount = false;
    m_online = false;
    m_starCount = 0;
    m_speakLength = 0;
    emit signal_userAuthorized(m_userId, false);
}

void UserState::onRewardChanged(const QString &userid, int all_cnt, int user_cnt)
{
    Q_UNUSED(all_cnt)
    if (userid != m_userId) {
        return;
    }
    m_hasStarCount = true;
    setStarCount(user_cnt);
}
