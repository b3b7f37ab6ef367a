#include "dat.h"
#include "time_zone.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tarvel::tool {

int RunDatWrite(const std::string& code, const std::string& csv, const std::string& dir, const std::string& tz,
                const std::string& shm_name) {
    const std::string path = DataFilePath(dir, shm_name, code);
    // Epoch seconds move onto the local clock by the zone's standard-time
    // offset, the bias the library converts bar times with.
    int32_t offset = 0;
    try {
        offset = -TimeZone::Parse(tz).Bias();
    } catch (const InputError& error) {
        throw DatError(error.what(), kExitBadInput);
    }
    std::vector<DatRecord> records = ReadRecordsCsv(csv, offset);
    // The readers need ascending times; records of equal time keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const DatRecord& a, const DatRecord& b) { return a.time < b.time; });
    std::string bytes(records.size() * kDatRecordSize, '\0');
    for (size_t k = 0; k < records.size(); ++k) {
        std::memcpy(&bytes[k * kDatRecordSize], &records[k].time, 4);
        for (int f = 0; f < 3; ++f)
            std::memcpy(&bytes[k * kDatRecordSize + kDatFigureOffsets[f]], &records[k].figures[f], sizeof(float));
    }
    // Written beside the target and renamed over it, so that no reader ever
    // sees half a file.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw DatError(temporary + ": cannot create file: " + std::strerror(errno), kExitFailure);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw DatError(temporary + ": cannot write file", kExitFailure);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw DatError(path + ": cannot replace file: " + std::strerror(errno), kExitFailure);
    }
    std::printf("%zu records written to %s\n", records.size(), path.c_str());
    return 0;
}

}  // namespace tarvel::tool
