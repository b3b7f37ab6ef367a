#include "screen.h"

#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <type_traits>

#include "alerts.h"
#include "errors.h"
#include "options.h"
#include "output.h"

namespace tarvel::tool {

Shard ParseShard(const std::string& text) {
    Shard shard;
    const size_t slash = text.find('/');
    auto read = [](const std::string& s, size_t& out) {
        // The number must fill the whole text: "1/4" is accepted, but "1/4/2", "+1/4" and "/4" are
        // not, and a number too large for size_t fails through ec.
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
    };
    if (slash == std::string::npos || !read(text.substr(0, slash), shard.index) ||
        !read(text.substr(slash + 1), shard.count) || shard.count == 0 || shard.index >= shard.count)
        throw UsageError("--shard: expected I/N with 0 <= I < N (e.g. 0/4), not '" + text + "'");
    return shard;
}

std::vector<std::string> ListBarsFiles(const std::string& dir, const std::string& exclude,
                                       const std::vector<std::string>& patterns) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw UsageError("--bars: " + dir + " is not a folder");
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        bool matches = false;
        for (const std::string& pattern : patterns)
            matches = matches || ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
        if (!matches) continue;
        if (!exclude.empty() && fs::exists(exclude, ec) && fs::equivalent(entry.path(), exclude, ec)) continue;
        files.push_back(entry.path().string());
    }
    if (ec) throw UsageError("--bars: cannot read " + dir + ": " + ec.message());
    if (files.empty()) {
        std::string names;
        for (const std::string& pattern : patterns) names += (names.empty() ? "" : " or ") + pattern;
        throw UsageError("--bars: no file in " + dir + " matches " + names +
                         " (any case; --glob PATTERN picks other names)");
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> SelectShard(const std::vector<std::string>& files, const Shard& shard) {
    std::vector<std::string> selected;
    // With 10 files, shard 1/4 takes files 1, 5 and 9. A count of 0 would never advance;
    // ParseShard rules it out.
    for (size_t k = shard.index; k < files.size(); k += shard.count) selected.push_back(files[k]);
    return selected;
}

namespace {

const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::string WhyNotABarsFile(const std::string& path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) return {};  // gone: the reader tells why it cannot open it
    if (S_ISREG(own.st_mode)) return {};
    if (!S_ISLNK(own.st_mode)) return KindOfFile(own.st_mode);
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return errno == ENOENT ? "a symbolic link to nothing (its target is missing)"
                               : "a symbolic link that cannot be followed (" + std::string(std::strerror(errno)) + ")";
    if (S_ISREG(target.st_mode)) return {};
    return std::string("a symbolic link to ") + KindOfFile(target.st_mode);
}

std::vector<std::string> ColumnsRead(const ChainPlan& plan, ParamSource::Kind kind) {
    std::vector<std::string> names;
    for (const std::vector<ParamBinding>& bindings : plan.params)
        for (const ParamBinding& binding : bindings)
            if (binding.source.kind == kind) names.push_back(binding.source.name);
    return names;
}

Verdict ScreenFile(LibraryState& state, const ChainPlan& base, const std::string& path, const TimeZone& zone,
                   const BarSeries* index, const ScreenRule& rule) {
    Verdict verdict;
    verdict.file = path;
    verdict.code = CodeFromPath(path);
    if (const std::string why = WhyNotABarsFile(path); !why.empty()) {
        verdict.result = Verdict::Result::kBadInput;
        verdict.message = path + ": " + why + ", not a bars file (move it out of the folder or narrow --glob)";
        return verdict;
    }
    try {
        SetAlertContext(path);
        // One series per thread, reused from file to file.
        thread_local BarSeries bars;
        const bool resampled = rule.resample.level != nullptr;
        ReadBarsCsv(path, zone, bars, rule.read, rule.quiet, resampled ? 0 : rule.record.bars.newest);
        if (resampled)
            ResampleBarSeries(bars, zone, rule.resample, rule.record.bars.newest,
                              ColumnsRead(base, ParamSource::Kind::kColumn));
        ChainPlan plan = base;
        verdict.code = plan.code = SecurityCode(std::string(), bars, path);
        CheckVolumeNeeds(plan, bars);
        ResetState(state, zone.Bias());
        const ChainResult result = RunChain(state, plan, bars, index);
        for (size_t c = 0; c < plan.calls.size(); ++c) {
            if (result.refused(c)) {
                verdict.result = Verdict::Result::kRefused;
                verdict.message = RefusalLine(plan, result, c);
                verdict.time = bars.time_text.back();
                verdict.bar = bars.time_text.size() - 1;
                SetAlertContext("");
                return verdict;
            }
        }
        const std::vector<float>& values = result.results.back();
        const size_t n = values.size();
        verdict.value = values[n - 1];
        verdict.time = bars.time_text[n - 1];
        verdict.bar = n - 1;
        const size_t oldest = rule.within >= n ? 0 : n - rule.within;
        for (size_t k = n; k-- > oldest;) {
            const float v = values[k];
            if (v == 0.0f || std::isnan(v)) continue;
            verdict.value = v;
            verdict.time = bars.time_text[k];
            verdict.bar = k;
            verdict.result = !rule.minimum || v >= *rule.minimum ? Verdict::Result::kPass : Verdict::Result::kFail;
            break;
        }
    } catch (const InputError& error) {
        verdict.result = Verdict::Result::kBadInput;
        verdict.message = error.what();
    }
    SetAlertContext("");
    return verdict;
}

size_t AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first because it can allow fewer processors than the machine has;
    // hardware_concurrency may return 0 when it does not know.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<size_t>(count);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

namespace {

void DrawProgress(size_t done, size_t total, size_t passed) {
    const int width = 30;
    // With 7 of 10 files done, 21 of the 30 cells are filled; an empty list counts as complete and
    // avoids a division by zero.
    const int filled = total == 0 ? width : static_cast<int>(done * width / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu files, %zu passed", bar.c_str(), done, total, passed);
    std::fflush(stderr);
}

}  // namespace

std::vector<Verdict> ScreenFiles(const std::vector<std::string>& files, const ChainPlan& plan, const TimeZone& zone,
                                 const BarSeries* index, const ScreenRule& rule, const ScreenRunOptions& run) {
    std::vector<Verdict> verdicts(files.size());
    std::atomic<size_t> next{0}, done{0}, passed{0};
    std::atomic<bool> stop{false};
    auto worker = [&] {
        // Each worker has its own library state, reset for every file:
        // nothing of one security reaches the next.
        auto state = embed::NewState();
        while (!stop.load()) {
            const size_t k = next.fetch_add(1);
            if (k >= files.size()) break;
            verdicts[k] = ScreenFile(*state, plan, files[k], zone, index, rule);
            if (verdicts[k].result == Verdict::Result::kPass) ++passed;
            if (verdicts[k].result == Verdict::Result::kBadInput && run.stop_on_bad_input) stop = true;
            ++done;
        }
    };
    const size_t jobs = std::max<size_t>(1, std::min(run.jobs, files.size()));
    std::vector<std::thread> threads;
    for (size_t j = 0; j < jobs; ++j) threads.emplace_back(worker);
    if (run.progress) {
        while (done.load() < files.size() && !stop.load()) {
            DrawProgress(done.load(), files.size(), passed.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : threads) t.join();
    if (run.progress) {
        DrawProgress(done.load(), files.size(), passed.load());
        std::fprintf(stderr, "\n");
    }
    return verdicts;
}

const char* ResultText(Verdict::Result r) {
    switch (r) {
        case Verdict::Result::kPass: return "pass";
        case Verdict::Result::kFail: return "fail";
        case Verdict::Result::kRefused: return "refused";
        case Verdict::Result::kBadInput: return "bad-input";
    }
    // Reached only by a value outside the enumerators.
    return "fail";
}

}  // namespace tarvel::tool
