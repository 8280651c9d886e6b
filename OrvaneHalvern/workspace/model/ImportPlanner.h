#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/ArchiveImport.h"

namespace halvern {

class ArchiveNode;

// Decides, before anything is sent to the worker, what each file or folder
// added into a folder of an archive will be called and whether it may
// replace a member: one question per clash (names compare without letter
// case), replacing offered only for a regular file over the one file member
// of exactly that name, kept copies numbered "name 2.ext", "name 3.ext", ...
// The worker enforces the same replace rule again. No state.
namespace ImportPlanner {

// The user's answer to one clash.
enum class Decision { keepBoth, skip, replace, cancel };

// Asked once per clash, synchronously: the item's name and whether
// replacing is allowed.
using Choose = std::function<Decision(const QString& name, bool canReplace)>;

// The items to import, in input order with skipped ones left out; none when
// the user cancelled (or answered "replace" where it was not offered).
// `files` are absolute paths in the order the user gave them.
std::optional<std::vector<tessiva::ArchiveImport>> plan(const QStringList& files, const ArchiveNode& folder,
                                                        const Choose& choose);

// The conflict alert: "压缩包中已有“name”" with buttons "保留两者", "跳过",
// "替换" (only when replacing is allowed) and "取消" (Escape).
Decision ask(const QString& name, bool canReplace);

}  // namespace ImportPlanner
}  // namespace halvern
