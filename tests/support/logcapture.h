#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every Qt log message, from any thread, while it lives, and still
// passes each on to the handler it replaced (so QTest::ignoreMessage keeps
// working). One at a time.
class LogCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &text) const;       // some message holds the text
    int count(const QString &text) const;           // messages equal to the text
    int countContaining(const QString &text) const; // messages holding the text
    int countStartingWith(const QString &prefix) const;
    // Messages of the type that begin with the prefix.
    int count(QtMsgType type, const QString &prefix = QString()) const;
    void clear();

private:
    template<typename Predicate> int countWhere(Predicate predicate) const;
    static QList<Message> snapshot();
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);
};
