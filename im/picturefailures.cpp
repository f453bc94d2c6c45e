/*
 * Remembers, by address, why recent picture downloads failed and turns a reason into a fixed text
 * key. note() adds failures at the back of a bounded queue, and reasonFor() looks them up from
 * there.
 */
#include "im/picturefailures.h"

#include "widgets/pictures/pictureboundnetworkmanager.h"

#include <algorithm>

void PictureFailures::note(const QNetworkReply &reply)
{
    // A cancelled download says nothing about the picture, so it leaves no entry.
    if (reply.error() == QNetworkReply::NoError || reply.error() == QNetworkReply::OperationCanceledError) {
        return;
    }
    const QUrl address = PictureBoundNetworkManager::pageAddress(reply);
    const auto same = std::find_if(m_failures.begin(), m_failures.end(),
                                   [&](const std::pair<QUrl, PictureRefusal> &kept) { return kept.first == address; });
    // Removing the old entry keeps each address unique and moves a repeated failure to the newest
    // end, so it is dropped last.
    if (same != m_failures.end()) {
        m_failures.erase(same);
    }
    const PictureRefusal refusal = picturerefusal::of(reply);
    // None is reserved for addresses without an entry, so a failure with no specific refusal is
    // stored as NotFetched.
    m_failures.emplace_back(address, refusal == PictureRefusal::None ? PictureRefusal::NotFetched : refusal);
    while (int(m_failures.size()) > MaximumFailures) {
        m_failures.pop_front();
    }
}

PictureRefusal PictureFailures::reasonFor(const QUrl &address) const
{
    for (auto it = m_failures.rbegin(); it != m_failures.rend(); ++it) {
        if (it->first == address) {
            return it->second;
        }
    }
    return PictureRefusal::None;
}

QString PictureFailures::key(PictureRefusal reason)
{
    switch (reason) {
    case PictureRefusal::NotAPicture:
        return QStringLiteral("not-a-picture");
    case PictureRefusal::TooLarge:
        return QStringLiteral("too-large");
    case PictureRefusal::NotFetched:
        return QStringLiteral("not-fetched");
    case PictureRefusal::TooSlow:
        return QStringLiteral("too-slow");
    case PictureRefusal::TooMany:
        return QStringLiteral("too-many");
    case PictureRefusal::TooCostly:
        return QStringLiteral("too-costly");
    case PictureRefusal::NoProgram:
        return QStringLiteral("no-program");
    case PictureRefusal::None:
        break;
    }
    // None has no key and yields an empty string.
    return QString();
}
