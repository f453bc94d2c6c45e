#include "recording/recorders/recordadapter.h"

#include "foundation/systemhelpers.h"
#include "model/clientcontext.h"
#include "recording/recorders/obsrecordadapter.h"
#include "recording/recorders/vmrecordadapter.h"
#include "widgets/mainwindowbase.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QtDebug>

namespace {

// The adapter in use. A guarded pointer: the adapter is deleted later, so a
// caller still inside one of its operations finishes before it goes.
QPointer<RecordAdapter> &current()
{
    static QPointer<RecordAdapter> adapter;
    return adapter;
}

// Made before main runs, as the adapters raise through it from anywhere.
RecordAdapterSignal *const s_hub = RecordAdapterSignal::instance();

// The screen the main window is on; the primary screen before there is one.
QSize mainWindowScreenSize()
{
    QScreen *screen = MainWindowBase::instance() ? MainWindowBase::instance()->screen() : nullptr;
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->geometry().size() : QSize();
}

// Whether this machine can run the media SDK's recorder: a screen of at most
// 1600 by 900, an Intel Core i5 or above, and 3500 MB of memory unless the
// memory cannot be read.
bool machineRunsVmRecorder()
{
    const QSize screen = mainWindowScreenSize();
    if (screen.height() > 900 || screen.width() > 1600) {
        return false;
    }
    const QString cpuName = getCpuName().toLower();
    qInfo().noquote() << "CPU Name:" << cpuName;
    static const QRegularExpression coreTier(QStringLiteral(" i(\\d+)-"));
    const QRegularExpressionMatch tier = coreTier.match(cpuName);
    if (!cpuName.startsWith(QLatin1String("intel")) || !tier.hasMatch() || tier.captured(1).toInt() < 5) {
        return false;
    }
    int totalMB = 0;
    int availableMB = 0;
    if (getPhysicalMemoryMB(totalMB, availableMB) && totalMB < 3500) {
        return false;
    }
    return true;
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

bool RecordAdapter::switchToVmRecorder()
{
    RecordAdapter *obs = qobject_cast<OBSRecordAdapter *>(current());
    if (!obs) {
        return false;
    }
    obs->uninitialize();
    // Usually called from a handler of the adapter's own failure signal: the
    // adapter's raising code is still on the stack.
    obs->deleteLater();
    current() = nullptr;
    if (ClientContext::instance() &&
        ClientContext::instance()->configParam(QStringLiteral("disableVMRecorder")) == QLatin1String("true")) {
        return false;
    }
    if (!machineRunsVmRecorder()) {
        return false;
    }
    current() = new VMRecordAdapter();
    current()->initialize();
    return true;
}

bool RecordAdapter::isVmRecorderInUse()
{
    return current() && !qobject_cast<OBSRecordAdapter *>(current());
}

void RecordAdapter::setRecordMicrophone(const QString &deviceId)
{
    m_recordMicrophone = deviceId;
}

void RecordAdapter::setRecordSpeaker(const QString &deviceId)
{
    m_recordSpeaker = deviceId;
}

RecordAdapterSignal *RecordAdapterSignal::instance()
{
    static RecordAdapterSignal *hub = new RecordAdapterSignal;
    return hub;
}
