#pragma once

#include <QObject>
#include <QString>

// The base of the running stream service's context. At most one is current;
// a service's initialisation makes its context current and marks the layer
// initialised, its uninitialisation undoes both. GUI thread only.
class StreamContext : public QObject
{
    Q_OBJECT

public:
    ~StreamContext() override;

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
