#pragma once

#include "report/reportmanager.h"

#include <QString>

#include <memory>

class KeyEventMsg;
class ReportMsgBase;
class commonTipmsg;

// The filling steps every report operation uses, the makers of its records
// and the hand-over to the report queue. They read the client context, the
// system information and the stream state registry; callers are on the GUI
// thread.

// The common fields: machine, user, institution and class. Fills nothing
// without the system information object.
void fillReportCommonFields(ReportMsgBase *record);

// The common fields, the "critical.gif" channel and, while a class is
// current, the stream service in use as sdk_type.
void fillKeyEventCommon(KeyEventMsg *record);

// A new record of type T with the common fields on the channel; null while
// there is no report queue to send it through.
template<typename T> std::unique_ptr<T> newReportRecord(const QString &channel)
{
    if (!ReportManager::instance()) {
        return nullptr;
    }
    auto record = std::make_unique<T>();
    fillReportCommonFields(record.get());
    record->setChannel(channel);
    return record;
}

// A new key-event record of type T with the common fields and its operation
// text; null while there is no report queue to send it through.
template<typename T> std::unique_ptr<T> newKeyEventRecord(const QString &opt)
{
    if (!ReportManager::instance()) {
        return nullptr;
    }
    auto record = std::make_unique<T>();
    fillKeyEventCommon(record.get());
    record->setOpt(opt);
    return record;
}

// A "common.gif" text of the category (itype); null while there is no queue.
std::unique_ptr<commonTipmsg> newCommonTextRecord(const QString &itype, const QString &text);

// Hands the record to the report queue, which keeps its URL when sending
// fails; nothing happens to a null record or without a queue.
void sendReport(std::unique_ptr<ReportMsgBase> record);
