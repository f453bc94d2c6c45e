// The libFuzzer harness's inputs replayed without libFuzzer: every file
// named, and every file of a folder named, goes to LLVMFuzzerTestOneInput
// once, in name order. A harness that traps fails the replay with it. Built
// with any compiler, so that the harness builds and runs wherever the tree
// does; the seeds beside it are replayed by CTest.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString named = QFile::decodeName(argv[i]);
        if (QFileInfo(named).isDir()) {
            const QDir folder(named);
            for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
                files << folder.filePath(name);
            }
        } else {
            files << named;
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "fuzzreplay: no input files\n");
        return 2;
    }
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fuzzreplay: cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray input = file.readAll();
        std::fprintf(stderr, "fuzzreplay: %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(input.size()));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    }
    std::fprintf(stderr, "fuzzreplay: %lld inputs replayed\n", static_cast<long long>(files.size()));
    return 0;
}
