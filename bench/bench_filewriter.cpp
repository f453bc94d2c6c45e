// The log writer against a raw buffered write of the same lines.
#include "foundation/filewriter.h"
#include "foundation/stringcrypto.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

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

// The floor of the encrypted mode: the same record's bytes, enciphered once
// beforehand. The ratio therefore includes the cipher's own cost.
void rawEncrypted(benchmark::State &state)
{
    const QByteArray cipher = utility::encryptString(Line + QLatin1Char('\n'));
    QByteArray record(4, '\0');
    qToBigEndian(static_cast<quint32>(cipher.size()), record.data());
    record.append(cipher);
    rawWrite(state, [&record]() -> const QByteArray & { return record; });
}

} // namespace

BENCHMARK_CAPTURE(fileWriter, text, false)->Name("FileWriter/text");
BENCHMARK(rawText)->Name("FileWriter/text/floor");
BENCHMARK_CAPTURE(fileWriter, encrypted, true)->Name("FileWriter/encrypted");
BENCHMARK(rawEncrypted)->Name("FileWriter/encrypted/floor");
