#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>

// What the chat page showed, line by line, as the page wrote each line down
// (its own text, opaque here), with whose line it was: kept by the client so
// that a new document of the page (a reload from the menu, the page's own
// script) shows the chat as the last one did, although the chat room keeps
// no history.
//
// Bounded by count and by characters, shared fairly by whose lines they are
// (each member by the chat server's id, and the page's own notices as one
// more): where a bound is passed, the line that goes is the oldest of the one
// who holds the most of that bound. One member's flood thus takes its own
// older lines and never the teacher's, a classmate's or the class's notices,
// which keep at least an equal share. A line longer than MaximumLineLength is
// not kept. GUI thread only.
class KeptChatLines
{
public:
    static constexpr int MaximumLines = 400;
    static constexpr int MaximumLineLength = 16 * 1024;
    static constexpr int MaximumCharacters = 2 * 1024 * 1024;

    // from: the member whose line it is (the chat server's sender), empty
    // for the page's own notices. False where the line was too long to keep.
    bool keep(const QString &from, const QString &line);
    // In the order they were kept, oldest first.
    QStringList lines() const;

private:
    struct Kept
    {
        QString from;
        QString line;
    };
    struct Share
    {
        int lines = 0;
        int characters = 0;
    };

    // The one whose oldest line goes where a bound is passed: by count where
    // count is over, else by characters.
    QString largestShare(bool byCount) const;
    void dropOldestOf(const QString &from);

    std::deque<Kept> m_lines;
    QHash<QString, Share> m_shares;
    int m_characters = 0;
};
