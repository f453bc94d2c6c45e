#pragma once

#include "report/reportmanager.h"

#include <QString>

#include <memory>

class KeyEventMsg;
class ReportMsgBase;

// The two filling steps of every report operation. Both read the client
// context, the system information and the stream state registry; callers are
// on the GUI thread.

// The common fields: machine, user, institution and class. Fills nothing
// without the system information object.
void fillReportCommonFields(ReportMsgBase *record);

// The common fields, the "critical.gif" channel and, while a class is
// current, the stream service in use as sdk_type.
void fillKeyEventCommon(KeyEventMsg *record);

// A new key-event record of type T with the common fields and its operation
// text; null while there is no report queue to send it through.
template <typename T>
std::unique_ptr<T> newKeyEventRecord(const QString &opt)
{
    if (!ReportManager::instance()) {
        return nullptr;
    }
    auto record = std::make_unique<T>();
    fillKeyEventCommon(record.get());
    record->setOpt(opt);
    return record;
}
