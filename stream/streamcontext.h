#pragma once

#include <QObject>
#include <QString>

// The common interface of the stream services. At most one context is
// current: a service's initialisation makes its context current and marks the
// layer initialised, its uninitialisation undoes both. Two process-wide values
// live beside it because the stream layer reads them without the client
// context: the local user's id and the student-seat count of the class mode,
// both set by the client context. GUI thread only.
class StreamContext : public QObject
{
    Q_OBJECT

public:
    ~StreamContext() override;

    // The current user's id; the Agora and Zego contexts use it as their
    // local user id.
    static void setLocalUserId(const QString &userId);
    static QString localUserId();

    // Seats for students in the class mode (1, 6, 0, or the small-class limit).
    static void setMaxStudentCount(int count);
    static int maxStudentCount();

    // The running context, or null.
    static StreamContext *current();
    static void setCurrent(StreamContext *context);
    // From a service's successful initialisation until its uninitialisation.
    static bool isInitialized();
    static void setInitialized(bool initialized);
    // While the running service tears down.
    static bool isUninitializing();
    static void setUninitializing(bool uninitializing);

    // The stream id the current context makes for the user and stream type;
    // empty without a current context.
    static QString makeStreamId(const QString &userId, int streamType);

protected:
    explicit StreamContext(QObject *parent = nullptr);

    virtual QString _makeStreamId(const QString &userId, int streamType) const = 0;
};

// A stream context is initialised and not being uninitialised.
bool isStreamContextReady();
