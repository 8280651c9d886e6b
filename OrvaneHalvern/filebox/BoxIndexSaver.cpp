#include "filebox/BoxIndexSaver.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <map>
#include <system_error>

#include "filebox/BoxIndexCoding.h"
#include "protocol/FileDescriptor.h"
#include "protocol/SafeRemove.h"
#include "protocol/Uuid.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

[[noreturn]] void systemFailure(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Written beside the index and renamed over it: a link named "index.json" is replaced by the
// file, never written through. The file reaches the disk before it takes the name, so a crash
// leaves the old list or the whole new one. What the name held before stays held (an O_PATH
// descriptor) until settle(): its blocks are not freed before the folder that named it is on
// disk without it, so even a file system without a journal cannot bring back a name over
// freed or reused blocks. It also keeps the freeing of the old blocks, a synchronous discard
// on some disks, out of the rename.
struct Replaced {
    tessiva::FileDescriptor folder;
    tessiva::FileDescriptor previous;
};

Replaced replaceAtomically(const std::string& folder, const std::string& name, const QByteArray& bytes) {
    Replaced replaced;
    replaced.folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!replaced.folder) systemFailure(errno, folder);
    const int dir = replaced.folder.fd();
    const std::string temporary = "." + name + "." + tessiva::newUuid() + ".tmp";
    tessiva::FileDescriptor out(
        ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) systemFailure(errno, folder + "/" + temporary);
    const auto abandon = [&](int error) {
        ::unlinkat(dir, temporary.c_str(), 0);
        systemFailure(error, folder + "/" + name);
    };
    if (const int error = tessiva::writeFully(out.fd(), bytes.constData(), size_t(bytes.size())); error != 0)
        abandon(error);
    if (::fsync(out.fd()) != 0) abandon(errno);
    if (const int error = out.close(); error != 0) abandon(error);
    // None when there was no index yet.
    replaced.previous.reset(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (::renameat2(dir, temporary.c_str(), dir, name.c_str(), 0) != 0) abandon(errno);
    return replaced;
}

// The new name on disk, then the old file let go. Not needed for the old-or-new promise by
// itself, so it runs after the waiters are told; but before anything is deleted on the
// strength of the new list, and before the next list is written.
void settle(Replaced& replaced) {
    if (replaced.folder) ::fsync(replaced.folder.fd());
    replaced.previous.reset();
    replaced.folder.reset();
}

}  // namespace

struct BoxIndexSaver::Outcome {
    bool done = false;
    std::exception_ptr error;
};

std::shared_ptr<BoxIndexSaver> BoxIndexSaver::forRoot(const QString& root) {
    // Kept for the life of the process: destroyed at its end, after the last list is written.
    static std::mutex guard;
    static std::map<QString, std::shared_ptr<BoxIndexSaver>> savers;
    std::lock_guard lock(guard);
    std::shared_ptr<BoxIndexSaver>& saver = savers[root];
    if (!saver) saver.reset(new BoxIndexSaver(root));
    return saver;
}

BoxIndexSaver::BoxIndexSaver(QString root) : root_(std::move(root)) {}

BoxIndexSaver::~BoxIndexSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BoxIndexSaver::save(BoxList entries, std::vector<std::string> removeAfter, bool wait) {
    auto outcome = wait ? std::make_shared<Outcome>() : nullptr;
    {
        std::unique_lock lock(mutex_);
        latest_ = std::move(entries);
        pending_ = true;
        removeAfter_.insert(removeAfter_.end(), removeAfter.begin(), removeAfter.end());
        if (outcome)
            waiting_.push_back(outcome);
        else
            unattended_ = true;
        start();
        if (!outcome) return;
        done_.wait(lock, [&] { return outcome->done; });
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
}

void BoxIndexSaver::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_all();
}

void BoxIndexSaver::prepare(BoxList entries) {
    std::lock_guard lock(mutex_);
    prepared_ = std::move(entries);
    start();
}

std::optional<BoxList> BoxIndexSaver::latest() const {
    std::lock_guard lock(mutex_);
    if (!(pending_ || writing_)) return std::nullopt;
    return latest_;
}

void BoxIndexSaver::flush() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !pending_ && !writing_; });
}

void BoxIndexSaver::setFailureHandler(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard lock(mutex_);
    failed_ = std::move(handler);
}

void BoxIndexSaver::loop() {
    const std::string folder = root_.toStdString();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_ || prepared_ || stopping_; });
        if (!pending_) {
            if (stopping_) return;
            BoxList loaded = std::move(*prepared_);
            prepared_.reset();
            lock.unlock();
            try {
                BoxIndexCoding::encodeInPlace(encoded_, std::move(loaded));
            } catch (...) {
                // Only a head start: the next save encodes its whole list.
                encoded_ = {};
            }
            lock.lock();
            continue;
        }
        // The list to write supersedes one to prepare.
        prepared_.reset();
        BoxList list = latest_;
        std::vector<std::string> removeAfter = std::move(removeAfter_);
        removeAfter_.clear();
        std::vector<std::shared_ptr<Outcome>> waiting = std::move(waiting_);
        waiting_.clear();
        const bool unattended = unattended_;
        unattended_ = false;
        pending_ = false;
        writing_ = true;
        lock.unlock();

        std::exception_ptr error;
        Replaced replaced;
        try {
            BoxIndexCoding::encodeInPlace(encoded_, std::move(list));
            replaced = replaceAtomically(folder, "index.json", encoded_.bytes);
        } catch (...) {
            error = std::current_exception();
        }
        // A removed product's folder goes only after a list without it is on disk, its name too.
        if (!error && !removeAfter.empty()) {
            settle(replaced);
            for (const std::string& path : removeAfter) tessiva::removeTreeNoFollow(path);
        }

        lock.lock();
        writing_ = false;
        // After a failed write the folders wait for the next list, when one is pending (it
        // lacks them as well); otherwise they stay, listed by the older index still on disk.
        if (error && pending_)
            removeAfter_.insert(removeAfter_.begin(), removeAfter.begin(), removeAfter.end());
        for (const std::shared_ptr<Outcome>& outcome : waiting) {
            outcome->done = true;
            outcome->error = error;
        }
        done_.notify_all();
        lock.unlock();
        if (replaced.folder) settle(replaced);
        lock.lock();
        const std::function<void(std::exception_ptr)> failed = unattended ? failed_ : nullptr;
        if (error && failed) {
            lock.unlock();
            failed(error);
            lock.lock();
        }
    }
}

}  // namespace halvern
