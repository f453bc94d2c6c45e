#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The media addresses of a player, with a current index (-1 = none).
class PlayList4QtAV : public QObject
{
    Q_OBJECT

public:
    explicit PlayList4QtAV(QObject *parent = nullptr);
    ~PlayList4QtAV() override;

    // Appends; the current index stays as it is. Always true.
    bool addMedia(const QString &url);
    // Empties the list; no entry is current any more. Always true.
    bool clear();
    int count() const { return int(m_media.size()); }
    int currentIndex() const { return m_index; }
    // Empty when the list is empty or no index is current.
    QString currentMedia() const;

public slots:
    // Taken only inside the list and when it differs; then announced.
    void setCurrentIndex(int index);

signals:
    void currentIndexChanged(int index);

private:
    QStringList m_media;
    int m_index = -1;
};
