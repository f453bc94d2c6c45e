#pragma once

#include <QString>
#include <QStringList>

class ClassEntry;

// What the board keeps of the replay of its finished class, apart from the
// replay window: the lesson whose recording it waits for, the addresses it
// plays, the replay line the user chose, the waiting toast and when the
// current load began. The addresses follow the configuration
// ("replayServerUrl", "normalLargeClassReplayUrl", "vodUrls").
class ReplaySource
{
public:
    // The lesson whose recording the board waits for; empty while it waits
    // for none.
    void expect(const QString &lessonId) { m_lessonId = lessonId; }
    QString expectedLesson() const { return m_lessonId; }

    // The toast shown while the replay is prepared; 0 when none is shown.
    int toast() const { return m_toastId; }
    void setToast(int toastId) { m_toastId = toastId; }
    // The toast to close once the replay loads; 0 when none was shown.
    int takeToast();

    // The replay line chosen last, also in an earlier class. False when
    // vodUrl already is that line; else it becomes the chosen line.
    bool chooseChannel(const QString &vodUrl);
    QString channel() const { return m_channel; }

    // The addresses of the recording the server found (playUrl its path): a
    // large class's single file, else the file on the replay server. The
    // line the user chose last becomes the replay server when still offered.
    static QStringList serverUrls(const QString &playUrl, const ClassEntry *entry, int classMode);
    // The addresses played on the line vodUrl in place of oldServer.
    QStringList urlsOnChannel(const QString &vodUrl, const QString &oldServer, const ClassEntry *entry,
                              int classMode) const;

    // The addresses of the current replay.
    void setUrls(const QStringList &urls) { m_urls = urls; }
    QStringList urls() const { return m_urls; }

    // A load waits while the main window is minimized.
    void deferLoad();
    bool isLoadDeferred() const { return m_loadDeferred; }
    void startLoad(qint64 nowMs);
    // How long the load took, at most an hour; -1 when no load was started.
    // The load counts once.
    qint64 finishLoad(qint64 nowMs);

    // Forgets the class's replay; the chosen line stays for the next class.
    void reset();

private:
    QString m_lessonId;
    QStringList m_urls;
    QString m_channel;
    int m_toastId = 0;
    bool m_loadDeferred = false;
    qint64 m_loadStartMs = 0;
};
