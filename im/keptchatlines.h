#pragma once

#include <QString>
#include <QStringList>

// What the chat page showed, line by line, as the page wrote each line down
// (its own text, opaque here): kept by the client so that a new document of
// the page (a reload from the menu, the page's own script) shows the chat as
// the last one did, although the chat room keeps no history. Bounded by count
// and by characters: the oldest lines go first; a line longer than
// MaximumLineLength is not kept. GUI thread only.
class KeptChatLines
{
public:
    static constexpr int MaximumLines = 400;
    static constexpr int MaximumLineLength = 16 * 1024;
    static constexpr int MaximumCharacters = 2 * 1024 * 1024;

    // False where the line was too long to keep.
    bool keep(const QString &line);
    // Oldest first.
    QStringList lines() const { return m_lines; }
    int characters() const { return m_characters; }

private:
    QStringList m_lines;
    int m_characters = 0;
};
