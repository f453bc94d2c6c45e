/*
 * Keeps a text file through one FileWriter, reopened before each write and flushed after it.
 */
#include "foundation/simplefilelog.h"

#include "foundation/filewriter.h"

SimpleFileLog::SimpleFileLog()
    : m_writer(QSharedPointer<FileWriter>::create())
{
}

bool SimpleFileLog::open(const QString &path)
{
    // While open, a further call succeeds but keeps the first path, even if given another.
    if (m_opened) {
        return true;
    }
    m_path = path;
    m_opened = m_writer->open(path, false);
    return m_opened;
}

bool SimpleFileLog::write(const QString &text)
{
    if (!m_opened) {
        return false;
    }
    m_writer->reopen();
    m_writer->write(text);
    m_writer->flush();
    return true;
}

void SimpleFileLog::close()
{
    if (m_opened) {
        m_writer->close();
        m_opened = false;
    }
}
