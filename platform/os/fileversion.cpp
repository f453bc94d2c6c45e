/*
 * Finds the version record in an ELF file by reading header fields at fixed offsets, without
 * loading the file or relying on its section names. The reader first settles word size and byte
 * order from the identification bytes, since every later read depends on both. It then searches
 * the note areas, and the first matching record becomes the version string.
 */
#include "platform/os/fileversion.h"

#include "platform/os/fileversionnote.h"

#include <QFile>

#include <elf.h>

#include <cstring>

// The project's own version, set once in CMake: the platform library carries
// it as well as each program file (programversion.cpp).
LUMORA_FILE_VERSION_NOTE(LUMORA_VERSION_MAJOR, LUMORA_VERSION_MINOR, LUMORA_VERSION_PATCH, LUMORA_VERSION_TWEAK);

namespace {

// Bounds the memory that a size field in the file can claim: a note area above 1048576 bytes is
// skipped, not read.
constexpr quint64 LargestNoteArea = 1 << 20;

// Keeps a reference to the file, which must be open and outlive the reader. Call readHeader first
// and go on only if it returns true.
class ElfReader
{
public:
    explicit ElfReader(QFile &file)
        : m_file(file)
    {}

    bool readHeader()
    {
        unsigned char ident[EI_NIDENT];
        if (!readAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
            return false;
        }
        m_wide = ident[EI_CLASS] == ELFCLASS64;
        m_bigEndian = ident[EI_DATA] == ELFDATA2MSB;
        // Each flag tells just one value from the rest, so a class or byte order that is neither
        // of the two known ones is refused here.
        if ((!m_wide && ident[EI_CLASS] != ELFCLASS32) || (!m_bigEndian && ident[EI_DATA] != ELFDATA2LSB)) {
            return false;
        }
        return true;
    }

    // Walks the note areas named by the program headers, then by the section
    // headers (relocatable files have only the latter).
    QString findVersion()
    {
        // The offsets part ways after byte 24, where the entry address takes 8 bytes in a 64-bit
        // file and 4 in a 32-bit one: the table offset follows at 32 or 28.
        const quint64 programTable = word(m_wide ? 32 : 28);
        const quint64 programEntry = half(m_wide ? 54 : 42);
        const quint64 programCount = half(m_wide ? 56 : 44);
        for (quint64 i = 0; i < programCount; ++i) {
            const quint64 entry = programTable + i * programEntry;
            if (u32(entry) != PT_NOTE) {
                continue;
            }
            const quint64 offset = m_wide ? u64(entry + 8) : u32(entry + 4);
            // This is the segment's size in the file, not in memory, because the notes are read
            // from the file.
            const quint64 size = m_wide ? u64(entry + 32) : u32(entry + 16);
            const QString version = versionInNotes(offset, size);
            if (!version.isEmpty()) {
                return version;
            }
        }
        const quint64 sectionTable = word(m_wide ? 40 : 32);
        const quint64 sectionEntry = half(m_wide ? 58 : 46);
        const quint64 sectionCount = half(m_wide ? 60 : 48);
        for (quint64 i = 0; i < sectionCount; ++i) {
            const quint64 entry = sectionTable + i * sectionEntry;
            if (u32(entry + 4) != SHT_NOTE) {
                continue;
            }
            const quint64 offset = m_wide ? u64(entry + 24) : u32(entry + 16);
            const quint64 size = m_wide ? u64(entry + 32) : u32(entry + 20);
            const QString version = versionInNotes(offset, size);
            if (!version.isEmpty()) {
                return version;
            }
        }
        return QString();
    }

private:
    QString versionInNotes(quint64 offset, quint64 size)
    {
        if (size == 0 || size > LargestNoteArea) {
            return QString();
        }
        QByteArray area(static_cast<int>(size), '\0');
        if (!readAt(offset, area.data(), size)) {
            return QString();
        }
        const auto at32 = [&](int pos) { return decode(area.constData() + pos, 4); };
        int pos = 0;
        // A note starts with three 4-byte words, so fewer than 12 remaining bytes cannot hold
        // another one.
        while (pos + 12 <= area.size()) {
            const quint64 nameSize = at32(pos);
            const quint64 descSize = at32(pos + 4);
            const quint64 type = at32(pos + 8);
            const quint64 nameStart = pos + 12;
            // Name and descriptor are each padded to a multiple of 4. For a record at position 0
            // with sizes 7 and 8, the name starts at 12, the descriptor at 12 + 8 = 20 and the
            // next note at 28. The sizes are 32-bit values added in 64 bits, so the sums cannot
            // wrap.
            const quint64 descStart = nameStart + ((nameSize + 3) & ~quint64(3));
            const quint64 next = descStart + ((descSize + 3) & ~quint64(3));
            // Stopping here keeps the reads below inside the area and lets next fit an int.
            if (next > quint64(area.size())) {
                break;
            }
            // The seven bytes compared include the terminating zero, so a longer name with the
            // same beginning does not match.
            if (type == 1 && nameSize == 7 && descSize == 8 &&
                std::memcmp(area.constData() + nameStart, "Lumora", 7) == 0) {
                const char *desc = area.constData() + descStart;
                return QStringLiteral("%1.%2.%3.%4")
                    .arg(decode(desc, 2))
                    .arg(decode(desc + 2, 2))
                    .arg(decode(desc + 4, 2))
                    .arg(decode(desc + 6, 2));
            }
            pos = static_cast<int>(next);
        }
        return QString();
    }

    bool readAt(quint64 offset, void *target, quint64 size)
    {
        return m_file.seek(static_cast<qint64>(offset)) &&
               m_file.read(static_cast<char *>(target), static_cast<qint64>(size)) == static_cast<qint64>(size);
    }

    // Takes the most significant byte first, whichever end it is stored at: the bytes 01 02 give
    // 258 in a big-endian file and 513 in a little-endian one.
    quint64 decode(const char *bytes, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const int index = m_bigEndian ? i : size - 1 - i;
            value = (value << 8) | static_cast<uchar>(bytes[index]);
        }
        return value;
    }

    // A failed read gives 0, which callers need no check for: a count of 0 skips the loop, type 0
    // is no note, and size 0 is turned away by versionInNotes.
    quint64 field(quint64 offset, int size)
    {
        char bytes[8];
        return readAt(offset, bytes, static_cast<quint64>(size)) ? decode(bytes, size) : 0;
    }

    quint64 u32(quint64 offset) { return field(offset, 4); }
    quint64 u64(quint64 offset) { return field(offset, 8); }
    quint64 half(quint64 offset) { return field(offset, 2); }
    quint64 word(quint64 offset) { return m_wide ? u64(offset) : u32(offset); }

    QFile &m_file;
    bool m_wide = false;
    bool m_bigEndian = false;
};

} // namespace

namespace platform::os {

QString readFileVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    ElfReader reader(file);
    return reader.readHeader() ? reader.findVersion() : QString();
}

} // namespace platform::os
