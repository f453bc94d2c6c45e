#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

// One CDN line of the large class's lines answer.
struct BackupLine
{
    int lineId = 0;
    QString url;
    int supplier = 0;
    int weight = 0;
    QString type;
    QString name;
};

// The large class's CDN lines, heaviest first; lines of equal weight keep
// the answer's order.
class BackupLines
{
public:
    void clear() { m_lines.clear(); }
    // Inserts the line before the first lighter one.
    void addLine(const BackupLine &line);
    const QList<BackupLine> &lines() const { return m_lines; }
    // The lines' URLs in order.
    QStringList urls() const;

private:
    QList<BackupLine> m_lines;
};

class PlayerAdapter;

// The process-wide manager of the large class's CDN lines. The client context
// makes it once at start-up and hands it every large-class lines answer.
// GUI thread only.
class LargeClassLineManager
{
public:
    // Makes the manager unless it exists and returns it.
    static LargeClassLineManager *create();
    // Null before create().
    static LargeClassLineManager *instance();

    // Keeps the JSON text of the latest lines answer and takes the CDN
    // backup lines from its "new_pull_list"; text that is not a JSON object
    // leaves no lines.
    void parseBackupLines(const QString &linesJson);
    QString linesAnswer() const { return m_linesAnswer; }
    // Never null.
    BackupLines *backupLines() { return &m_backupLines; }

    // The player of the teacher's stream; held weakly, the class board owns it.
    void setPlayer(PlayerAdapter *player);
    // Plays the stream through the first backup line, or at its own address
    // when there is no line; nothing without a player.
    void playStream(const QString &streamUrl = QString());

private:
    LargeClassLineManager() = default;

    QString m_linesAnswer;
    BackupLines m_backupLines;
    QPointer<PlayerAdapter> m_player;
};
