// A program that starts a child of its own, as a test starts a helper, and
// discards all the child says and its exit status; the child adds 1 to the
// largest int, undefined behaviour that UndefinedBehaviorSanitizer reports.
//   overflow_child: starts "overflow_child overflow 2147483647" and ends well
//     whatever the child did;
//   overflow_child overflow N: computes N + 1 in an int.
#include <QCoreApplication>
#include <QProcess>

#include <cstdlib>
#include <cstring>

namespace {

int plusOne(int value)
{
    return value + 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "overflow") == 0) {
        return plusOne(std::atoi(argv[2])) < 0 ? 5 : 6;
    }
    QCoreApplication app(argc, argv);
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("overflow"), QStringLiteral("2147483647")});
    child.waitForFinished(120000);
    return 0;
}
