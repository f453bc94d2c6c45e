#pragma once

#include <QString>

namespace platform::os {

// The version record (fileversionnote.h) of an ELF program or library as
// "major.minor.patch.tweak"; empty when the file has none or cannot be read.
QString readFileVersion(const QString &path);

} // namespace platform::os
