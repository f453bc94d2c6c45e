#include "tempappdir.h"

#include "foundation/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempAppDir::TempAppDir()
{
    if (m_dir.isValid()) {
        utility::setApplicationDirPathOverride(m_dir.path());
    }
}

TempAppDir::~TempAppDir()
{
    utility::setApplicationDirPathOverride(QString());
}

bool TempAppDir::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = filePath(relative);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return false;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(content) == content.size();
}

QByteArray TempAppDir::readFile(const QString &relative) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

QString TempAppDir::copyProgram(const QString &programPath, const QString &newName) const
{
    const QString name = newName.isEmpty() ? QFileInfo(programPath).fileName() : newName;
    const QString target = filePath(name);
    QFile::remove(target);
    if (!QFile::copy(programPath, target)) {
        return QString();
    }
    QFile::setPermissions(target, QFile::permissions(programPath) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return target;
}
