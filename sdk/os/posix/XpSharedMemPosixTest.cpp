/*
 * Checks named shared memory through the interface from GetXp(), and through the raw POSIX calls
 * where a block has to look as if another process had left it. The first tests use several objects
 * in one process as maker, reader and rival of a block. The later ones plant a ForeignBlock with a
 * hand-made header under the name and see what Open and Create make of it. What decides there is a
 * lock: a block that somebody holds is judged by its header, while one that nobody holds is a
 * leftover and may be removed.
 */
#include "os/posix/XpSharedMemPosix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "os/Xp.h"
#include "os/posix/PosixShmTestSupport.h"

namespace {

class XpSharedMemTest : public ::testing::Test {
protected:
    std::unique_ptr<IXpSharedMem> Make() { return std::unique_ptr<IXpSharedMem>(GetXp()->CreateSharedMem()); }
    PosixShmTestNames names;
};

TEST_F(XpSharedMemTest, NothingMappedBeforeCreateOrOpen)
{
    auto m = Make();
    char buf[64];
    // Starts as a non-null value, so that the failed Open is seen to write null.
    void* address = &buf;
    EXPECT_EQ(m->GetName(buf, sizeof buf), KVAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m->GetAddress(), nullptr);
    EXPECT_EQ(m->Open(names.Make("missing").c_str(), 16, &address, true), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(m->GetAddress(), nullptr);
}

TEST_F(XpSharedMemTest, BlockStartsAsZerosAndIsSharedByName)
{
    const std::string name = names.Make("share");
    auto maker = Make();
    void* a = nullptr;
    ASSERT_EQ(maker->Create(name.c_str(), 10000, &a), KVAPI_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    const auto* bytes = static_cast<const unsigned char*>(a);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // 10000 bytes need three pages of 4096, and offset 9000 lies in the third, so the check
    // reaches past the start of the block.
    strcpy(static_cast<char*>(a) + 9000, "status");

    auto reader = Make();
    void* b = nullptr;
    ASSERT_EQ(reader->Open(name.c_str(), 0, &b, true), KVAPI_OK);  // 0: the whole block
    EXPECT_STREQ(static_cast<const char*>(b) + 9000, "status");
    EXPECT_EQ(reader->GetAddress(), b);

    auto second = Make();
    void* c = nullptr;
    EXPECT_EQ(second->Create(name.c_str(), 10000, &c), KVAPI_E_IN_USE);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(second->GetAddress(), nullptr);
    // Three pages would hold 12288 bytes, yet 10001 is refused: the request is measured against
    // the size the maker asked for. The failed calls leave the object usable for the next Open.
    EXPECT_EQ(second->Open(name.c_str(), 10001, &c, false), KVAPI_E_INTERNAL);  // larger than the block
    EXPECT_EQ(second->Open(name.c_str(), 100, &c, false), KVAPI_OK);
    static_cast<char*>(c)[0] = 'W';
    // The write went through another object's mapping and is read through the maker's, so both
    // show the same memory.
    EXPECT_EQ(bytes[0], 'W');
}

TEST_F(XpSharedMemTest, NamesMustFitAndComeBackWithoutPrefix)
{
    auto m = Make();
    void* a = nullptr;
    EXPECT_EQ(m->Create(std::string(260, 'n').c_str(), 16, &a), KVAPI_E_BUF_TOO_SMALL);
    // 253 characters fit the limit alone; only with the 7 of the prefix do they reach 260 and
    // leave no room for the terminating zero.
    EXPECT_EQ(m->Create(std::string(253, 'n').c_str(), 16, &a), KVAPI_E_BUF_TOO_SMALL);  // with "Global\"
    EXPECT_EQ(m->Open(std::string(300, 'n').c_str(), 16, &a, false), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(m->Create(nullptr, 16, &a), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(m->Create("x", 16, nullptr), KVAPI_E_INVALID_ARG);

    const std::string name = names.Make("name");
    ASSERT_EQ(m->Create(name.c_str(), 16, &a), KVAPI_OK);
    char buf[128];
    ASSERT_EQ(m->GetName(buf, sizeof buf), KVAPI_OK);
    EXPECT_EQ(buf, name);
    // A buffer as long as the name lacks the one byte for the terminating zero.
    EXPECT_EQ(m->GetName(buf, static_cast<uint32_t>(name.size())), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(m->Create(names.Make("empty").c_str(), 0, &a), KVAPI_E_INTERNAL);
    EXPECT_EQ(m->GetAddress(), nullptr);  // the failed create closed what was open
}

TEST_F(XpSharedMemTest, LastCloseRemovesTheBlock)
{
    const std::string name = names.Make("last");
    auto maker = Make();
    auto user = Make();
    void* a = nullptr;
    ASSERT_EQ(maker->Create(name.c_str(), 64, &a), KVAPI_OK);
    ASSERT_EQ(user->Open(name.c_str(), 64, &a, false), KVAPI_OK);
    // The maker has no special part: the block stays while the other object holds it and goes when
    // that one lets go.
    maker->Close();
    EXPECT_EQ(maker->GetAddress(), nullptr);
    EXPECT_TRUE(PosixShmTestNames::SharedMemExists(name));
    user.reset();
    EXPECT_FALSE(PosixShmTestNames::SharedMemExists(name));
    EXPECT_EQ(maker->Open(name.c_str(), 64, &a, false), KVAPI_E_NOT_FOUND);
}

// A block under our name that is not what it should be, as another process might leave it.
class ForeignBlock {
public:
    // Makes the block with raw calls and writes only the given bytes, so the rest reads as zeros.
    // With held false nobody seems to use the block.
    ForeignBlock(const std::string& shortName, const void* bytes, size_t size, bool held)
    {
        const std::string full = "Global\\" + shortName;
        const std::string posix = PosixShmSegment::PosixName(PosixShmSegment::Kind::SharedMem, full.c_str());
        m_Fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(m_Fd, 0);
        // 8192 bytes are one page for the header and one for the data, matching the offset and
        // size of 4096 in the valid headers.
        EXPECT_EQ(ftruncate(m_Fd, 8192), 0);
        EXPECT_EQ(pwrite(m_Fd, bytes, size, 0), static_cast<ssize_t>(size));
        if (held) {
            // A lock tied to the open file description conflicts with other descriptors of the
            // same process too, so one process can play both sides. An ordinary record lock would
            // not do so.
            struct flock fl {};
            fl.l_type = F_RDLCK;
            fl.l_len = 1;
            EXPECT_EQ(fcntl(m_Fd, F_OFD_SETLK, &fl), 0);
        }
    }
    // Closing drops the lock but leaves the name in place, as the end of a process would.
    ~ForeignBlock() { close(m_Fd); }

private:
    int m_Fd = -1;
};

// Builds a header that Open accepts, to be spoilt one field at a time. It records the full name
// with its prefix, and the length leaves out the terminating zero.
PosixShmHeader ValidHeader(const std::string& shortName, uint32_t dataSize)
{
    PosixShmHeader h{};
    h.magic = PosixShmHeader::kMagic;
    h.version = PosixShmHeader::kVersion;
    h.kind = static_cast<uint16_t>(PosixShmSegment::Kind::SharedMem);
    h.state = PosixShmHeader::kReady;
    h.dataOffset = 4096;
    h.dataSize = dataSize;
    const std::string full = "Global\\" + shortName;
    h.nameLength = static_cast<uint32_t>(full.size());
    strcpy(h.name, full.c_str());
    return h;
}

TEST_F(XpSharedMemTest, BadHeadersAreRefusedNotTrusted)
{
    // Each case breaks one rule and keeps the others, so that the refusal comes from that check.
    // Index 8 of the name lies behind the 7-character prefix and its change keeps the length;
    // offset 4100 with 8 bytes stays inside the file, so only its alignment is wrong.
    struct Case {
        const char* what;
        void (*spoil)(PosixShmHeader&);
    } cases[] = {
        {"magic", [](PosixShmHeader& h) { h.magic = 0; }},
        {"kind", [](PosixShmHeader& h) { h.kind = 2; }},
        {"name", [](PosixShmHeader& h) { h.name[8] ^= 1; }},
        {"name length", [](PosixShmHeader& h) { h.nameLength = 5000; }},
        {"size beyond the file", [](PosixShmHeader& h) { h.dataSize = 1u << 30; }},
        {"offset inside the header", [](PosixShmHeader& h) { h.dataOffset = 8; }},
        {"offset off the page", [](PosixShmHeader& h) { h.dataOffset = 4100; h.dataSize = 8; }},
    };
    for (const auto& c : cases) {
        const std::string name = names.Make("bad");
        PosixShmHeader h = ValidHeader(name, 4096);
        c.spoil(h);
        // Held, because without a holder Open would take the block for a leftover and answer not
        // found before its header mattered.
        ForeignBlock block(name, &h, sizeof h, true);
        auto m = Make();
        void* a = nullptr;
        EXPECT_EQ(m->Open(name.c_str(), 0, &a, true), KVAPI_E_INTERNAL) << c.what;
        EXPECT_EQ(a, nullptr);
    }
    // The same header unspoilt is accepted.
    const std::string name = names.Make("good");
    // Shows that the refusals above came from the spoilt fields and not from the helper's header.
    const PosixShmHeader h = ValidHeader(name, 4096);
    ForeignBlock block(name, &h, sizeof h, true);
    auto m = Make();
    void* a = nullptr;
    EXPECT_EQ(m->Open(name.c_str(), 0, &a, true), KVAPI_OK);
}

TEST_F(XpSharedMemTest, ABlockNobodyHoldsIsALeftoverAndGivesWay)
{
    const std::string name = names.Make("leftover");
    const PosixShmHeader h = ValidHeader(name, 4096);
    {
        // The inner scope closes the descriptor, so the block is there by name but without a
        // holder.
        ForeignBlock block(name, &h, sizeof h, false);
    }
    auto m = Make();
    void* a = nullptr;
    // The header is valid, yet without a holder the block counts as gone, and Open removes it. The
    // next ForeignBlock relies on that, as it insists on a new name.
    EXPECT_EQ(m->Open(name.c_str(), 0, &a, false), KVAPI_E_NOT_FOUND);
    EXPECT_FALSE(PosixShmTestNames::SharedMemExists(name));
    {
        ForeignBlock block(name, "junk", 4, false);
    }
    // Four bytes of junk make no header, but Create need not understand a leftover to take over
    // its name.
    EXPECT_EQ(m->Create(name.c_str(), 32, &a), KVAPI_OK);
}

}  // namespace
