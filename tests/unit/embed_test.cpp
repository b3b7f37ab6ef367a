// The face for embedders (tarvel/embed.hpp): what the tool, the Python
// module and the fuzz target rely on beyond the export table itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tarvel/embed.hpp"

namespace tarvel {
namespace {

// A published data-folder object that lives only in this process.
struct FakeObject {
    static inline uint8_t bytes[embed::kDataFolderObjectSize];
    static inline bool exists = true, maps = true;
    static inline int closed = 0;
    static void* Open(const char*) { return exists ? bytes : nullptr; }
    static void* Map(void* handle, uint32_t size) { return maps && size <= sizeof bytes ? handle : nullptr; }
    static void Close(void*) { ++closed; }
};

class PublishedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::ActivePlatform();
        embed::SystemServices fake = embed::CurrentSystemServices();
        fake.open_shared_memory = FakeObject::Open;
        fake.map_shared_memory = FakeObject::Map;
        fake.close_shared_memory = FakeObject::Close;
        embed::ReplaceSystemServices(fake);
        std::memset(FakeObject::bytes, 0, sizeof FakeObject::bytes);
        FakeObject::exists = FakeObject::maps = true;
        FakeObject::closed = 0;
    }
    void TearDown() override { platform::SetActivePlatform(saved_); }

    void Publish(uint8_t length_byte, const std::string& text) {
        FakeObject::bytes[0] = length_byte;
        std::memcpy(FakeObject::bytes + 1, text.data(), std::min<size_t>(text.size(), sizeof FakeObject::bytes - 1));
    }

private:
    platform::Platform saved_;
};

TEST_F(PublishedFolder, ReadsTheLengthByteAndStopsAtAZero) {
    Publish(8, "/d/data/");
    EXPECT_EQ(embed::PublishedDataFolder(), "/d/data/");
    Publish(8, std::string("/d/\0ata/", 8));
    EXPECT_EQ(embed::PublishedDataFolder(), "/d/");
    // A length byte of 255 would run past the object's 255 bytes: 254 are read.
    Publish(255, std::string(254, 'x'));
    EXPECT_EQ(embed::PublishedDataFolder(), std::string(254, 'x'));
    Publish(0, "");
    EXPECT_EQ(embed::PublishedDataFolder(), "");
}

TEST_F(PublishedFolder, NothingPublishedIsNoFolderAndNothingIsCreated) {
    FakeObject::exists = false;
    EXPECT_EQ(embed::PublishedDataFolder(), std::nullopt);
    FakeObject::exists = true;
    FakeObject::maps = false;
    EXPECT_EQ(embed::PublishedDataFolder(), std::nullopt);
    EXPECT_EQ(FakeObject::closed, 1);  // the handle that could not be mapped
}

// The write time is the one service whose record differs between the face
// and the platform table: a fake set through the face must be what the
// library calls, and the machine's own must survive a round trip.
bool FakeWriteTime(const char*, embed::CalendarTime* time) {
    *time = {2024, 2, 29, 23, 59, 58};
    return true;
}

TEST(SystemServices, WriteTimeGoesBothWays) {
    const platform::Platform saved = platform::ActivePlatform();
    embed::ReplaceSystemServices(embed::CurrentSystemServices());
    EXPECT_EQ(platform::ActivePlatform().file_local_write_time, saved.file_local_write_time);

    embed::SystemServices fake = embed::CurrentSystemServices();
    fake.file_local_write_time = FakeWriteTime;
    embed::ReplaceSystemServices(fake);
    platform::CalendarTime time{};
    ASSERT_TRUE(platform::FileLocalWriteTime("any.dat", &time));
    EXPECT_EQ(time.Year, 2024);
    EXPECT_EQ(time.Day, 29);
    EXPECT_EQ(time.Second, 58);
    EXPECT_EQ(embed::CurrentSystemServices().file_local_write_time, FakeWriteTime);
    platform::SetActivePlatform(saved);
}

}  // namespace
}  // namespace tarvel
