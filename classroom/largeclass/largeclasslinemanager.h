#pragma once

#include <QList>
#include <QObject>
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
// It relays the play status of the teacher's line to the student's board.
// GUI thread only.
class LargeClassLineManager : public QObject
{
    Q_OBJECT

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
    // Plays the teacher's stream through the line of the URL (one of the
    // backup lines, or any address the user picked); nothing without a player.
    void changeToLine(const QString &lineUrl);
    // The supplier number of the line with the URL; 0 for an unknown line.
    int lineSupplier(const QString &lineUrl) const;
    // The line currently played; empty before the first play.
    QString currentLine() const { return m_currentLine; }
    // Forgets the played line and stops the player (the class board owns it).
    void resetPlayback();

signals:
    // A play status of the line (1 automatic change started, 2 serious
    // buffering, 3 too many changes, 5 loading, 6 loaded, 7 change count
    // reset, 8 change finished) and the index of the line in use.
    void signal_playStatus(int statusCode, int currentLineIndex);

private:
    LargeClassLineManager() = default;

    QString m_linesAnswer;
    BackupLines m_backupLines;
    QPointer<PlayerAdapter> m_player;
    QString m_currentLine;
};
