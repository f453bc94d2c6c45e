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
                m_times[withoutTimeSuffix(run.benchmark_name())] = run.GetAdjustedRealTime();
            }
        }
    }

    void printRatios() const
    {
        const std::string marker = "/floor";
        bool header = false;
        for (const auto &entry : m_times) {
            const std::string &name = entry.first;
            if (name.find(marker) != std::string::npos) {
                continue;
            }
            // Every "<name>/floor..." sibling: the floor, then any further ones.
            const std::string prefix = name + marker;
            for (auto floor = m_times.lower_bound(prefix);
                 floor != m_times.end() && floor->first.compare(0, prefix.size(), prefix) == 0; ++floor) {
                if (floor->second <= 0) {
                    continue;
                }
                if (!header) {
                    std::printf("\n%-48s %-22s %10s\n", "benchmark against its floor", "floor", "ratio");
                    header = true;
                }
                const std::string floorName = floor->first.substr(name.size() + 1);
                std::printf("%-48s %-22s %10.2f\n", name.c_str(), floorName.c_str(), entry.second / floor->second);
            }
        }
    }

private:
    // Benchmarks timed by the wall clock carry "/real_time" after their name;
    // the case and its floor still pair up without it.
    static std::string withoutTimeSuffix(const std::string &name)
    {
        const std::string suffix = "/real_time";
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return name.substr(0, name.size() - suffix.size());
        }
        return name;
    }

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
