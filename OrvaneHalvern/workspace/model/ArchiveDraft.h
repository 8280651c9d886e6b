#pragma once
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

#include "workspace/model/FileStamp.h"

namespace halvern {

// Lets a discard overrule a save of the same edits that has not replaced the
// archive yet: the save's final rename passes the gate, a discard closes it.
// Shared by the save's background work and the GUI thread.
class SaveGate {
public:
    // No later commit may pass. Returns true when one already did: the
    // archive holds the saved edits then. Waits for a commit in progress.
    bool close();
    // Runs `commit` unless the gate is closed; a closed gate throws
    // tessiva::CancellationError instead.
    void pass(const std::function<void()>& commit);

private:
    std::mutex mutex_;
    bool closed_ = false;
    bool committed_ = false;
};

// The working copy of an archive under edit. Edits never touch the user's
// file: the first edit copies it into the window's scratch space, every edit
// changes that copy, and only a save writes the result back, in one atomic
// rename and only while the archive is still the file that was copied.
// A value; `base` is the archive's stamp before the first edit.
struct ArchiveDraft {
    QString source;  // the archive file the edits will replace
    QString copy;    // the working copy every listing and extraction reads
    FileStamp base;  // the source's stamp before the first edit

    // The stage folder of a save, beside the archive: this prefix and an
    // upper-case UUID.
    static constexpr const char* stagePrefix = ".orvane-save-";

    // Makes sure the working copy exists: copies `source` once, checking
    // that it is still the file stamped in `base` before and after the copy.
    // Throws tessiva::ArchiveIPCError "压缩包已被其他应用修改，请重新载入。"
    // or "正在读取的压缩包已改变。" (the partial copy removed), or the file
    // system's error.
    void prepare() const;

    // The same for a working copy that is only read and then replaced by a
    // new file, never written in place (a write-back's, whose worker writes
    // its result beside the copy and renames it over): a second name of the
    // archive's file where the file system allows one, else a copy. The
    // archive itself is never written either way.
    void prepareLinked() const;

    // Replaces `source` by the working copy: a copy staged beside the archive
    // (".orvane-save-" + UUID, 0700, recorded by a stage receipt) is checked
    // by listing it through the worker, the archive is opened without
    // following a link and locked with an exclusive flock (waited for in
    // steps of 0.05 s), its stamp compared with `base`, and the staged copy,
    // given the archive's permission bits (and owner, where allowed), renamed
    // over it. The stage is removed on every way out. Blocking, never on the
    // GUI thread; honours the calling task's cancellation up to the rename
    // and, with a gate, a discard that closes it. Throws ArchiveIPCError with
    // the user's message, the worker's listing errors, the file system's
    // errors (std::system_error) or tessiva::CancellationError. Never writes
    // `copy`, so a failed save keeps the edits. A full disk is told as such: the archive was not
    // written.
    void publish(const std::optional<QString>& password, SaveGate* gate = nullptr) const;

    // The same for a working copy that is not kept after the save (a write-back's): the copy is
    // moved into the stage instead of copied when both lie on one file system, so `copy` is
    // gone after the call, whether it succeeds or fails.
    void publishConsuming(const std::optional<QString>& password) const;

private:
    void publishing(const std::optional<QString>& password, SaveGate* gate, bool consume) const;
    void writeBack(const std::optional<QString>& password, SaveGate* gate, bool consume) const;
};

}  // namespace halvern
