// The log writer against a raw buffered write of the same lines.
#include "foundation/filewriter.h"
#include "foundation/stringcrypto.h"

#include <benchmark/benchmark.h>

#include <QtEndian>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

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

// The floor of the text mode: the same UTF-8 line through one buffered file.
void rawText(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("raw.txt")));
    file.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        QByteArray bytes = Line.toUtf8();
        bytes.append('\n');
        file.write(bytes);
    }
    file.close();
    state.SetItemsProcessed(state.iterations());
}

// The floor of the encrypted mode: the same records' bytes, enciphered once
// beforehand, through one buffered file. The ratio therefore includes the
// cipher's own cost.
void rawEncrypted(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("raw.bin")));
    file.open(QIODevice::WriteOnly);
    const QByteArray cipher = utility::encryptString(Line + QLatin1Char('\n'));
    QByteArray record(4, '\0');
    qToBigEndian(static_cast<quint32>(cipher.size()), record.data());
    record.append(cipher);
    for (auto _ : state) {
        file.write(record);
    }
    file.close();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(fileWriter, text, false)->Name("FileWriter/text");
BENCHMARK(rawText)->Name("FileWriter/text/floor");
BENCHMARK_CAPTURE(fileWriter, encrypted, true)->Name("FileWriter/encrypted");
BENCHMARK(rawEncrypted)->Name("FileWriter/encrypted/floor");
