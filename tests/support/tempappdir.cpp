/*
 * Points the process at a temporary folder for as long as the object lives: the constructor saves
 * XDG_DATA_HOME and redirects both it and the application path, and the destructor undoes both.
 * Both settings are process-wide, so overlapping instances would overwrite each other's.
 */
#include "tempappdir.h"

#include "testfiles.h"

#include "foundation/fileutils.h"

#include <QFile>
#include <QFileInfo>

namespace {
const char DataHome[] = "XDG_DATA_HOME";
}

TempAppDir::TempAppDir()
    : m_previousDataHome(qgetenv(DataHome))
    , m_hadDataHome(qEnvironmentVariableIsSet(DataHome))
{
    // The old value was already read by the member initialisers. Without a valid folder nothing is
    // redirected.
    if (m_dir.isValid()) {
        utility::setApplicationDirPathOverride(m_dir.path());
        qputenv(DataHome, QFile::encodeName(m_dir.filePath(QStringLiteral(".user-data"))));
    }
}

TempAppDir::~TempAppDir()
{
    utility::setApplicationDirPathOverride(QString());
    // qgetenv gives an empty array for both an unset and an empty variable, so the flag decides
    // which state returns.
    if (m_hadDataHome) {
        qputenv(DataHome, m_previousDataHome);
    } else {
        qunsetenv(DataHome);
    }
}

QString TempAppDir::dataFilePath(const QString &relative) const
{
    return utility::userDataFilePath(relative);
}

bool TempAppDir::writeDataFile(const QString &relative, const QByteArray &content) const
{
    return writeTestFile(dataFilePath(relative), content);
}

QByteArray TempAppDir::readDataFile(const QString &relative) const
{
    return readTestFile(dataFilePath(relative));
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
    // QFile::copy refuses to overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(programPath, target)) {
        return QString();
    }
    QFile::setPermissions(target, QFile::permissions(programPath) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return target;
}
