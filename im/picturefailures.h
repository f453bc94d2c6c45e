#pragma once

#include "widgets/pictures/picturerefusal.h"

#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <deque>
#include <utility>

// Why the last pictures a view could not show failed, by the address the
// page asked for (that of a picture that came through redirections
// included): so that the page tells its reader which it was where the
// engine only tells it that the picture failed. Bounded by count: the
// oldest go first. GUI thread only.
class PictureFailures
{
public:
    static constexpr int MaximumFailures = 32;

    // Keeps the reason of a reply that ended with an error (the refusal it
    // carries, else a picture not fetched); nothing for one that did not.
    void note(const QNetworkReply &reply);
    // The reason last kept for the address; None where none is.
    PictureRefusal reasonFor(const QUrl &address) const;

    // The key the page is handed: "not-a-picture", "too-large",
    // "not-fetched", "too-slow", "too-many", "too-costly"; empty for None.
    static QString key(PictureRefusal reason);

private:
    std::deque<std::pair<QUrl, PictureRefusal>> m_failures;
};
