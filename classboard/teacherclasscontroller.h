#pragma once

#include "model/classcontroller.h"

// The teacher's class controller. It also keeps the large class's primary and
// secondary stream ids and the two class-wide memories, mute-all and
// authorise-all, which it writes to the local data with the lesson they
// belong to.
class TeacherClassController : public ClassController
{
    Q_OBJECT

public:
    using ClassController::ClassController;

    Role role() const override { return TeacherRole; }

    bool isLargeClassTeacher() const override;
    bool canShareScreen() const override { return true; }
    bool canPublishCamera() const override { return true; }
    // Configuration "enableServerRecord" is "true".
    bool isServerRecordEnabled() const override;
    // Configuration "enableClientRecord" is "true".
    bool isClientRecordEnabled() const override;
    // 4 in a large class; else 0 without recording, 1 with client recording,
    // else by configuration "recordMode": "document" 2, "composite" 3 in a
    // one-to-one class, anything else 1.
    int recordMode() const override;
    // Restores the mute-all memory when it belongs to this class's lesson;
    // in a one-to-many or small class a stale memory is re-pointed at the
    // lesson (in memory only).
    void setCurrentClass(ClassEntry *entry) override;
    QString largeClassPrimaryStreamId() const override { return m_primaryStreamId; }
    QString largeClassSecondaryStreamId() const override { return m_secondaryStreamId; }
    void setLargeClassPrimaryStreamId(const QString &id) override { m_primaryStreamId = id; }
    void setLargeClassSecondaryStreamId(const QString &id) override { m_secondaryStreamId = id; }
    void reset() override;

    bool isMutingAllAudio() const { return m_mutingAllAudio; }
    bool isAuthorizingAll() const { return m_authorizingAll; }
    // Mutes every other member again when the memory says so.
    void restoreMuteAllAudio();
    // Each flips its memory, applies it to every other member and saves it.
    void toggleMuteAllAudio();
    void toggleAuthorizeAllUsers();
    // Withdraws every authorisation, quietly.
    void revokeAllAuthorizations();

private:
    void applyAuthorizeAll(bool authorized);
    QString lessonId() const;

    bool m_mutingAllAudio = false;
    bool m_authorizingAll = false;
    QString m_primaryStreamId;
    QString m_secondaryStreamId;
};
