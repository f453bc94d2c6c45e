#pragma once

#include "foundation/safesingleton.h"

#include <QSharedPointer>
#include <QString>

class FileWriter;

// A file that always holds only the latest text written to it: the upload-info
// file handed to the crash reporter. GUI thread only.
class SimpleFileLog : public ns_utils::SafeSingleton<SimpleFileLog>
{
public:
    bool open(const QString &path);
    // Replaces the file's content with the text and one line end; false while closed.
    bool write(const QString &text);
    void close();

    bool isOpen() const { return m_opened; }
    QString path() const { return m_path; }

private:
    friend class ns_utils::SafeSingleton<SimpleFileLog>;
    SimpleFileLog();

    QSharedPointer<FileWriter> m_writer;
    QString m_path;
    bool m_opened = false;
};
