#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#ifdef LUMORA_BENCH_WIDGETS
#include <QApplication>
#endif

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Collects the per-iteration times while the console reporter prints, in
// nanoseconds whatever unit a benchmark prints in. With repetitions
// (--benchmark_repetitions, best with --benchmark_enable_random_interleaving
// on a shared machine) a case's time is the median of its repetitions.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration) {
                const std::string name = withoutRunSettings(run.benchmark_name());
                if (!m_medians.count(name)) {
                    m_times[name] = ns;
                }
            } else if (run.aggregate_name == "median") {
                const std::string name = withoutRunSettings(run.run_name.str());
                m_medians.insert(name);
                m_times[name] = ns;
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
                    std::printf("\n%-40s %14s %-14s %14s %8s\n", "case", "time", "floor", "floor time", "ratio");
                    header = true;
                }
                const std::string floorName = floor->first.substr(name.size() + 1);
                std::printf("%-40s %14s %-14s %14s %8.2f\n", name.c_str(), timeText(entry.second).c_str(),
                            floorName.c_str(), timeText(floor->second).c_str(), entry.second / floor->second);
            }
        }
    }

private:
    // A time in nanoseconds in the unit that reads best.
    static std::string timeText(double ns)
    {
        char text[32];
        if (ns >= 1e6) {
            std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
        } else if (ns >= 1e3) {
            std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
        } else {
            std::snprintf(text, sizeof text, "%.1f ns", ns);
        }
        return text;
    }

    // Google Benchmark appends the run's settings to a name ("/real_time",
    // "/iterations:3", "/min_time:0.5", ...); a case and its floor pair up
    // without them.
    static std::string withoutRunSettings(std::string name)
    {
        static const char *const settings[] = {"/real_time", "/process_time", "/manual_time",      "/iterations:",
                                               "/repeats:",  "/min_time:",    "/min_warmup_time:", "/threads:"};
        for (;;) {
            const std::size_t slash = name.rfind('/');
            if (slash == std::string::npos) {
                return name;
            }
            const std::string last = name.substr(slash);
            bool setting = false;
            for (const char *prefix : settings) {
                const std::string p(prefix);
                setting = setting || (p.back() == ':' ? last.compare(0, p.size(), p) == 0 : last == p);
            }
            if (!setting) {
                return name;
            }
            name.erase(slash);
        }
    }

    std::map<std::string, double> m_times;
    // Cases whose time is the median of their repetitions.
    std::set<std::string> m_medians;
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
