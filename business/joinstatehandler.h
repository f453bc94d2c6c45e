#pragma once

#include "foundation/safesingleton.h"

#include <QObject>

// Follows the steps of entering a class room that must succeed before the
// class can be used. Outcomes that arrive while no class is waiting or ongoing
// are dropped. One process-wide instance; GUI thread only.
class JoinStateHandler : public QObject, public ns_utils::SafeSingleton<JoinStateHandler>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<JoinStateHandler>;

public:
    // Ends the document-recovery step with its outcome and lets the user
    // operate the class board again.
    void recoverDocFinished(bool ok);

    // The message channel's join has started (ignored while no class is
    // waiting or ongoing), and its outcome.
    void channelJoin();
    void channelJoinFinished(bool success);
    bool isChannelJoinStarted() const { return channelStarted; }
    bool isChannelJoinFinished() const { return channelFinished; }
    bool isChannelJoined() const { return channelOk; }

private:
    JoinStateHandler() = default;

    // No current class, or one that is neither waiting nor ongoing.
    bool isClassInactive() const;

    int recoverWaitTimer = 0;
    bool recoverOk = false;
    bool recoverFinished = false;
    bool channelStarted = false;
    bool channelFinished = false;
    bool channelOk = false;
};
