#include "im/picturefailures.h"

#include <algorithm>

void PictureFailures::note(const QNetworkReply &reply)
{
    if (reply.error() == QNetworkReply::NoError || reply.error() == QNetworkReply::OperationCanceledError) {
        return;
    }
    const QUrl address = reply.request().url();
    const auto same = std::find_if(m_failures.begin(), m_failures.end(),
                                   [&](const std::pair<QUrl, Reason> &kept) { return kept.first == address; });
    if (same != m_failures.end()) {
        m_failures.erase(same);
    }
    m_failures.emplace_back(address, classify(reply.error(), reply.errorString()));
    while (int(m_failures.size()) > MaximumFailures) {
        m_failures.pop_front();
    }
}

PictureFailures::Reason PictureFailures::reasonFor(const QUrl &address) const
{
    for (auto it = m_failures.rbegin(); it != m_failures.rend(); ++it) {
        if (it->first == address) {
            return it->second;
        }
    }
    return Reason::None;
}

PictureFailures::Reason PictureFailures::classify(QNetworkReply::NetworkError error, const QString &errorText)
{
    // The picture bound's refusal: "The picture cannot be shown (<why>)".
    static const QString refused = QStringLiteral("The picture cannot be shown (");
    if (error != QNetworkReply::UnknownContentError || !errorText.startsWith(refused)) {
        return Reason::NotFetched;
    }
    const QString why = errorText.mid(refused.size());
    // A picture that stopped arriving never came whole.
    if (why.contains(QLatin1String("no byte for"))) {
        return Reason::NotFetched;
    }
    // More bytes or pixels than the bound, more than the room for pictures,
    // more time or memory than its decoding may take.
    if (why.contains(QLatin1String("more than")) || why.contains(QLatin1String("went past its"))) {
        return Reason::TooLarge;
    }
    return Reason::NotAPicture;
}

QString PictureFailures::key(Reason reason)
{
    switch (reason) {
    case Reason::TooLarge:
        return QStringLiteral("too-large");
    case Reason::NotAPicture:
        return QStringLiteral("not-a-picture");
    case Reason::NotFetched:
        return QStringLiteral("not-fetched");
    case Reason::None:
        break;
    }
    return QString();
}
