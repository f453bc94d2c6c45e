/*
 * Turns lines into file content, each as UTF-8 text with a newline or as one encrypted record
 * behind its length. A successful open sets the flag that write, flush and reopen check; close
 * clears it and drops the file object, so the same writer can then open another path.
 */
#include "foundation/filewriter.h"

#include "foundation/stringcrypto.h"

#include <QFile>
#include <QtEndian>

#include <utility>

FileWriter::FileWriter() = default;

FileWriter::~FileWriter()
{
    close();
}

bool FileWriter::open(const QString &path, bool encrypted)
{
    if (m_opened) {
        return true;
    }
    m_encrypted = encrypted;
    m_file = QSharedPointer<QFile>::create(path);
    if (!openFile()) {
        return false;
    }
    // Set only on success, so after a failed open another call may try a different path or mode.
    m_opened = true;
    return true;
}

bool FileWriter::openFile()
{
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    // Text mode translates newlines for the platform; in cipher bytes that would alter every byte
    // that happens to equal a newline.
    if (!m_encrypted) {
        mode |= QIODevice::Text;
    }
    return m_file->open(mode);
}

void FileWriter::write(const QString &line)
{
    if (!m_opened || !m_file) {
        return;
    }
    if (m_encrypted) {
        QByteArray record = line.toUtf8();
        if (!record.endsWith('\n')) {
            record.append('\n');
        }
        QByteArray cipher = utility::encryptBytes(std::move(record));
        // Taken before the prefix goes in, so it counts cipher bytes only: 32 of them give the
        // prefix 00 00 00 20 and 36 bytes in the file.
        const quint32 length = static_cast<quint32>(cipher.size());
        cipher.prepend(4, '\0');
        qToBigEndian(length, cipher.data());
        m_file->write(cipher);
    } else {
        // Straight into the file's buffer: a text stream would flush the file to
        // the system on every line.
        QByteArray bytes = line.toUtf8();
        if (!line.endsWith(QLatin1Char('\n'))) {
            bytes.append('\n');
        }
        m_file->write(bytes);
    }
    if (++m_linesSinceFlush > LinesBetweenFlushes) {
        m_file->flush();
        m_linesSinceFlush = 0;
    }
}

void FileWriter::flush()
{
    if (m_opened && m_file) {
        m_file->flush();
    }
}

bool FileWriter::reopen()
{
    if (!m_opened) {
        return false;
    }
    if (m_file) {
        m_file->close();
    } else {
        return false;
    }
    return openFile();
}

void FileWriter::close()
{
    if (!m_opened) {
        return;
    }
    m_opened = false;
    m_encrypted = false;
    if (m_file) {
        m_file->flush();
        m_file->close();
        m_file.reset();
    }
}
