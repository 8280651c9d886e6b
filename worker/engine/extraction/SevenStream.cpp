#include "engine/extraction/SevenStream.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/ExtractionRun.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Cancellation.h"
#include "protocol/UserText.h"
#include "protocol/WriteFully.h"

namespace fs = std::filesystem;

namespace tessiva {

void SevenStreamSplitter::consume(const char* data, size_t size, Receiver& receiver) {
    while (size > 0) {
        if (current_ >= pieces_.size()) {
            receiver.trailing(size);
            return;
        }
        const Piece& piece = pieces_[current_];
        if (!started_) {
            started_ = true;
            got_ = 0;
            crc_ = 0;
            receiver.start(current_);
        }
        const size_t take =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), piece.size - got_));
        receiver.data(current_, data, take);
        // zlib's CRC-32, from the library that computes it several times faster:
        // every byte streamed is checked, and a large member spends less on it.
        crc_ = ::crc32_gzip_refl(static_cast<uint32_t>(crc_), reinterpret_cast<const unsigned char*>(data),
                                 take);
        got_ += static_cast<int64_t>(take);
        data += take;
        size -= take;
        if (got_ == piece.size) {
            const size_t done = current_++;
            started_ = false;
            receiver.end(done, static_cast<uint32_t>(crc_) == piece.crc);
        }
    }
}

namespace ArchiveEngine {

std::vector<std::string> sevenStreamArguments(const fs::path& archive,
                                              const std::vector<std::string>& names) {
    std::vector<std::string> args = {"x", "-so", "-sns-", "-spd", "-ssc", "-bd", "--", archive.native()};
    args.insert(args.end(), names.begin(), names.end());
    return args;
}

namespace {

using Kind = EngineMember::Kind;
constexpr int64_t linkTextLimit = 4096;

// How a taken member gets its data.
enum class Plan {
    skip,    // not taken
    direct,  // needs no data from 7zz (folders, empty files, stored link targets, specials)
    piece,   // split off a streamed run and checked against its size and CRC
    single,  // one `7zz x -so` run of its own
};

// Thrown through the runner to stop a streamed run whose data no longer checks.
struct StreamBroken {
    size_t index;  // of the piece in its batch
};
struct StreamTrailing {};
struct SinkStopped {};

void writeAll(int fd, const char* data, size_t size) {
    if (const int error = writeFully(fd, data, size))
        throw std::system_error(error, std::generic_category(), "write");
}

// The whole-archive `7zz x -so` run, started beside the listing: 7zz derives the key of an
// encrypted archive and decodes its first block while the listing runs, instead of after it.
// Its data only waits here, in a bounded queue (and then in the pipe, 7zz blocking on it), until
// the listing has been checked and planned; nothing of it reaches the disk before that. A plan
// that is not one whole run drops it, stopping 7zz.
class EarlyStream {
public:
    EarlyStream(const fs::path& archive, const std::optional<std::string>& password) {
        const std::optional<TemporaryCallback> temporary = temporaryContext().get();
        thread_ = std::thread([this, archive, password, temporary] {
            std::exception_ptr error;
            try {
                Task::cancellationContext().withValue(stop_, [&] {
                    temporaryContext().withValue(temporary, [&] {
                        CommandOptions options;
                        options.password = password;
                        options.respectCancellation = true;
                        options.sink = [this](const char* data, size_t size) { keep(data, size); };
                        command(seven(), sevenStreamArguments(archive, {}), options);
                    });
                });
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            error_ = error;
            finished_ = true;
            changed_.notify_all();
        });
    }
    EarlyStream(const EarlyStream&) = delete;
    EarlyStream& operator=(const EarlyStream&) = delete;
    ~EarlyStream() { drop(); }

    // Stops 7zz (at its next poll, or when it next delivers) and waits for the run to end.
    void drop() noexcept {
        {
            std::lock_guard lock(mutex_);
            dropped_ = true;
            changed_.notify_all();
        }
        stop_.cancel();
        if (thread_.joinable()) thread_.join();
    }

    // Hands every byte of the run to sink in order, on this thread, then throws what the run
    // ended with (7zz's failure, an output cap), exactly as the run itself would have.
    void drain(const std::function<void(const char*, size_t)>& sink) {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex_);
                while (chunks_.empty() && !finished_) {
                    changed_.wait_for(lock, std::chrono::milliseconds(25));
                    if (Task::isCancelled()) break;
                }
                if (Task::isCancelled()) {
                    lock.unlock();
                    Task::checkCancellation();
                }
                if (chunks_.empty()) {
                    if (error_) std::rethrow_exception(error_);
                    return;
                }
                chunk = std::move(chunks_.front());
                chunks_.pop_front();
                queued_ -= chunk.size();
                changed_.notify_all();
            }
            sink(chunk.data(), chunk.size());
        }
    }

private:
    struct Dropped {};

