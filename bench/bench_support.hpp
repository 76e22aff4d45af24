#pragma once
// Set-up shared by the benchmark programs: a console reporter that keeps every run's rate, for
// the tables of speed ratios the programs print at the end, and the run itself.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont::bench {

// Console output as usual, keeping each benchmark's items per second by name: the median of the
// repetitions when there are several, else the one run.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") medians_[r.run_name.str()] = it->second.value;
            } else {
                singles_[r.run_name.str()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

protected:
    // Calls f(rest, peer, ours, theirs) with the rates of each benchmark named ours_prefix + rest
    // and of each peer + rest that ran too, at a positive rate.
    template <class F>
    void for_each_ratio(std::string_view ours_prefix, std::initializer_list<std::string_view> peers,
                        F&& f) const {
        const auto& all = rates();
        for (const auto& [name, ours] : all) {
            if (name.rfind(ours_prefix, 0) != 0) continue;
            const std::string rest = name.substr(ours_prefix.size());
            for (const std::string_view peer : peers) {
                const auto other = all.find(std::string(peer) + rest);
                if (other == all.end() || other->second <= 0) continue;
                f(rest, peer, ours, other->second);
            }
        }
    }

private:
    const std::map<std::string, double>& rates() const {
        return medians_.empty() ? singles_ : medians_;
    }

    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

// Reads the benchmark flags and runs the registered benchmarks into the reporter; false when a
// flag is not known.
inline bool run_benchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return true;
}

}  // namespace quillmont::bench
