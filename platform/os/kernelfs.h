#pragma once

#include <QByteArray>
#include <QString>

// Where the kernel's information file systems are read from. Production reads
// "/proc" and "/sys"; tests point them at fixture trees. Safe to read from any
// thread; set them before the code under test runs.
namespace platform::os {

QString procRoot();
void setProcRoot(const QString &root); // empty restores "/proc"

QString sysfsRoot();
void setSysfsRoot(const QString &root); // empty restores "/sys"

// Whole content of a small kernel file; an empty array when it cannot be read.
// ok (when given) tells a readable empty file from an unreadable one.
QByteArray readKernelFile(const QString &path, bool *ok = nullptr);

// The first line of a kernel file without its line end, trimmed.
QByteArray readKernelLine(const QString &path, bool *ok = nullptr);

} // namespace platform::os
