/*
 * Reads and writes whole files for tests, reporting failure through the return value; an empty
 * result can mean an empty or an unreadable file.
 */
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

bool writeTestFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // A short write counts as failure.
    return file.write(content) == content.size();
}

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

QByteArray readTestFilesUnder(const QString &folder, const QString &pattern)
{
    QByteArray all;
    // The iterator promises no order, and unreadable files add nothing.
    QDirIterator files(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        all += readTestFile(files.next());
    }
    return all;
}