    void keep(const char* data, size_t size) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return dropped_ || queued_ < queueLimit; });
        if (dropped_) throw Dropped{};
        chunks_.emplace_back(data, size);
        queued_ += size;
        changed_.notify_all();
    }

    static constexpr size_t queueLimit = 16 << 20;

    CancellationToken stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> chunks_;
    size_t queued_ = 0;
    bool finished_ = false;
    bool dropped_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// A 7z archive, by its signature: every member 7-Zip lists there with data has a CRC-32, so
// a request for every member nearly always plans one whole run, worth starting early. Other
// formats (a tar lists no CRCs) wait for their plan.
bool startsAsSevenZip(const fs::path& archive) {
    static constexpr unsigned char signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    unsigned char head[sizeof signature] = {};
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got == static_cast<ssize_t>(sizeof head) && std::equal(head, head + sizeof head, signature);
}

class SevenRoute final : public SevenStreamSplitter::Receiver {
public:
    SevenRoute(ExtractionRun& run, const fs::path& archive, const std::optional<std::string>& password)
        : run_(run), archive_(archive), password_(password) {}

    void extract(std::optional<std::vector<EngineMember>> listed) {
        if (!listed && run_.choseEverything() && startsAsSevenZip(archive_)) {
            try {
                early_.emplace(archive_, password_);
            } catch (const std::system_error&) {
                // No thread to spare: the run starts after the listing, as it would anyway.
            }
        }
        members_ = listed ? std::move(*listed) : sevenList(archive_, password_);
        {
            std::vector<ArchiveEntry> rows;
            rows.reserve(members_.size());
            for (const auto& member : members_) rows.push_back(member.row);
            unique(rows);
        }
        const size_t count = members_.size();
        plan_.assign(count, Plan::skip);
        claimed_.assign(count, false);
        done_.assign(count, false);

        bool allTaken = true;
        std::vector<size_t> pieces;
        for (size_t i = 0; i < count; ++i) {
            plan_[i] = planFor(members_[i]);
            if (plan_[i] == Plan::skip) allTaken = false;
            if (plan_[i] == Plan::piece) pieces.push_back(i);
        }
        // One run without names gives the data of every member: it splits only when every member
        // that can deliver data is a checked piece.
        bool whole = allTaken;
        for (size_t i = 0; i < count && whole; ++i) {
            const EngineMember& member = members_[i];
            if (plan_[i] == Plan::single) whole = false;
            if (plan_[i] == Plan::direct && member.kind != Kind::directory && member.kind != Kind::special &&
                !(member.sizeKnown && member.row.size == 0))
                whole = false;
        }

        if (!whole) early_.reset();
        stream(pieces, whole);
        early_.reset();
        advanceTo(count);
        for (size_t i = 0; i < count; ++i)
            if (plan_[i] == Plan::single && !done_[i]) runSingle(i);
    }

