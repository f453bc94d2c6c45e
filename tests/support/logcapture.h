#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// Records every Qt log message while it lives (and still passes each on to
// the handler it replaced). One at a time; GUI thread tests only.
class LogCapture
{
public:
    LogCapture()
    {
        s_messages.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Messages of the type that begin with the prefix.
    int count(QtMsgType type, const QString &prefix = QString()) const
    {
        int found = 0;
        for (const auto &message : s_messages) {
            if (message.first == type && message.second.startsWith(prefix)) {
                ++found;
            }
        }
        return found;
    }

    bool contains(const QString &text) const
    {
        for (const auto &message : s_messages) {
            if (message.second.contains(text)) {
                return true;
            }
        }
        return false;
    }

    void clear() { s_messages.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_messages.append(qMakePair(type, text));
        if (s_previous) {
            s_previous(type, context, text);
        }
    }

    static inline QList<QPair<QtMsgType, QString>> s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};
