/*
 * Keeps one entry per address in order of arrival, with m_bytes equal to the sum of the kept
 * sizes.
 */
#include "im/keptpictures.h"

#include <algorithm>

void KeptPictures::keep(const QString &address, const QByteArray &picture)
{
    const auto same = std::find_if(m_pictures.begin(), m_pictures.end(),
                                   [&](const std::pair<QString, QByteArray> &kept) { return kept.first == address; });
    if (same != m_pictures.end()) {
        m_bytes -= same->second.size();
        m_pictures.erase(same);
    }
    // The address's old entry is already gone, so an empty or oversized picture leaves nothing
    // kept for it, rather than outdated bytes.
    if (picture.isEmpty() || picture.size() > MaximumBytes) {
        return;
    }
    m_pictures.emplace_back(address, picture);
    m_bytes += picture.size();
    while (int(m_pictures.size()) > MaximumPictures || m_bytes > MaximumBytes) {
        m_bytes -= m_pictures.front().second.size();
        m_pictures.pop_front();
    }
}

QByteArray KeptPictures::picture(const QString &address) const
{
    for (auto it = m_pictures.rbegin(); it != m_pictures.rend(); ++it) {
        if (it->first == address) {
            return it->second;
        }
    }
    return QByteArray();
}
