#pragma once

#include <QObject>

// The stream layer's signal hub: the services announce their life cycle
// here. One instance for the whole run, never deleted; GUI thread.
class StreamContextSignal : public QObject
{
    Q_OBJECT

public:
    static StreamContextSignal *instance();

signals:
    void signal_initializeSuccessed();
    void signal_initializeFailed();
    void signal_uninitialized();

private:
    StreamContextSignal() = default;
};
