#pragma once

#include "foundation/safesingleton.h"

#include <QMutex>

// The large class's table of students. Process-wide, created on first use;
// its state is guarded by its own lock.
class LargeClassStudentInfo : public ns_utils::SafeSingleton<LargeClassStudentInfo>
{
    friend class ns_utils::SafeSingleton<LargeClassStudentInfo>;

public:
    using ns_utils::SafeSingleton<LargeClassStudentInfo>::instance;

    // The online student count the member list reported.
    void setMemberCount(int count);
    int memberCount() const;

private:
    LargeClassStudentInfo() = default;
    ~LargeClassStudentInfo() = default;

    mutable QMutex mutex;
    int count = 0;
};
