#include "recording/recordadapter.h"

#include "recording/obsrecordadapter.h"

#include <QPointer>

namespace {

QPointer<RecordAdapter> &current()
{
    static QPointer<RecordAdapter> adapter;
    return adapter;
}

} // namespace

RecordAdapter::RecordAdapter(QObject *parent)
    : QObject(parent)
{}

RecordAdapter *RecordAdapter::instance()
{
    if (!current()) {
        current() = new OBSRecordAdapter();
    }
    return current();
}

void RecordAdapter::setInstance(RecordAdapter *adapter)
{
    if (current() && current() != adapter) {
        current()->deleteLater();
    }
    current() = adapter;
}

bool RecordAdapter::isVmRecorderInUse()
{
    return current() && !qobject_cast<OBSRecordAdapter *>(current());
}
