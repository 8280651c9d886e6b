#pragma once
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "creation/BoxEntry.h"
#include "filebox/BoxIndexCoding.h"

namespace halvern {

// The one writer of a box's "index.json" in this process, one per root folder. A save hands
// over the newest list and returns; a thread of its own encodes it and replaces the file
// atomically (written beside it, flushed, renamed over it), so a drop never waits for the disk
// and a kill at any moment leaves the old or the new index whole. Saves handed over while one
// is being written collapse into the newest: every save writes the whole list. Product folders
// that leave the list are deleted only once a list without them is on disk. The thread keeps
// the bytes of the last list it encoded, so a list that adds at the end encodes only what it
// adds. The lists are shared with the caller's, never copied. Any thread.
class BoxIndexSaver {
public:
    static std::shared_ptr<BoxIndexSaver> forRoot(const QString& root);
    ~BoxIndexSaver();
    BoxIndexSaver(const BoxIndexSaver&) = delete;
    BoxIndexSaver& operator=(const BoxIndexSaver&) = delete;

    // Hands over the newest list and the product folders to delete once it is on disk. With
    // wait, returns when it is written and throws the write's failure; without, a failure goes
    // to the failure handler (on the saver's thread).
    void save(BoxList entries, std::vector<std::string> removeAfter, bool wait);
    // The newest list handed over while it is still to be written: what a load must see, as
    // the file will hold it.
    std::optional<BoxList> latest() const;
    // The list as loaded: encoded while the thread has nothing to write, so the next save
    // writes the bytes of its new entries only.
    void prepare(BoxList entries);
    // Waits until every list handed over so far is written (or its write failed).
    void flush();
    void setFailureHandler(std::function<void(std::exception_ptr)> handler);

private:
    explicit BoxIndexSaver(QString root);
    struct Outcome;
    void loop();
    void start();

    const QString root_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    BoxList latest_;
    std::optional<BoxList> prepared_;
    bool pending_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    bool unattended_ = false;  // a save without a waiter is among the pending ones
    std::vector<std::string> removeAfter_;
    std::vector<std::shared_ptr<Outcome>> waiting_;
    std::function<void(std::exception_ptr)> failed_;
    BoxIndexCoding::EncodedIndex encoded_;  // the saver thread's own
    std::thread thread_;
};

}  // namespace halvern