    // Receiver
    void start(size_t index) override {
        const size_t i = batch_[index];
        advanceTo(i);
        cursor_ = std::max(cursor_, i + 1);
        report(i);
        const EngineMember& member = members_[i];
        run_.begin(member);
        claimed_[i] = true;
        linkText_.clear();
        if (member.kind == Kind::file) open_ = run_.openFile(member);
    }

    void data(size_t index, const char* bytes, size_t size) override {
        run_.budget().debit(static_cast<int64_t>(size));
        if (members_[batch_[index]].kind == Kind::file)
            writeAll(open_.handle.fd(), bytes, size);
        else
            linkText_.append(bytes, size);
    }

    void end(size_t index, bool intact) override {
        if (!intact) throw StreamBroken{index};
        const size_t i = batch_[index];
        const EngineMember& member = members_[i];
        if (member.kind == Kind::file)
            run_.finishFile(member, open_);
        else
            run_.linkFromContent(member, linkText_);
        done_[i] = true;
    }

    void trailing(size_t) override { throw StreamTrailing{}; }

private:
    Plan planFor(const EngineMember& member) {
        if (!run_.takes(member)) return Plan::skip;
        const bool known = member.sizeKnown;
        const int64_t size = member.row.size;
        switch (member.kind) {
            case Kind::directory:
            case Kind::special:
                return Plan::direct;
            case Kind::file:
                if (known && size == 0) return Plan::direct;
                return known && member.crc ? Plan::piece : Plan::single;
            case Kind::symbolic:
            case Kind::hard:
                if (member.link) return Plan::direct;
                if (known && size > linkTextLimit) return Plan::direct;  // refused when placed
                return known && size > 0 && member.crc ? Plan::piece : Plan::single;
        }
        return Plan::single;
    }

    void report(size_t i) {
        if (const auto callback = progress(); callback && *callback)
            (*callback)(members_[i].row.path, static_cast<int64_t>(i), static_cast<int64_t>(members_.size()));
        Task::checkCancellation();
    }

    // Places the members before index that need no data, in archive order.
    void advanceTo(size_t index) {
        while (cursor_ < index) {
            const size_t i = cursor_++;
            if (plan_[i] != Plan::direct || done_[i]) continue;
            report(i);
            run_.place(members_[i], [](int) {});
            claimed_[i] = members_[i].kind != Kind::directory;
            done_[i] = true;
        }
    }

    WriteBody memberBody(const EngineMember& member) {
        return [this, &member](int fd) {
            CommandOptions options;
            options.password = password_;
            options.body = fd;
            options.budget = &run_.budget();
            options.respectCancellation = true;
            command(seven(), sevenStreamArguments(archive_, {member.rawPath}), options);
            if (member.kind == Kind::file && member.sizeKnown) {
                const off_t offset = ::lseek(fd, 0, SEEK_CUR);
                if (offset < 0 || offset != std::max<int64_t>(member.row.size, 0))
                    throw EngineFailure(userText("归档条目长度不符：%@", member.row.path));
            }
        };
    }

    // One `7zz x -so` run for member i alone, replacing whatever it got before.
    void runSingle(size_t i) {
        report(i);
        const EngineMember& member = members_[i];
        if (claimed_[i]) {
            run_.redo(member, memberBody(member));
        } else {
            run_.place(member, memberBody(member));
            claimed_[i] = true;
        }
        done_[i] = true;
    }

    // A member that needs no data but may have delivered some in a whole run: an empty file.
    bool isEmptyFile(size_t i) const { return plan_[i] == Plan::direct && members_[i].kind == Kind::file; }

