/*
 * Turns event texts into report records and hands them to the report manager. Texts from
 * reportEvent must first pass the rate filter; sendCommonTip goes to the manager directly.
 */
#include "reporter/reportevents.h"

#include "reporter/frequencyfilter.h"
#include "reporter/reportmanager.h"
#include "reporter/reportmsg.h"

#include <memory>

namespace ripcord {

void reportEvent(const QString &text)
{
    FrequencyFilter *filter = FrequencyFilter::instance();
    // Without a filter instance the event is dropped, not sent unfiltered.
    if (filter && filter->filter(text)) {
        sendCommonTip(QStringLiteral("ripcord"), text);
    }
}

void sendCommonTip(const QString &type, const QString &extra)
{
    ReportManager *manager = ReportManager::instance();
    if (!manager) {
        return;
    }
    auto record = std::make_unique<commonTipmsg>();
    // The report server keys its statistics on this literal.
    record->setOs(QStringLiteral("windows"));
    record->setChannel(QStringLiteral("common.gif"));
    record->setType(type);
    record->setExtra(extra);
    manager->reportMessage(std::move(record));
}

} // namespace ripcord
