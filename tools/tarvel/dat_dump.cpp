#include "dat.h"
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvel::tool {
namespace {

constexpr size_t kChunkRecords = 4096;

void PrintRecord(const char* bytes, bool raw) {
    DatRecord record;
    std::memcpy(&record.time, bytes, 4);
    for (int f = 0; f < 3; ++f) std::memcpy(&record.figures[f], bytes + kDatFigureOffsets[f], sizeof(float));
    if (raw)
        std::printf("%d", record.time);
    else
        std::printf("%s", FormatLocalClock(record.time).c_str());
    // The shortest text that reads back as the same float: 0.732, not 0.731999993.
    for (float figure : record.figures) std::printf(",%s", FormatFloat(figure).c_str());
    std::printf("\n");
}

}  // namespace

// A chunk at a time, so that memory does not grow with the file.
int RunDatDump(const std::string& code, const std::string& dir, bool raw, const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw DatError(errno == ENOENT ? path + ": no such data file" : path + ": cannot open: " + std::strerror(errno),
                       kExitBadInput);
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    static char chunk[kChunkRecords * kDatRecordSize];
    size_t carried = 0;  // bytes of a record the last chunk cut
    std::printf("time,ddx,ddy,ddz\n");
    while (true) {
        const size_t read = std::fread(chunk + carried, 1, sizeof chunk - carried, file);
        const size_t have = carried + read;
        const size_t whole = have / kDatRecordSize;
        for (size_t k = 0; k < whole; ++k) PrintRecord(chunk + k * kDatRecordSize, raw);
        carried = have - whole * kDatRecordSize;
        std::memmove(chunk, chunk + whole * kDatRecordSize, carried);
        if (read == 0) break;
    }
    if (std::ferror(file))
        throw DatError(path + ": cannot read: " + std::strerror(errno) + " (the records printed are only the first)",
                       kExitFailure);
    if (carried != 0)
        std::fprintf(stderr, "tarvel: %s: %zu trailing bytes after the last whole record ignored\n", path.c_str(),
                     carried);
    return 0;
}

}  // namespace tarvel::tool
