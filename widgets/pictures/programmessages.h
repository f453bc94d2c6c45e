#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What a program of the client's says on its standard error, made fit for
// the client's log, whatever bytes it writes (a picture program's messages
// quote the pictures members write): each line cut at LineBytes, every byte
// outside printable ASCII escaped (\n, \xNN), at most LinesPerPicture lines
// a picture and then one line that counts the rest. Nothing reaches the log
// as it was written, so no line of it passes for one of the client's own.
class ProgramMessages final
{
public:
    static constexpr int LinesPerPicture = 20;
    static constexpr int LineBytes = 400;

    // Receives each line to log; the client's log where none is given.
    using Sink = std::function<void(const QString &line)>;
    explicit ProgramMessages(Sink sink = Sink());

    // Bytes as they came, cut anywhere.
    void take(const QByteArray &bytes);
    // A picture starts: the count of what the one before dropped is logged,
    // and the next LinesPerPicture lines are logged again.
    void startPicture();
    // The program has ended: a last line without its line end is logged,
    // and the count of what was dropped.
    void finish();

    // The text a line is logged with.
    static QString lineText(const QByteArray &line, qint64 lineBytes);

private:
    void endLine();
    void reportDropped();

    Sink m_sink;
    QByteArray m_line;
    // The whole line's length, of which m_line holds at most LineBytes.
    qint64 m_lineBytes = 0;
    int m_logged = 0;
    qint64 m_dropped = 0;
};
