/*
 * Turns commands for the crash reporter into JSON and back, in memory or through a file. One table
 * pairs JSON keys with fields, and both directions walk it, so what is written is also what is
 * read. The command type and the class id are handled outside the table, the latter depending on
 * the form. Loading from a file parses first and then resets the fields that must not carry over
 * from an earlier upload.
 */
#include "foundation/uploadpara.h"

#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"

#include <QFile>

namespace {

const QString CmdTypeKey = QStringLiteral("cmdType");
const QString ClassIdKey = QStringLiteral("classId");

// The serialised text members shared by both forms, in record order.
struct Member
{
    const char *key;
    QString UploadPara::*field;
};

// A new text member needs its field in UploadPara and a line here; toJson and fromJson then both
// handle it. attempts stays out because it never travels.
const Member Members[] = {
    {"serverUrl", &UploadPara::serverUrl},
    {"fileType", &UploadPara::fileType},
    {"guid", &UploadPara::guid},
    {"masterName", &UploadPara::masterName},
    {"version", &UploadPara::version},
    {"institutionId", &UploadPara::institutionId},
    {"userId", &UploadPara::userId},
    {"description", &UploadPara::description},
    {"uploadMode", &UploadPara::uploadMode},
    {"noUpload", &UploadPara::noUpload},
    {"fileDir", &UploadPara::fileDir},
    {"searchLog", &UploadPara::searchLog},
};

} // namespace

// Virtual, so an UploadPara held as a CmdPara still writes its full record.
QString CmdPara::toJson() const
{
    JsonWriter writer;
    writeCmdType(writer);
    return writer.toJsonString();
}

void CmdPara::writeCmdType(JsonWriter &writer) const
{
    writer.setString(CmdTypeKey, cmdType);
}

QString CmdPara::readCmdType(const QString &jsonText)
{
    JsonReader reader(jsonText);
    cmdType = reader.getString(CmdTypeKey);
    return cmdType;
}

QString UploadPara::toJson() const
{
    JsonWriter writer;
    // The same key as in a bare command, so readCmdType can tell the command of a full record too.
    writeCmdType(writer);
    for (const Member &member : Members) {
        writer.setString(QLatin1String(member.key), this->*member.field);
    }
    if (m_form == Form::Client) {
        writer.setString(ClassIdKey, classId);
    }
    return writer.toJsonString();
}

void UploadPara::fromJson(const QString &jsonText)
{
    // One reader, so that a text that is not JSON is logged once.
    JsonReader reader(jsonText);
    cmdType = reader.getString(CmdTypeKey);
    for (const Member &member : Members) {
        this->*member.field = reader.getString(QLatin1String(member.key));
    }
    // In the reporter form a class id in the text is passed over and the field keeps its value.
    if (m_form == Form::Client) {
        classId = reader.getString(ClassIdKey);
    }
}

bool UploadPara::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // Must come before the assignments below, or the file's values would overwrite them: a stored
    // noUpload of "1" has to end up as "0".
    fromJson(QString::fromUtf8(file.readAll()));
    searchLog = QStringLiteral("0");
    attempts = 1;
    fileDir.clear();
    noUpload = QStringLiteral("0");
    // True says only that the file could be opened. Content that is not JSON leaves the upload
    // fields empty, which isValid then rejects.
    return true;
}

bool UploadPara::saveToFile(const QString &path) const
{
    if (path.isEmpty()) {
        return false;
    }
    QFile file(path);
    // Opening for writing empties an existing file but creates no folder, so the target folder
    // must already exist.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    return file.write(toJson().toUtf8()) >= 0;
}

bool UploadPara::isValid() const
{
    // The reporter can work without the other fields, so an empty one does not make the record
    // invalid.
    return !serverUrl.isEmpty() && !masterName.isEmpty() && !guid.isEmpty();
}

QString uploadInfoFileName(bool withLogPrefix)
{
    const QString name = QStringLiteral("ovc_uploadinfo.txt");
    return withLogPrefix ? QStringLiteral("log_") + name : name;
}

QString uploadInfoFilePath(const QString &baseDir, bool withLogPrefix)
{
    QString base = baseDir;
    if (base.isEmpty()) {
        ensureAppDataDir(base);
    }
    // Only the path is put together, and the logs folder is not created here. Base "/data" with
    // the prefix gives "/data/logs/log_ovc_uploadinfo.txt".
    return base + QStringLiteral("/logs/") + uploadInfoFileName(withLogPrefix);
}
