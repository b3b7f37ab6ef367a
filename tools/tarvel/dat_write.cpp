#include "dat.h"
#include "output.h"
#include "time_zone.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvel::tool {
namespace {

// An exclusive lock on "CODE.dat.lock" beside the data file (beside the file
// a link CODE.dat leads to, so that all writers of that file take one lock),
// held while it is replaced. Not on the data file itself: every write
// renames a new file over it, so a lock on it would be on a file that is no
// longer there, and a missing data file could only be locked by creating an
// empty one that readers would see. The lock file stays (removing it would
// let two writers lock two different files).
class DataFileLock {
public:
    explicit DataFileLock(const std::string& data_file) {
        const std::string path = data_file + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) throw DatError(path + ": cannot open the lock file: " + std::strerror(errno), kExitFailure);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw DatError(path + ": cannot lock: " + std::strerror(error), kExitFailure);
        }
    }
    ~DataFileLock() { ::close(fd_); }  // closing releases the lock
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

int RunDatWrite(const std::string& code, const std::string& csv, const std::string& dir, const std::string& tz,
                bool allow_empty, const std::string& shm_name) {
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
    if (records.empty() && !allow_empty)
        throw DatError(csv + ": no records, so " + path +
                           " was left as it was (--allow-empty writes an empty data file)",
                       kExitBadInput);
    // The readers need ascending times; records of equal time keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const DatRecord& a, const DatRecord& b) { return a.time < b.time; });
    std::string bytes(records.size() * kDatRecordSize, '\0');
    for (size_t k = 0; k < records.size(); ++k) {
        std::memcpy(&bytes[k * kDatRecordSize], &records[k].time, 4);
        for (int f = 0; f < 3; ++f)
            std::memcpy(&bytes[k * kDatRecordSize + kDatFigureOffsets[f]], &records[k].figures[f], sizeof(float));
    }
    {
        const DataFileLock lock(WriteTarget(path));
        RemoveStaleTemporaries(path);  // what a killed writer of this code left
        WriteFileSafely(path, bytes);
    }
    std::printf("%zu records written to %s\n", records.size(), path.c_str());
    return 0;
}

}  // namespace tarvel::tool
