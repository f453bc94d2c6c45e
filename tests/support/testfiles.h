#pragma once

#include <QByteArray>
#include <QString>

// Whole files for tests to set up and inspect, by absolute path.

// Writes the file, making missing folders; false on failure.
bool writeTestFile(const QString &path, const QByteArray &content);
// The file's bytes; empty when it cannot be read.
QByteArray readTestFile(const QString &path);
// Every file under folder (and its sub-folders) whose name matches the
// wildcard pattern, one after the other: a program's log files.
QByteArray readTestFilesUnder(const QString &folder, const QString &pattern);
