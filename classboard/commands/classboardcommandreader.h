#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>

// One received class-board command, read leniently: a number may arrive as
// a number or a numeric string, a flag as a boolean or as "true"/"false",
// an object as its compact JSON text. Missing numbers read 0, missing texts
// empty.
class ClassBoardCommand
{
public:
    explicit ClassBoardCommand(const QJsonObject &object = QJsonObject());

    QString cmd() const { return text(QStringLiteral("cmd")); }
    int number(const QString &name) const;
    double decimal(const QString &name) const;
    QString text(const QString &name) const;
    // "true" or "false" for a boolean or a string of those; other values as text.
    QString flagText(const QString &name) const;
    QString objectText(const QString &name) const;
    bool contains(const QString &name) const { return m_object.contains(name); }
    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
};

// The receiving steps every role board runs for the "onlineDoc", "timer"
// and "responder" families: log the text (a responder command in the log,
// document and timer commands in the debug category
// "lumora.classboard.commands"), check the family's version, drop
// commands addressed to someone else, dispatch by "cmd" (exact,
// case-sensitive; unknown names ignored). A text that is not JSON is logged
// once and dropped.
class ClassBoardCommandReader
{
public:
    enum Family { OnlineDoc, Timer, Responder };
    using Handler = std::function<void(const ClassBoardCommand &)>;

    // method names the receiving slot in the log lines.
    ClassBoardCommandReader(Family family, const QString &method);

    // The receiver's own user id, against which "targetUser" is checked.
    void setOwnUserId(const QString &userId) { m_ownUserId = userId; }
    void on(const QString &cmd, Handler handler);
    // The responder family hands every accepted text to one handler.
    void onAny(std::function<void(const QString &command)> handler) { m_any = std::move(handler); }

    // True when the command reached a handler.
    bool receive(const QString &command, const QString &version);

private:
    Family m_family;
    QString m_method;
    QString m_ownUserId;
    QHash<QString, Handler> m_handlers;
    std::function<void(const QString &)> m_any;
};
