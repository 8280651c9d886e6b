#pragma once
#include <string>

#include "protocol/ArchiveIPCError.h"

namespace halvern {

// An "index.json" that cannot be decoded. The message is the box's text for it followed by
// what was wrong, so a user who copies it can tell which entry broke.
class BoxIndexError : public tessiva::ArchiveIPCError {
public:
    explicit BoxIndexError(const std::string& why) : ArchiveIPCError("文件盒索引的格式不正确：" + why) {}
};

}  // namespace halvern
