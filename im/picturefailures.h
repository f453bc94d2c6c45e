#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <deque>
#include <utility>

// Why the last pictures a view could not show failed, by the address the
// page asked for: so that the page tells its reader which it was (too large,
// not a picture it can show, not fetched) where the engine only tells it
// that the picture failed. Bounded by count: the oldest go first. GUI thread
// only.
class PictureFailures
{
public:
    enum class Reason { None, TooLarge, NotAPicture, NotFetched };

    static constexpr int MaximumFailures = 32;

    // Keeps the reason of a reply that ended with an error; nothing for one
    // that did not.
    void note(const QNetworkReply &reply);
    // The reason last kept for the address; None where none is.
    Reason reasonFor(const QUrl &address) const;

    // A reply's error as the reader is told it: the picture bound's refusals
    // (their text names the bound) are too large or not a picture, every
    // other error of the network is a picture not fetched.
    static Reason classify(QNetworkReply::NetworkError error, const QString &errorText);
    // The key the page is handed: "too-large", "not-a-picture", "not-fetched";
    // empty for None.
    static QString key(Reason reason);

private:
    std::deque<std::pair<QUrl, Reason>> m_failures;
};
