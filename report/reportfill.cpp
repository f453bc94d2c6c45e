/*
 * Fills report records with the data they have in common and passes them to the report queue. The
 * key-event filler builds on the common one and adds its channel and stream service, while the
 * text maker starts from the record template in the header. Makers may return null, which
 * sendReport accepts, so their result can be handed on unchecked.
 */
#include "report/reportfill.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/systeminfomanager.h"
#include "report/reportmsg.h"
#include "report/streamstateregistry.h"

void fillReportCommonFields(ReportMsgBase *record)
{
    if (!record) {
        return;
    }
    SystemInfoManager *info = SystemInfoManager::instance();
    if (!info) {
        return;
    }
    record->setGuid(info->guid());
    record->setOs(info->os());
    // The context, its user and its class may each be missing. The user and class fields are then
    // left as the record was constructed, while the institution falls back to 0 and an empty inner
    // id.
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (user) {
        record->setUid(user->id());
        record->setUtype(user->type());
        record->setUname(user->name());
        record->setUphone(user->mobile());
        record->setUemail(user->email());
    }
    record->setInstid(context ? context->institutionId() : 0);
    record->setCv(info->appVersion());
    record->setInnerInstId(context ? context->configParam(QStringLiteral("innerInstId")) : QString());
    record->setPlatform(QStringLiteral("1"));
    record->setOsv(info->osVersion());
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (entry) {
        // The class and lesson types are numbers sent as decimal text, so 2 becomes "2".
        record->setCategory(QString::number(entry->classType()));
        record->setCourseId(entry->courseId());
        record->setLid(entry->lessonId());
        record->setLessonType(QString::number(entry->lessonType()));
    }
}

void fillKeyEventCommon(KeyEventMsg *record)
{
    if (!record) {
        return;
    }
    fillReportCommonFields(record);
    record->setChannel(QStringLiteral("critical.gif"));
    ClientContext *context = ClientContext::instance();
    if (context && context->currentClass()) {
        record->setSdkType(StreamStateRegistry::instance()->streamService());
    }
}

std::unique_ptr<commonTipmsg> newCommonTextRecord(const QString &itype, const QString &text)
{
    auto record = newReportRecord<commonTipmsg>(QStringLiteral("common.gif"));
    // Null when there is no report queue, so there is nothing to fill in.
    if (record) {
        record->setItype(itype);
        record->setExtra(text);
    }
    return record;
}

void sendReport(std::unique_ptr<ReportMsgBase> record)
{
    ReportManager *manager = ReportManager::instance();
    if (record && manager) {
        // Ownership moves on with the record; if the check above fails, the record is destroyed
        // when this function's parameter goes away.
        manager->reportMessage(std::move(record), true);
    }
}
