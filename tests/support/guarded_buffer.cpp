/*
 * Places each array in its own anonymous mapping with an inaccessible page at both ends, and
 * explains faults that hit one. The constructor opens the middle pages, fills them with the
 * canary, zeroes the array and enters it in g_regions. On SIGSEGV or SIGBUS, OnFault searches that
 * table for the faulting address, prints what it finds and restores the earlier handler. The
 * destructor removes the entry before unmapping.
 */
#include "support/guarded_buffer.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tarvel::testing {
namespace {

constexpr unsigned char kCanary = 0xA5;

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Live arrays, for the fault handler. Plain storage: the handler may only
// read it.
struct Region {
    const unsigned char* mapping_begin;
    const unsigned char* mapping_end;
    const unsigned char* data_begin;
    const unsigned char* data_end;
    bool sealed;
    char label[48];
};
constexpr int kMaxRegions = 64;
Region g_regions[kMaxRegions];
// sig_atomic_t is a type a signal handler may read while normal code changes it.
volatile sig_atomic_t g_region_used[kMaxRegions];

struct sigaction g_previous_segv;
struct sigaction g_previous_bus;
bool g_handler_installed = false;

// Uses write because stdio functions may not be called from a signal handler.
void WriteText(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void WriteNumber(size_t value) {
    char digits[24];
    int n = 0;
    do {
        // Digits come out lowest first and are reversed below; the do loop makes 0 print as one
        // digit.
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 23);
    char out[24];
    for (int k = 0; k < n; ++k) out[k] = digits[n - 1 - k];
    out[n] = '\0';
    WriteText(out);
}

void OnFault(int signal, siginfo_t* info, void*) {
    const unsigned char* address = static_cast<const unsigned char*>(info->si_addr);
    for (int k = 0; k < kMaxRegions; ++k) {
        if (!g_region_used[k]) continue;
        const Region& r = g_regions[k];
        if (address < r.mapping_begin || address >= r.mapping_end) continue;
        WriteText("\n*** access outside the record's arrays: ");
        WriteText(r.label);
        if (address >= r.data_end) {
            WriteText(", ");
            // Counted from the first byte after the array: for a 40-byte array, an access at
            // offset 40 is reported as 0 bytes past its end.
            WriteNumber(static_cast<size_t>(address - r.data_end));
            WriteText(" bytes past its end (");
            WriteNumber(static_cast<size_t>(r.data_end - r.data_begin));
            WriteText(" bytes long)\n");
        } else if (address < r.data_begin) {
            WriteText(", ");
            WriteNumber(static_cast<size_t>(r.data_begin - address));
            WriteText(" bytes before its start\n");
        } else {
            // Sealed pages can still be read, so a fault inside a sealed array means a write.
            WriteText(r.sealed ? ", written although it is the host's input\n" : ", inside it\n");
        }
        break;
    }
    // Hand the fault to whoever handled it before (the sanitizer's report,
    // or the default action): the faulting access runs again and faults.
    sigaction(signal, signal == SIGBUS ? &g_previous_bus : &g_previous_segv, nullptr);
}

void InstallHandler() {
    // A second installation would save OnFault as its own predecessor, and a fault would then
    // return to it forever.
    if (g_handler_installed) return;
    g_handler_installed = true;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous_segv);
    sigaction(SIGBUS, &action, &g_previous_bus);
}

int Register(const Region& region) {
    for (int k = 0; k < kMaxRegions; ++k) {
        if (g_region_used[k]) continue;
        // The entry is filled before its flag is set, so the handler does not look at a
        // half-written region.
        g_regions[k] = region;
        g_region_used[k] = 1;
        return k;
    }
    return -1;
}

void Unregister(const unsigned char* mapping) {
    for (int k = 0; k < kMaxRegions; ++k)
        if (g_region_used[k] && g_regions[k].mapping_begin == mapping) g_region_used[k] = 0;
}

void MarkSealed(const unsigned char* mapping) {
    for (int k = 0; k < kMaxRegions; ++k)
        if (g_region_used[k] && g_regions[k].mapping_begin == mapping) g_regions[k].sealed = true;
}

}  // namespace

GuardedBytes::GuardedBytes(size_t bytes, GuardSide side, const char* label) : bytes_(bytes), label_(label) {
    InstallHandler();
    const size_t page = PageSize();
    // Rounds up to whole pages: with 4096-byte pages, 100 bytes take 4096 and 4097 take 8192. Zero
    // bytes take none, and the two guard pages then touch.
    pages_size_ = (bytes + page - 1) / page * page;
    mapping_size_ = pages_size_ + 2 * page;
    // Everything starts inaccessible; only the middle is opened below, which leaves the first and
    // last page as guards.
    void* mapping = mmap(nullptr, mapping_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    mapping_ = static_cast<unsigned char*>(mapping);
    pages_ = mapping_ + page;
    if (pages_size_ != 0 && mprotect(pages_, pages_size_, PROT_READ | PROT_WRITE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
    std::memset(pages_, kCanary, pages_size_);
    // With 4096-byte pages, a 100-byte array on the After side starts at offset 3996 and ends at
    // the guard page. The canary must be written first, since it covers the array's bytes too.
    data_ = side == GuardSide::After ? pages_ + pages_size_ - bytes : pages_;
    std::memset(data_, 0, bytes);

    Region region{};
    region.mapping_begin = mapping_;
    region.mapping_end = mapping_ + mapping_size_;
    region.data_begin = data_;
    region.data_end = data_ + bytes;
    std::snprintf(region.label, sizeof region.label, "%s", label);
    if (Register(region) < 0) {
        std::fprintf(stderr, "too many guarded arrays at once\n");
        std::abort();
    }
}

GuardedBytes::~GuardedBytes() {
    // Done before unmapping, as a later mapping may reuse the address and would be reported under
    // this label.
    Unregister(mapping_);
    munmap(mapping_, mapping_size_);
}

void GuardedBytes::Seal() {
    // Protection works by whole pages, so the canary part becomes read-only as well. Fill the
    // array before sealing it.
    if (pages_size_ != 0 && mprotect(pages_, pages_size_, PROT_READ) != 0) {
        std::perror("mprotect");
        std::abort();
    }
    MarkSealed(mapping_);
}

bool GuardedBytes::CanaryIntact() const {
    // The array is flush with one end of its pages, so at least one of the two loops has nothing
    // to check.
    for (const unsigned char* p = pages_; p < data_; ++p)
        if (*p != kCanary) return false;
    for (const unsigned char* p = data_ + bytes_; p < pages_ + pages_size_; ++p)
        if (*p != kCanary) return false;
    return true;
}

}  // namespace tarvel::testing
