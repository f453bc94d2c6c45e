#pragma once

#include <QString>

class JsonWriter;

// A command to the crash reporter: the JSON text of a frame's "data".
// "ping" travels as a bare CmdPara; "updateinfo" and "upload" carry a full
// UploadPara.
class CmdPara
{
public:
    CmdPara() = default;
    explicit CmdPara(const QString &type)
        : cmdType(type)
    {}
    virtual ~CmdPara() = default;
    CmdPara(const CmdPara &) = default;
    CmdPara &operator=(const CmdPara &) = default;

    // {"cmdType":...} alone.
    virtual QString toJson() const;

    void writeCmdType(JsonWriter &writer) const;
    // Stores the member "cmdType" of the text (empty when missing or when the
    // text is not JSON) and returns it.
    QString readCmdType(const QString &jsonText);

    QString cmdType;
};

// What to upload and on whose behalf. Both programs read and write it; the
// crash reporter's form has no class id, so it neither reads nor writes
// "classId".
class UploadPara : public CmdPara
{
public:
    enum class Form { Client, Reporter };

    explicit UploadPara(Form form = Form::Client)
        : m_form(form)
    {}

    // Compact JSON, members in name order, every value a string; "attempts"
    // is never written.
    QString toJson() const override;
    // A missing member empties its field; a text that is not JSON empties them all.
    void fromJson(const QString &jsonText);

    // Reads a record written for an earlier upload. False (and the record
    // untouched) when the file cannot be opened. Whatever the file held, the
    // record then searches for nothing, collects into no folder, may upload,
    // and has one attempt left.
    bool loadFromFile(const QString &path);
    // Writes the JSON form, without a line end; false for an empty path or a
    // file that cannot be opened.
    bool saveToFile(const QString &path) const;

    // An upload needs the server, the program and the machine.
    bool isValid() const;

    Form form() const { return m_form; }

    QString serverUrl;
    QString fileType;
    QString guid;
    QString masterName;
    QString version;
    QString institutionId;
    QString userId;
    QString description;
    QString uploadMode;
    QString noUpload;
    QString fileDir;
    QString searchLog = QStringLiteral("0");
    // Upload attempts left; the crash reporter counts it down.
    int attempts = 1;
    // The course id of the current class (client form only).
    QString classId;

private:
    Form m_form;
};

// "ovc_uploadinfo.txt", or "log_ovc_uploadinfo.txt" for its copy among
// collected logs.
QString uploadInfoFileName(bool withLogPrefix);
// <baseDir or the application data folder>/logs/<uploadInfoFileName>.
QString uploadInfoFilePath(const QString &baseDir, bool withLogPrefix);
