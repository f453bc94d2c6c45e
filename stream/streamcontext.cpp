#include "stream/streamcontext.h"

#include <QPointer>

namespace {

QString s_localUserId;
int s_maxStudentCount = 0;
QPointer<StreamContext> s_current;
bool s_initialized = false;
bool s_uninitializing = false;

} // namespace

StreamContext::StreamContext(QObject *parent)
    : QObject(parent)
{}

StreamContext::~StreamContext() = default;

void StreamContext::setLocalUserId(const QString &userId)
{
    s_localUserId = userId;
}

QString StreamContext::localUserId()
{
    return s_localUserId;
}

void StreamContext::setMaxStudentCount(int count)
{
    s_maxStudentCount = count;
}

int StreamContext::maxStudentCount()
{
    return s_maxStudentCount;
}

StreamContext *StreamContext::current()
{
    return s_current.data();
}

void StreamContext::setCurrent(StreamContext *context)
{
    s_current = context;
}

bool StreamContext::isInitialized()
{
    return s_initialized;
}

void StreamContext::setInitialized(bool initialized)
{
    s_initialized = initialized;
}

bool StreamContext::isUninitializing()
{
    return s_uninitializing;
}

void StreamContext::setUninitializing(bool uninitializing)
{
    s_uninitializing = uninitializing;
}

QString StreamContext::makeStreamId(const QString &userId, int streamType)
{
    return s_current ? s_current->_makeStreamId(userId, streamType) : QString();
}

bool isStreamContextReady()
{
    return StreamContext::isInitialized() && StreamContext::current() && !StreamContext::isUninitializing();
}
