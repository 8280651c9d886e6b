// The one write loop behind the channel, the receipts, the markers and the engine's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "protocol/WriteFully.h"

using namespace tessiva;

namespace {

// The letters repeat every 23 bytes, which does not divide the usual block sizes. Losing a block
// of 4096 bytes would shift the rest by two letters and show up in the comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
}

// An end set to -1 counts as closed already, so a test that closes one itself must also reset it,
// or the destructor would close that number a second time.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

// Reads until every write end is closed, or until a read fails.
std::string drain(int fd) {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got;
}

}  // namespace

TEST(WriteFully, MoreThanAPipeHoldsArrivesWholeAndInOrder) {
    const std::string bytes = pattern(1 << 20);  // sixteen times a default pipe buffer
    for (const bool nonBlocking : {false, true}) {
        Pipe pipe;
        if (nonBlocking) {
            ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
        }
        std::string got;
        // The reader needs its own thread, because the writer can only finish once someone empties
        // the full pipe.
        std::thread reader([&] { got = drain(pipe.read); });
        EXPECT_EQ(writeFully(pipe.write, bytes.data(), bytes.size(), nonBlocking), 0);
        ::close(pipe.write);
        // Closing the write end lets drain finish; otherwise the join would wait forever.
        pipe.write = -1;
        reader.join();
        EXPECT_TRUE(got == bytes) << "non-blocking " << nonBlocking << ": " << got.size() << " bytes";
    }
}

// Nobody reads, so the pipe fills up and the next write cannot proceed.
TEST(WriteFully, AFullNonBlockingPipeIsAnErrorUnlessWaitedFor) {
    Pipe pipe;
    ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
    const std::string bytes = pattern(1 << 20);
    EXPECT_EQ(writeFully(pipe.write, bytes.data(), bytes.size()), EAGAIN);
}

TEST(WriteFully, ReportsTheFailingWritesError) {
    struct sigaction ignore {
    }, previous{};
    // By default SIGPIPE would end the test process before the write could return EPIPE.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    Pipe pipe;
    ::close(pipe.read);
    pipe.read = -1;
    EXPECT_EQ(writeFully(pipe.write, "x", 1), EPIPE);
    ::sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(writeFully(-1, "x", 1), EBADF);
    EXPECT_EQ(writeFully(-1, "", 0), 0);  // nothing to write is no write at all
}
