#include "im/keptchatlines.h"

bool KeptChatLines::keep(const QString &line)
{
    if (line.size() > MaximumLineLength) {
        return false;
    }
    m_lines.append(line);
    m_characters += line.size();
    while (m_lines.size() > MaximumLines || m_characters > MaximumCharacters) {
        m_characters -= m_lines.takeFirst().size();
    }
    return true;
}
