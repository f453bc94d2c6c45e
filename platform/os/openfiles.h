#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace platform::os {

// Of the given files, those that some process of this user, this one included,
// holds open for writing. A file being written must not be moved away from
// its writer: its lines would land in the moved file, or in a deleted one.
// Processes whose descriptors cannot be read count as holding nothing.
QSet<QString> filesOpenForWriting(const QStringList &paths);

} // namespace platform::os
