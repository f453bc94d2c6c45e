#pragma once

#include <QObject>
#include <QSet>
#include <QString>

// Who sent a message, as the signalling server knows it from the sender's
// connection (its join), never as the message claims. Empty for a message the
// server did not stamp.
struct ChannelSender
{
    QString userId;
    // The role the sender joined with: its name ("teacher", "student",
    // "assistant") or number ("1", "2", "3").
    QString role;

    enum Role { TeacherRole, AssistantRole };

    bool isStamped() const { return !userId.isEmpty(); }
    bool hasRole(Role wanted) const;
    // Reads the page's stamp text ({"userid": ..., "role": ...}); anything
    // else gives an unstamped sender.
    static ChannelSender fromStamp(const QString &stampJson);
};

// Decides, for the current class, whether a message received from the class
// room may be obeyed: every command kind has one rule of who may give it
// (see kindRule in the source for the table). Teacher-only commands, the
// class notices and the room's award notices need the class's teacher as the
// stamped sender (the board's document and tool commands also its assistant);
// a member's own states and presence need the member itself as the sender; a
// command on a stream needs the member that announced the stream, or the
// teacher. Of a classroom tool's commands only a student's answers (the
// responder's "answer", the online test's "report", a speaking time) are
// taken from any member, in its own name and only on the teacher's own
// client; whatever starts, syncs, pauses or closes a tool, or sets a star
// count, needs the teacher or an assistant everywhere. A refused
// command is logged once per sender and kind and announced with
// commandRefused. A message without a stamp comes from a server that does
// not stamp: it is obeyed as before, and that the channel is unauthenticated
// is logged once per class. GUI thread only.
class ClassCommandPolicy : public QObject
{
    Q_OBJECT

public:
    enum Rule {
        AnyMember,          // carries no command of the client (data for a page, quality figures)
        OwnMember,          // the member's own state or presence: the subject is the sender
        Teacher,            // the class's teacher
        TeacherOrAssistant, // the class's teacher, or an assistant asking for the whole class
        BoardCommand,       // the board's documents and tools: from anyone on the teacher's own
                            // client (students answer), elsewhere from the teacher or an assistant
        StreamOwner,        // a command on one stream (its url): from the member whose "addStream"
                            // announced it, or the teacher; a stream never announced, the teacher only
        ToolCommand,        // a classroom tool's command: its answer kinds from anyone on the teacher's
                            // own client, in the answering member's own name; every other kind from
                            // the teacher or an assistant
    };

    explicit ClassCommandPolicy(QObject *parent = nullptr);

    // The rule of a command kind: a channel message type ("class", "award")
    // or an IM api, "userState:<cmd>" for the user-state commands.
    static Rule kindRule(const QString &kind);

    // Whether the message of that channel type (mtype) and text may be
    // obeyed from the sender, for the current class. The room's award
    // notices come as mtype "award".
    bool permits(const QString &mtype, const QString &message, const ChannelSender &sender);

    // Forgets what was logged: a new class starts.
    void reset();

signals:
    void commandRefused(const QString &senderId, const QString &kind);

private:
    bool isClassTeacher(const ChannelSender &sender) const;
    bool refuse(const ChannelSender &sender, const QString &claimedKind, const QString &message);

    QSet<QString> loggedRefusals;
    bool unauthenticatedLogged = false;
};
