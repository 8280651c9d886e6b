#include "protocol/ArchiveOrigin.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "protocol/UserText.h"

namespace tessiva {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(UserText text) { throw ArchiveOriginError(std::move(text)); }

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The file system cannot hold a value this large here: ext4 keeps all of a file's attributes
// within one block (ENOSPC), others refuse the size itself (E2BIG, ERANGE).
bool tooLarge(int error) { return error == ENOSPC || error == E2BIG || error == ERANGE; }

// One attribute of the source, following a link at its path. Nothing when
// the file has no such attribute; unsupported is set when the file system
// has no extended attributes at all.
std::optional<std::string> readAttribute(const fs::path& file, const char* key, bool& unsupportedHere) {
    const ssize_t size = ::getxattr(file.c_str(), key, nullptr, 0);
    if (size < 0) {
        if (errno == ENODATA) return std::nullopt;
        if (unsupported(errno)) {
            unsupportedHere = true;
            return std::nullopt;
        }
        refuse(userText("无法读取原文件的下载隔离标记。"));
    }
    if (static_cast<size_t>(size) > ArchiveOrigin::sizeLimit) refuse(userText("下载隔离标记异常。"));
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got = ::getxattr(file.c_str(), key, value.data(), value.size());
    // A grown attribute no longer fits (ERANGE), a shrunk or vanished one reads short.
    if (got != size) refuse(userText("读取时下载隔离标记发生变化。"));
    return value;
}

// The shorter forms of an origin, longest first: without query and fragment, then only
// scheme://host/. Each is the start of a valid address; forms no shorter than the one
// before are left out.
std::vector<std::string> shortenings(const std::string& value) {
    std::vector<std::string> forms{value};
    const auto offer = [&](std::string form) {
        if (form.size() < forms.back().size()) forms.push_back(std::move(form));
    };
    offer(value.substr(0, value.find_first_of("?#")));
    const size_t scheme = value.find("://");
    if (scheme != std::string::npos && scheme > 0) {
        const size_t hostEnd = value.find_first_of("/?#", scheme + 3);
        offer(value.substr(0, hostEnd == std::string::npos ? value.size() : hostEnd) + "/");
    }
    return forms;
}

}  // namespace

ArchiveOrigin::ArchiveOrigin(const fs::path& archive) {
    bool unsupportedHere = false;
    origin_ = readAttribute(archive, originKey, unsupportedHere);
    if (unsupportedHere) {
        origin_.reset();
        return;
    }
    referrer_ = readAttribute(archive, referrerKey, unsupportedHere);
    if (unsupportedHere) {
        origin_.reset();
        referrer_.reset();
        return;
    }
    if (origin_) originForms_ = shortenings(*origin_);
    if (referrer_) referrerForms_ = shortenings(*referrer_);
}

void ArchiveOrigin::apply(const fs::path& item) const {
    if (!hasMarker()) return;
    // The kernel keeps user attributes on files and folders only: a link,
    // device or pipe cannot carry the marker, which is no failure.
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0)
        refuse(userText("无法为解压结果保留下载隔离标记，请选择支持扩展属性的位置。"));
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return;
    struct Attribute {
        const char* key;
        const std::vector<std::string>& forms;
        size_t& first;
    };
    const std::array<Attribute, 2> attributes = {{
        {originKey, originForms_, originFirst_},
        {referrerKey, referrerForms_, referrerFirst_},
    }};
    // The origin only informs the user; a value the destination cannot hold is written
    // shorter, and left off where even the shortest form does not fit. A form refused for
    // its size once is not tried again on the items that follow.
    for (const auto& attribute : attributes) {
        for (size_t form = attribute.first; form < attribute.forms.size(); ++form) {
            const std::string& value = attribute.forms[form];
            if (::lsetxattr(item.c_str(), attribute.key, value.data(), value.size(), 0) == 0) break;
            if (unsupported(errno)) return;  // the destination has no extended attributes
            if (!tooLarge(errno))
                refuse(userText("无法为解压结果保留下载隔离标记，请选择支持扩展属性的位置。"));
            attribute.first = form + 1;
        }
    }
}

}  // namespace tessiva
