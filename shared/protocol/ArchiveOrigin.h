#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/UserText.h"

namespace tessiva {

// A failure to read or carry an archive's download origin; what() is the user message.
class ArchiveOriginError : public std::runtime_error {
public:
    explicit ArchiveOriginError(UserText text) : std::runtime_error(text.message()), text_(std::move(text)) {}
    const UserText& text() const { return text_; }

private:
    UserText text_;
};

// The download origin of an archive, carried over to what is made from it
// (extracted items, installed copies). The marker is the pair of freedesktop
// origin attributes user.xdg.origin.url and user.xdg.referrer.url; each is
// carried when present.
class ArchiveOrigin {
public:
    static constexpr const char* originKey = "user.xdg.origin.url";
    static constexpr const char* referrerKey = "user.xdg.referrer.url";
    static constexpr size_t sizeLimit = 65536;  // per attribute

    // No marker: apply does nothing.
    ArchiveOrigin() = default;
    // Reads the marker of archive (following a link at that path). A source
    // without the attributes, or on a file system without extended
    // attributes, has no marker. Throws ArchiveOriginError when an attribute
    // cannot be read, is too large or changes while read.
    explicit ArchiveOrigin(const std::filesystem::path& archive);

    // Puts the marker on one item, never following a link at its path. A
    // destination without extended attributes is no error; a value too large
    // for it is written shorter (without query and fragment, then as
    // scheme://host/) or, when even that does not fit, left off the item.
    // Any other failure throws ArchiveOriginError.
    void apply(const std::filesystem::path& item) const;

    bool hasMarker() const { return origin_.has_value() || referrer_.has_value(); }
    const std::optional<std::string>& origin() const { return origin_; }
    const std::optional<std::string>& referrer() const { return referrer_; }

private:
    std::optional<std::string> origin_;
    std::optional<std::string> referrer_;
    // Each value and its shorter forms, longest first, and the first form still worth
    // trying (the longer ones did not fit on an earlier item).
    std::vector<std::string> originForms_;
    std::vector<std::string> referrerForms_;
    mutable size_t originFirst_ = 0;
    mutable size_t referrerFirst_ = 0;
};

}  // namespace tessiva
