#include "tempappdir.h"

#include "testfiles.h"

#include "foundation/fileutils.h"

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
    return writeTestFile(filePath(relative), content);
}

QByteArray TempAppDir::readFile(const QString &relative) const
{
    return readTestFile(filePath(relative));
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
