#pragma once

#include <QObject>
#include <QString>

// One pending stream-talk invitation: after the given time it reports the
// invited user once.
class StreamTalkTracker : public QObject
{
    Q_OBJECT

public:
    StreamTalkTracker(const QString &userId, int ms, QObject *parent = nullptr);

    QString userId() const { return m_userId; }

signals:
    void signal_timeout(const QString &userId);

public slots:
    void track();

private:
    QString m_userId;
};
