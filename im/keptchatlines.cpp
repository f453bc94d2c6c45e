#include "im/keptchatlines.h"

#include <algorithm>

namespace {

// A member's id is a few characters; whatever the page hands beyond this
// still names one member.
constexpr int MaximumFromLength = 256;

} // namespace

bool KeptChatLines::keep(const QString &from, const QString &line)
{
    if (line.size() > MaximumLineLength) {
        return false;
    }
    const QString member = from.left(MaximumFromLength);
    m_lines.push_back(Kept{member, line});
    Share &share = m_shares[member];
    share.lines += 1;
    share.characters += line.size();
    m_characters += line.size();
    while (int(m_lines.size()) > MaximumLines || m_characters > MaximumCharacters) {
        dropOldestOf(largestShare(int(m_lines.size()) > MaximumLines));
    }
    return true;
}

QStringList KeptChatLines::lines() const
{
    QStringList lines;
    lines.reserve(int(m_lines.size()));
    for (const Kept &kept : m_lines) {
        lines << kept.line;
    }
    return lines;
}

QString KeptChatLines::largestShare(bool byCount) const
{
    // Between equal shares, the one whose oldest line is the oldest of all:
    // with one writer, or all alike, the oldest line goes first.
    QString largest;
    int most = -1;
    for (const Kept &kept : m_lines) {
        const Share &share = m_shares[kept.from];
        const int held = byCount ? share.lines : share.characters;
        if (held > most) {
            most = held;
            largest = kept.from;
        }
    }
    return largest;
}

void KeptChatLines::dropOldestOf(const QString &from)
{
    const auto oldest =
        std::find_if(m_lines.begin(), m_lines.end(), [&](const Kept &kept) { return kept.from == from; });
    if (oldest == m_lines.end()) {
        return;
    }
    const auto share = m_shares.find(from);
    share->lines -= 1;
    share->characters -= oldest->line.size();
    m_characters -= oldest->line.size();
    if (share->lines == 0) {
        m_shares.erase(share);
    }
    m_lines.erase(oldest);
}
