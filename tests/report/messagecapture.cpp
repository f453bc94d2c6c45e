/*
 * Collects the process's Qt log messages in one shared list while an object lives, then puts the
 * previous message handler back.
 */
#include "messagecapture.h"

namespace {

// Messages can be logged from several threads, so the list is touched only under this mutex.
QMutex s_mutex;
QStringList s_messages;

} // namespace

MessageCapture::MessageCapture()
{
    clear();
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(type)
    Q_UNUSED(context)
    QMutexLocker locker(&s_mutex);
    // Kept here only: the previous handler is not called.
    s_messages.append(message);
}

QStringList MessageCapture::messages() const
{
    QMutexLocker locker(&s_mutex);
    return s_messages;
}

int MessageCapture::count(const QString &text) const
{
    QMutexLocker locker(&s_mutex);
    // Counts messages equal to the whole text; countStartingWith() takes a prefix.
    return static_cast<int>(s_messages.count(text));
}

int MessageCapture::countStartingWith(const QString &prefix) const
{
    QMutexLocker locker(&s_mutex);
    int n = 0;
    for (const QString &message : qAsConst(s_messages)) {
        if (message.startsWith(prefix)) {
            ++n;
        }
    }
    return n;
}

void MessageCapture::clear()
{
    QMutexLocker locker(&s_mutex);
    s_messages.clear();
}
