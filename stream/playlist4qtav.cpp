/*
 * Keeps a list of addresses and a current index that addMedia leaves alone, so a first entry
 * becomes current only through setCurrentIndex.
 */
#include "stream/playlist4qtav.h"

PlayList4QtAV::PlayList4QtAV(QObject *parent)
    : QObject(parent)
{}

PlayList4QtAV::~PlayList4QtAV() = default;

bool PlayList4QtAV::addMedia(const QString &url)
{
    m_media.append(url);
    return true;
}

void PlayList4QtAV::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_media.size() || index == m_index) {
        return;
    }
    m_index = index;
    emit currentIndexChanged(index);
}

QString PlayList4QtAV::currentMedia() const
{
    return m_index >= 0 && m_index < m_media.size() ? m_media.at(m_index) : QString();
}

bool PlayList4QtAV::clear()
{
    m_media.clear();
    // Reset without currentIndexChanged; index 0 is then accepted and announced again after
    // refilling.
    m_index = -1;
    return true;
}
