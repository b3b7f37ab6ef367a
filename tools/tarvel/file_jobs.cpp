#include "file_jobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "screen.h"

namespace tarvel::tool {

void RunFileJobs(size_t count, size_t jobs, bool progress, const char* verb, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0}, finished{0};
    auto worker = [&] {
        for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
            work(k);
            ++finished;
        }
    };
    const size_t threads_wanted = std::max<size_t>(1, std::min(jobs > 0 ? jobs : AvailableCores(), count));
    std::vector<std::thread> threads;
    for (size_t j = 0; j < threads_wanted; ++j) threads.emplace_back(worker);
    while (progress && finished.load() < count) {
        std::fprintf(stderr, "\r%zu/%zu files %s", finished.load(), count, verb);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::thread& t : threads) t.join();
    if (progress) std::fprintf(stderr, "\r%zu/%zu files %s\n", count, count, verb);
}

}  // namespace tarvel::tool
