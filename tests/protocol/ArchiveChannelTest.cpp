/*
 * Checks the framing of messages on a pipe: four bytes of length, highest first, then the body.
 * The tests put bytes in through the channel's own writer or raw through Pipe, then compare what
 * the reader returns or the error it throws, and often drain the pipe to see what was left. Writer
 * and reader mostly share one thread, which works while a frame fits the pipe's buffer; a larger
 * frame, or one that must arrive slowly, is written by a second thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"

using namespace tessiva;
namespace Channel = tessiva::ArchiveChannel;
using Clock = std::chrono::steady_clock;

namespace {

// Owns both ends of a pipe. A closed end is marked -1, so a test can close one early and the
// destructor then skips it.
class Pipe {
public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    void closeRead() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        fds_[0] = -1;
    }
    void closeWrite() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    // A write may accept part of the bytes, hence the loop. It blocks once the pipe's buffer is
    // full, so callers on a single thread must keep to small amounts.
    void writeRaw(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fds_[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::system_error(errno, std::generic_category());
            done += static_cast<size_t>(n);
        }
    }
    // Whatever is waiting right now, without blocking.
    std::string drain() const {
        // Without O_NONBLOCK the last read would wait forever while the write end is open. The old
        // flags are put back because the channel reads from the same descriptor afterwards.
        int flags = ::fcntl(fds_[0], F_GETFL);
        ::fcntl(fds_[0], F_SETFL, flags | O_NONBLOCK);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        ::fcntl(fds_[0], F_SETFL, flags);
        return out;
    }

private:
    int fds_[2];
};

// Big-endian: 65 becomes the bytes 0, 0, 0, 65. The braces build the string from four chars, so
// zero bytes are kept.
std::string prefix(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

std::string frame(const std::string& body) { return prefix(static_cast<uint32_t>(body.size())) + body; }

template <typename F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

class ArchiveChannelTest : public ::testing::Test {
protected:
    // With SIGPIPE left alone, the write to a closed pipe in the last test would kill the whole
    // test program before an error could be checked.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(ArchiveChannelTest, LimitsAreTheProtocolsOwn) {
    // 8 MiB and 64 MiB, written out so that a change of either constant fails here.
    EXPECT_EQ(Channel::requestLimit, 8'388'608u);
    EXPECT_EQ(Channel::replyLimit, 67'108'864u);
}

TEST_F(ArchiveChannelTest, WritesALengthPrefixedFrameAndReadsItBack) {
    Pipe pipe;
    ArchiveReply reply = ArchiveReply::Progress{"文件.txt", 1, 2};
    Channel::write(reply, pipe.writeEnd(), Channel::replyLimit);
    std::string raw = pipe.drain();
    std::string body = encodeMessage(reply);
    // The raw bytes are held against a frame built by hand, so a mistake shared by writer and
    // reader can't cancel out.
    EXPECT_EQ(raw, frame(body));

    pipe.writeRaw(raw);
    EXPECT_EQ(Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit), reply);
}

TEST_F(ArchiveChannelTest, ABodyOfExactlyTheLimitPassesAndOneByteMoreIsRefusedByTheWriter) {
    Pipe pipe;
    const size_t limit = 64;
    std::string body(limit, 'x');
    Channel::writeFrame(pipe.writeEnd(), body, limit);
    EXPECT_EQ(Channel::readFrame(pipe.readEnd(), limit), body);

    EXPECT_EQ(errorText([&] { Channel::writeFrame(pipe.writeEnd(), body + "x", limit); }),
              Channel::oversizeMessage);
    EXPECT_EQ(errorText([&] { Channel::writeFrame(pipe.writeEnd(), "", limit); }), Channel::oversizeMessage);
    EXPECT_EQ(pipe.drain(), "") << "a refused frame writes nothing";
}

TEST_F(ArchiveChannelTest, AWholeRequestOfExactlyTheRequestLimitTravels) {
    Pipe pipe;
    ArchiveRequest request{1, ArchiveOrder::Info{"/a.zip"}, std::nullopt, {""}, false, {}, false};
    size_t base = encodeMessage(request).size();
    // Each ASCII e adds one byte to the encoding, so filling the empty string with limit minus
    // base letters lands on the limit; the assertion below confirms it.
    request.exclusions[0].assign(Channel::requestLimit - base, 'e');
    ASSERT_EQ(encodeMessage(request).size(), Channel::requestLimit);

    // A frame of over 8 MiB doesn't fit the pipe's buffer, so on one thread the write would block
    // with nobody reading.
    std::thread writer([&] { Channel::write(request, pipe.writeEnd(), Channel::requestLimit); });
    auto back = Channel::read<ArchiveRequest>(pipe.readEnd(), Channel::requestLimit);
    writer.join();
    EXPECT_EQ(back, request);

    request.exclusions[0].push_back('e');
    EXPECT_EQ(errorText([&] { Channel::write(request, pipe.writeEnd(), Channel::requestLimit); }),
              Channel::oversizeMessage);
}

TEST_F(ArchiveChannelTest, ReaderRefusesBadLengthsWithoutReadingTheBody) {
    struct Case {
        uint32_t length;
        size_t limit;
    };
    // Zero, one past each limit, and all bits set, which would turn into -1 and slip under the
    // limit if the length were taken as signed.
    for (Case c :
         {Case{0, 64}, Case{65, 64}, Case{Channel::requestLimit + 1, Channel::requestLimit},
          Case{Channel::replyLimit + 1, Channel::replyLimit}, Case{0xFFFFFFFFu, Channel::replyLimit}}) {
        Pipe pipe;
        pipe.writeRaw(prefix(c.length) + "body");
        EXPECT_EQ(errorText([&] { Channel::readFrame(pipe.readEnd(), c.limit); }),
                  Channel::invalidLengthMessage)
            << c.length;
        EXPECT_EQ(pipe.drain(), "body") << "the body stays unread";
    }
}

TEST_F(ArchiveChannelTest, AFrameDeliveredOneByteAtATimeIsAssembled) {
    Pipe pipe;
    ArchiveReply reply = ArchiveReply::Failure{"逐字节到达"};
    std::string raw = frame(encodeMessage(reply));
    // Prefix and body both arrive in pieces, so the reader has to gather each over several reads.
    std::thread writer([&] {
        for (char byte : raw) {
            pipe.writeRaw(std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    int ticks = 0;
    auto back = Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit, [&] { ++ticks; });
    writer.join();
    EXPECT_EQ(back, reply);
    EXPECT_GT(ticks, 0) << "the tick runs before every poll";
}

TEST_F(ArchiveChannelTest, EndOfInputBeforeAWholeFrameIsABrokenConnection) {
    std::string body = encodeMessage(ArchiveReply(ArchiveReply::Success{}));
    // Input ends at four places: before anything, inside the prefix, right after it, and three
    // bytes into the body.
    for (const std::string& partial : {std::string(), prefix(static_cast<uint32_t>(body.size())).substr(0, 2),
                                       prefix(static_cast<uint32_t>(body.size())),
                                       prefix(static_cast<uint32_t>(body.size())) + body.substr(0, 3)}) {
        Pipe pipe;
        pipe.writeRaw(partial);
        pipe.closeWrite();
        EXPECT_EQ(errorText([&] { Channel::readFrame(pipe.readEnd(), Channel::replyLimit); }),
                  Channel::brokenConnectionMessage)
            << partial.size() << " bytes";
    }
}

TEST_F(ArchiveChannelTest, DataWaitingBehindAHangUpIsStillRead) {
    Pipe pipe;
    pipe.writeRaw(frame("{\"success\":{}}"));
    // Poll can report the hang-up together with waiting data; a reader that stopped at the hang-up
    // would lose the last reply of a process that exits after sending it.
    pipe.closeWrite();
    EXPECT_EQ(Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit),
              ArchiveReply(ArchiveReply::Success{}));
}

TEST_F(ArchiveChannelTest, AnInvalidDescriptorIsABrokenConnection) {
    Pipe pipe;
    // Closing a duplicate yields a number that is no longer open, while the pipe's own end stays
    // valid for its destructor.
    int fd = ::dup(pipe.readEnd());
    ::close(fd);
    EXPECT_EQ(errorText([&] { Channel::readFrame(fd, Channel::replyLimit); }),
              Channel::brokenConnectionMessage);
}

TEST_F(ArchiveChannelTest, ATickThatThrowsEndsAWaitingReadPromptly) {
    Pipe pipe;  // nothing ever arrives
    auto start = Clock::now();
    std::atomic<bool> throwing{false};
    Clock::time_point throwSince;
    auto tick = [&] {
        if (Clock::now() - start > std::chrono::milliseconds(200)) {
            // The exchange lets the first throw alone set the time, so a further call wouldn't
            // move it.
            if (!throwing.exchange(true)) throwSince = Clock::now();
            throw std::runtime_error("stop");
        }
    };
    EXPECT_EQ(errorText([&] { Channel::readFrame(pipe.readEnd(), Channel::replyLimit, tick); }), "stop");
    auto ended = Clock::now();
    ASSERT_TRUE(throwing.load());
    // The tick runs before every 80 ms poll: it noticed the deadline soon after it
    // passed, and its error ended the read at once. Bounds are generous on purpose.
    EXPECT_LT(std::chrono::duration<double>(throwSince - start).count(), 1.5);
    EXPECT_LT(std::chrono::duration<double>(ended - throwSince).count(), 1.0);
}

TEST_F(ArchiveChannelTest, ATickThatThrowsWinsEvenWhenDataIsWaiting) {
    Pipe pipe;
    pipe.writeRaw(frame("{\"success\":{}}"));
    EXPECT_EQ(errorText([&] {
                  Channel::readFrame(pipe.readEnd(), Channel::replyLimit,
                                     [] { throw std::runtime_error("cancelled read"); });
              }),
              "cancelled read");
    // Not even the prefix was taken, so a later read could still get the whole frame.
    EXPECT_EQ(pipe.drain(), frame("{\"success\":{}}"));
}

TEST_F(ArchiveChannelTest, TwoFramesBackToBackAreTwoMessagesAndTheSecondIsNotConsumed) {
    Pipe pipe;
    std::string first = frame(encodeMessage(ArchiveReply(ArchiveReply::Progress{"a", 1, 2})));
    std::string second = frame(encodeMessage(ArchiveReply(ArchiveReply::Cancelled{})));
    pipe.writeRaw(first + second);
    EXPECT_EQ(Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit),
              ArchiveReply(ArchiveReply::Progress{"a", 1, 2}));
    // The reader must take exactly one prefix and body: bytes read ahead would be lost to the next
    // call.
    EXPECT_EQ(pipe.drain(), second);
    pipe.writeRaw(second);
    EXPECT_EQ(Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit),
              ArchiveReply(ArchiveReply::Cancelled{}));
}

TEST_F(ArchiveChannelTest, ABodyThatIsNotTheExpectedMessageFailsWithTheDecodersError) {
    Pipe pipe;
    // Well-formed JSON in a valid frame, but with two cases in one object.
    pipe.writeRaw(frame("{\"success\":{},\"failure\":{\"_0\":\"x\"}}"));
    EXPECT_THROW(Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit), MessageDecodingError);
    pipe.writeRaw(frame("not json"));
    EXPECT_THROW(Channel::read<ArchiveReply>(pipe.readEnd(), Channel::replyLimit), MessageDecodingError);
}

// A reader that has gone (a worker killed before it read its order) is a broken connection,
// worded as one, never the system's "Broken pipe" nor a signal.
TEST_F(ArchiveChannelTest, WritingToAClosedPipeIsTheBrokenConnectionNotASignal) {
    Pipe pipe;
    pipe.closeRead();
    try {
        Channel::write(ArchiveReply(ArchiveReply::Success{}), pipe.writeEnd(), Channel::replyLimit);
        // Reports the run in which nothing is thrown; without it the test would pass.
        FAIL() << "wrote to a closed pipe";
    } catch (const tessiva::ArchiveIPCError& error) {
        ASSERT_TRUE(error.text().has_value());
        EXPECT_EQ(error.text()->key, tessiva::ArchiveChannel::brokenConnectionMessage);
    }
}

}  // namespace
