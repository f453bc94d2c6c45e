// The log writer against a raw buffered write of the same lines (for the
// encrypted mode, the same records enciphered line by line).
#include "foundation/filewriter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

#include <nettle/aes.h>

namespace {

const QString Line = QStringLiteral(
    "[DEBUG][2024-03-01T09:15:02][4242]DefaultBusinessService::joinClassRoom: status 1 room 12345_12 ok");

void fileWriter(benchmark::State &state, bool encrypted)
{
    QTemporaryDir dir;
    FileWriter writer;
    writer.open(dir.filePath(QStringLiteral("log.txt")), encrypted);
    for (auto _ : state) {
        writer.write(Line);
    }
    writer.close();
    state.SetItemsProcessed(state.iterations());
}

// A floor: the bytes of a line through one buffered file, as bytesOf gives
// them each time.
template<typename BytesOf> void rawWrite(benchmark::State &state, BytesOf bytesOf)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("raw")));
    file.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        file.write(bytesOf());
    }
    file.close();
    state.SetItemsProcessed(state.iterations());
}

// The floor of the text mode: the same line converted to UTF-8 each time.
void rawText(benchmark::State &state)
{
    rawWrite(state, [] {
        QByteArray bytes = Line.toUtf8();
        bytes.append('\n');
        return bytes;
    });
}

// The floor of the encrypted mode: the same line turned into a record each
// time as the writer must (UTF-8, line end, zero padding to whole blocks, AES
// with Nettle under a key schedule made once, big-endian length in front),
// through one buffered file. The ratio is the writer's own overhead.
void rawEncrypted(benchmark::State &state)
{
    aes128_ctx context;
    aes128_set_encrypt_key(&context, reinterpret_cast<const uint8_t *>("0123456789abcdef"));
    rawWrite(state, [&context] {
        QByteArray plain = Line.toUtf8();
        plain.append('\n');
        const int remainder = plain.size() % AES_BLOCK_SIZE;
        if (remainder != 0) {
            plain.append(AES_BLOCK_SIZE - remainder, '\0');
        }
        QByteArray record(4 + plain.size(), Qt::Uninitialized);
        qToBigEndian(static_cast<quint32>(plain.size()), record.data());
        aes128_encrypt(&context, static_cast<size_t>(plain.size()), reinterpret_cast<uint8_t *>(record.data() + 4),
                       reinterpret_cast<const uint8_t *>(plain.constData()));
        return record;
    });
}

} // namespace

BENCHMARK_CAPTURE(fileWriter, text, false)->Name("FileWriter/text");
BENCHMARK(rawText)->Name("FileWriter/text/floor");
BENCHMARK_CAPTURE(fileWriter, encrypted, true)->Name("FileWriter/encrypted");
BENCHMARK(rawEncrypted)->Name("FileWriter/encrypted/floor");
