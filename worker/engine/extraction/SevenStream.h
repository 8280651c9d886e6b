#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/EngineMember.h"

namespace tessiva {

namespace ArchiveEngine {
class ExtractionRun;
}

// Splits the standard output of one `7zz x -so` run, which holds the data of every member it
// extracts back to back in archive order, into those members by their listed sizes, and checks
// each one against its listed CRC-32 as it completes.
class SevenStreamSplitter {
public:
    struct Piece {
        int64_t size = 0;  // listed size, at least 1
        uint32_t crc = 0;  // listed CRC-32
    };

    // Told about the pieces as their data arrives; any of them may throw to stop the run.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        // Before the first byte of piece index.
        virtual void start(size_t index) = 0;
        virtual void data(size_t index, const char* bytes, size_t size) = 0;
        // After the last byte of piece index; intact when its CRC-32 matched.
        virtual void end(size_t index, bool intact) = 0;
        // Data that follows the last piece.
        virtual void trailing(size_t size) = 0;
    };

    explicit SevenStreamSplitter(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}

    void consume(const char* data, size_t size, Receiver& receiver);

    // The piece being filled (pieces().size() once every piece is complete).
    size_t current() const { return current_; }
    // Whether the current piece has had its start.
    bool started() const { return started_; }
    const std::vector<Piece>& pieces() const { return pieces_; }

private:
    std::vector<Piece> pieces_;
    size_t current_ = 0;
    bool started_ = false;
    int64_t got_ = 0;
    unsigned long crc_ = 0;
};

namespace ArchiveEngine {

// The 7-Zip loop of one extraction run: lists the archive with 7zz and writes every taken
// member, streaming the data of all members with a listed size and CRC from one `7zz x -so`
// run (or a few, when the member names would make one command line too long) and running
// `7zz x -so` per member only for the rest and for members whose streamed data did not check.
// `listed`: the archive's members as another reader listed them (names as 7zz knows them, sizes
// and CRC-32s), which spares the 7zz listing; none: 7zz lists them.
void sevenLoop(ExtractionRun& run, const std::filesystem::path& archive,
               const std::optional<std::string>& password,
               std::optional<std::vector<EngineMember>> listed = std::nullopt);

// The arguments of a `7zz x -so` run of archive for the given member names (none: all).
std::vector<std::string> sevenStreamArguments(const std::filesystem::path& archive,
                                              const std::vector<std::string>& names);

// The most bytes of member names one streamed run passes on its command line.
inline constexpr size_t streamNameBytes = 262144;
// The most times a streamed run is restarted after its data failed a check; the members left
// after that are run one by one.
inline constexpr int streamRestarts = 3;

}  // namespace ArchiveEngine
}  // namespace tessiva
