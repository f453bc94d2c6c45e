#pragma once

#include "report/loopperiodfilter.h"

#include <QString>

// Reports a stream SDK's disconnects, reconnects and device errors, each kind
// behind its own loop filter (3 events 30 s apart freeze it for 60 s). Owned
// by the stream context that receives those events. GUI thread only.
class StreamEventReporter
{
public:
    void onDisconnect();
    void onReconnect();
    void onDeviceError(const QString &code, const QString &description);

    // Forgets the filters' history.
    void reset() { m_loopFilter.clear(); }

private:
    bool passes(const QString &key);

    LoopPeriodFilterGroup m_loopFilter;
    // Stays empty: the reports name the service in use.
    QString m_service;
};
