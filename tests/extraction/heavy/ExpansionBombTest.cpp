// A high-ratio bomb: a few kilobytes that expand to 2.5 GiB stop at the output budget's limit
// (2 GiB for an archive below 1 MiB), and what was written is gone again.
#include "../ExtractionTestSupport.h"
#include "engine/extraction/ArchiveOutputBudget.h"

using namespace extracttest;

TEST_F(ExtractionTest, HighRatioBombTripsTheBudget) {
    // 40 concatenated bzip2 streams of 64 MiB of zeros each: a stream that starts with zeros is
    // still one member, never taken for the end of an empty tar.
    const fs::path bomb = work_ / "bomb.bin.bz2";
    python(
        "import bz2, sys\n"
        "c = bz2.BZ2Compressor(9)\n"
        "block = bytes(1 << 20)\n"
        "part = b''.join(c.compress(block) for _ in range(64)) + c.flush()\n"
        "open(sys.argv[1], 'wb').write(part * 40)\n",
        {bomb.native()});
    ASSERT_LT(fs::file_size(bomb), 1u << 20);
    expectRefused(bomb, tessiva::ArchiveOutputBudget::expansionMessage);
}