    // Members from..to (exclusive) that a whole run may have fed unexpected data: run on their own.
    void recheckEmptyFiles(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (!isEmptyFile(i)) continue;
            if (done_[i])
                runSingle(i);
            else
                plan_[i] = Plan::single;
        }
    }

    void stream(const std::vector<size_t>& pieces, bool whole) {
        std::deque<size_t> queue(pieces.begin(), pieces.end());
        int restarts = 0;
        bool first = true;
        while (!queue.empty()) {
            if (restarts > streamRestarts) {
                for (const size_t i : queue) plan_[i] = Plan::single;
                return;
            }
            const bool all = first && whole;
            first = false;
            std::vector<size_t> batch;
            std::vector<std::string> names;
            if (all) {
                batch.assign(queue.begin(), queue.end());
                queue.clear();
            } else {
                size_t bytes = 0;
                while (!queue.empty()) {
                    const std::string& name = members_[queue.front()].rawPath;
                    if (!batch.empty() && bytes + name.size() + 1 > streamNameBytes) break;
                    bytes += name.size() + 1;
                    batch.push_back(queue.front());
                    names.push_back(name);
                    queue.pop_front();
                }
            }
            if (const auto broken = runBatch(batch, names, all)) {
                ++restarts;
                queue.insert(queue.begin(), batch.begin() + static_cast<std::ptrdiff_t>(*broken) + 1,
                             batch.end());
            }
        }
    }

    // Streams one batch; returns the index of the piece at which its data stopped checking.
    std::optional<size_t> runBatch(const std::vector<size_t>& batch, const std::vector<std::string>& names,
                                   bool all) {
        batch_ = batch;
        std::vector<SevenStreamSplitter::Piece> pieces;
        pieces.reserve(batch.size());
        for (const size_t i : batch) pieces.push_back({members_[i].row.size, *members_[i].crc});
        SevenStreamSplitter splitter(std::move(pieces));

        std::optional<size_t> broken;
        bool trailing = false;
        std::exception_ptr stopped;
        try {
            CommandOptions options;
            options.password = password_;
            options.respectCancellation = true;
            options.sink = [&](const char* data, size_t size) {
                try {
                    splitter.consume(data, size, *this);
                } catch (...) {
                    stopped = std::current_exception();
                    throw SinkStopped{};
                }
            };
            if (all && early_)
                early_->drain(options.sink);
            else
                command(seven(), sevenStreamArguments(archive_, names), options);
        } catch (const SinkStopped&) {
            try {
                std::rethrow_exception(stopped);
            } catch (const StreamBroken& stop) {
                broken = stop.index;
            } catch (const StreamTrailing&) {
                trailing = true;
            }
        } catch (const EngineFailure&) {
            // 7zz stopped early (a damaged member, a wrong password): the member where its data
            // ends is run on its own below, which gives the real answer.
        }
        // A stopped or broken run is not read any further.
        early_.reset();
        open_.handle.reset();
        if (!broken && !trailing && splitter.current() < batch.size()) broken = splitter.current();

        if (broken) {
            const size_t k = *broken;
            // The piece before may have delivered more than it listed (its first bytes did check),
            // and in a whole run so may the empty files between the two.
            if (k > 0) runSingle(batch[k - 1]);
            if (all) recheckEmptyFiles(k > 0 ? batch[k - 1] + 1 : 0, batch[k]);
            runSingle(batch[k]);
            return k;
        }
        if (trailing) {
            runSingle(batch.back());
            if (all) recheckEmptyFiles(batch.back() + 1, members_.size());
        }
        return std::nullopt;
    }

    ExtractionRun& run_;
    const fs::path& archive_;
    const std::optional<std::string>& password_;
    std::vector<EngineMember> members_;
    std::vector<Plan> plan_;
    std::vector<bool> claimed_;
    std::vector<bool> done_;
    size_t cursor_ = 0;
    std::vector<size_t> batch_;
    ExtractionRun::OpenFile open_;
    std::string linkText_;
    std::optional<EarlyStream> early_;
};

}  // namespace

void sevenLoop(ExtractionRun& run, const fs::path& archive, const std::optional<std::string>& password,
               std::optional<std::vector<EngineMember>> listed) {
    SevenRoute route(run, archive, password);
    route.extract(std::move(listed));
}

}  // namespace ArchiveEngine
}  // namespace tessiva
