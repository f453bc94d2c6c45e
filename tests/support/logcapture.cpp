/*
 * Collects log messages in one process-wide store, because a Qt message handler is a plain
 * function and has no object to write to. The constructor empties the store and installs the
 * handler, and the destructor puts the former handler back. In between, each message is appended
 * under the mutex and then passed on. The queries work on a copy from snapshot(), so their text
 * matching runs without the lock.
 */
#include "logcapture.h"

#include <QMutex>

namespace {

struct Captured
{
    QMutex mutex;
    QList<LogCapture::Message> messages;
    QtMessageHandler previous = nullptr;
};

Captured &captured()
{
    static Captured store;
    return store;
}

} // namespace

LogCapture::LogCapture()
{
    Captured &store = captured();
    QMutexLocker locker(&store.mutex);
    store.messages.clear();
    // Runs under the lock: a message from another thread that reaches the new handler at once
    // waits in handle() until previous is set, and so is still forwarded.
    store.previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    Captured &store = captured();
    QMutexLocker locker(&store.mutex);
    qInstallMessageHandler(store.previous);
    store.previous = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Captured &store = captured();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker locker(&store.mutex);
        store.messages.append({type, text});
        previous = store.previous;
    }
    // Called with the mutex released, since it is not recursive and a slow former handler would
    // otherwise hold up each query.
    if (previous) {
        previous(type, context, text);
    }
}

QList<LogCapture::Message> LogCapture::snapshot()
{
    Captured &store = captured();
    QMutexLocker locker(&store.mutex);
    return store.messages;
}

template<typename Predicate> int LogCapture::countWhere(Predicate predicate) const
{
    int found = 0;
    for (const Message &message : snapshot()) {
        if (predicate(message)) {
            ++found;
        }
    }
    return found;
}

QStringList LogCapture::lines() const
{
    QStringList texts;
    for (const Message &message : snapshot()) {
        texts.append(message.text);
    }
    return texts;
}

bool LogCapture::contains(const QString &text) const
{
    return countContaining(text) > 0;
}

int LogCapture::count(const QString &text) const
{
    return countWhere([&text](const Message &m) { return m.text == text; });
}

int LogCapture::countContaining(const QString &text) const
{
    return countWhere([&text](const Message &m) { return m.text.contains(text); });
}

int LogCapture::countStartingWith(const QString &prefix) const
{
    return countWhere([&prefix](const Message &m) { return m.text.startsWith(prefix); });
}

// With the default empty prefix startsWith() holds for each text, so this counts all messages of
// the type.
int LogCapture::count(QtMsgType type, const QString &prefix) const
{
    return countWhere([type, &prefix](const Message &m) { return m.type == type && m.text.startsWith(prefix); });
}

void LogCapture::clear()
{
    Captured &store = captured();
    QMutexLocker locker(&store.mutex);
    store.messages.clear();
}
