#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#ifdef LUMORA_BENCH_WIDGETS
#include <QApplication>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Collects the per-iteration real times while the console reporter prints.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    void printRatios() const
    {
        const std::string suffix = "/floor";
        bool header = false;
        for (const auto &entry : m_times) {
            const std::string &name = entry.first;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                continue;
            }
            const auto floor = m_times.find(name + suffix);
            if (floor == m_times.end() || floor->second <= 0) {
                continue;
            }
            if (!header) {
                std::printf("\n%-48s %10s\n", "benchmark against its floor", "ratio");
                header = true;
            }
            std::printf("%-48s %10.2f\n", name.c_str(), entry.second / floor->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
#ifdef LUMORA_BENCH_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
