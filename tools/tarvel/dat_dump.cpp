#include "dat.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tarvel::tool {

int RunDatDump(const std::string& code, const std::string& dir, bool raw, const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DatError(path + ": no such data file", kExitBadInput);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("time,ddx,ddy,ddz\n");
    const size_t count = bytes.size() / kDatRecordSize;
    for (size_t k = 0; k < count; ++k) {
        DatRecord record;
        std::memcpy(&record.time, &bytes[k * kDatRecordSize], 4);
        for (int f = 0; f < 3; ++f)
            std::memcpy(&record.figures[f], &bytes[k * kDatRecordSize + kDatFigureOffsets[f]], sizeof(float));
        if (raw)
            std::printf("%d", record.time);
        else
            std::printf("%s", FormatLocalClock(record.time).c_str());
        for (float figure : record.figures) std::printf(",%.9g", static_cast<double>(figure));
        std::printf("\n");
    }
    if (bytes.size() % kDatRecordSize != 0)
        std::fprintf(stderr, "tarvel: %s: %zu trailing bytes after the last whole record ignored\n", path.c_str(),
                     bytes.size() % kDatRecordSize);
    return 0;
}

}  // namespace tarvel::tool
