#pragma once

#include <QObject>
#include <QPointer>

// Holds the source a video preview shows: a capture adapter, a player adapter
// or an image source. The source is kept weakly: a stream service may delete
// its adapters when it ends, and the holder then reads it as null.
class VideoHolder : public QObject
{
    Q_OBJECT

public:
    explicit VideoHolder(QObject *parent = nullptr);

    void setSource(int sourceType, QObject *source);

    int sourceType() const { return m_sourceType; }
    // Null once the source was deleted.
    QObject *source() const { return m_source.data(); }

private:
    int m_sourceType = 0;
    QPointer<QObject> m_source;
};
