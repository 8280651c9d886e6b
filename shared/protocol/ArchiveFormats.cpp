#include "protocol/ArchiveFormats.h"

#include <sys/stat.h>

#include <array>
#include <string>

namespace tessiva {

namespace {

using R = ArchiveReading;
using T = ArchiveTool;

// clang-format off
constexpr std::array<ArchiveFormat, 37> formats = {{
    // name     reading                sevenExtracts  kind    creator        filter
    {"zip",     R::libraryThenSeven,   false,         "zip",  T::sevenZip,   ""},
    {"zipx",    R::libraryThenSeven,   false,         "zip",  T::none,       ""},
    {"7z",      R::libraryThenSeven,   true,          "7z",   T::sevenZip,   ""},
    {"rar",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"cbr",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"tar",     R::library,            false,         "tar",  T::bsdtar,     ""},
    {"tgz",     R::library,            false,         "tgz",  T::bsdtar,     "gzip"},
    {"tbz",     R::library,            false,         "tbz2", T::none,       "bzip2"},
    {"tbz2",    R::library,            false,         "tbz2", T::bsdtar,     "bzip2"},
    {"txz",     R::library,            false,         "txz",  T::bsdtar,     "xz"},
    {"gz",      R::library,            false,         "",     T::none,       ""},
    {"gzip",    R::library,            false,         "",     T::none,       ""},
    {"bz2",     R::library,            false,         "",     T::none,       ""},
    {"bzip2",   R::library,            false,         "",     T::none,       ""},
    {"xz",      R::library,            false,         "",     T::none,       ""},
    {"lzma",    R::library,            false,         "",     T::none,       ""},
    {"lz",      R::library,            false,         "",     T::none,       ""},
    {"dmg",     R::diskImage,          false,         "",     T::none,       ""},
    {"iso",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"cab",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"cpio",    R::library,            false,         "",     T::none,       ""},
    {"arj",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"lha",     R::library,            false,         "",     T::none,       ""},
    {"lzh",     R::library,            false,         "",     T::none,       ""},
    {"xar",     R::library,            false,         "",     T::none,       ""},
    {"rpm",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"msi",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"pkg",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"jar",     R::libraryThenSeven,   false,         "zip",  T::none,       ""},
    {"war",     R::libraryThenSeven,   false,         "zip",  T::none,       ""},
    {"apk",     R::libraryThenSeven,   false,         "zip",  T::none,       ""},
    {"spk",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"exe",     R::libraryThenSeven,   false,         "",     T::none,       ""},
    {"swf",     R::flash,              false,         "",     T::none,       ""},
    {"tar.gz",  R::library,            false,         "tgz",  T::bsdtar,     "gzip"},
    {"tar.bz2", R::library,            false,         "tbz2", T::bsdtar,     "bzip2"},
    {"tar.xz",  R::library,            false,         "txz",  T::bsdtar,     "xz"},
}};
// clang-format on

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool endsWithLowered(std::string_view text, std::string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - lowerSuffix.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowered(tail[i]) != lowerSuffix[i]) return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::span<const ArchiveFormat> archiveFormats() { return formats; }

const ArchiveFormat* archiveFormat(std::string_view lowerName) {
    for (const ArchiveFormat& format : formats)
        if (format.name == lowerName) return &format;
    return nullptr;
}

const ArchiveFormat* archiveFormatOfFile(std::string_view fileName) {
    for (const ArchiveFormat& format : formats) {
        // ".tar.gz" at the end.
        if (format.compound() && fileName.size() > format.name.size() &&
            endsWithLowered(fileName, format.name) &&
            fileName[fileName.size() - format.name.size() - 1] == '.')
            return &format;
    }
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    std::string extension(fileName.substr(dot + 1));
    for (char& c : extension) c = lowered(c);
    const ArchiveFormat* format = archiveFormat(extension);
    return format && format->opens() ? format : nullptr;
}

const ArchiveFormat* editableFormat(const std::filesystem::path& archive) {
    std::string path = archive.native();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const ArchiveFormat* format = archiveFormatOfFile(std::string_view(path).substr(path.rfind('/') + 1));
    if (!format || !format->editable()) return nullptr;
    if (format->kind == "zip") {
        // One volume of a split ZIP: rewriting it alone would break the set.
        std::filesystem::path volume(path);
        volume.replace_extension(".z01");
        struct stat st {};
        if (::lstat(volume.c_str(), &st) == 0) return nullptr;
    }
    return format;
}

bool isVolumeExtension(std::string_view e) {
    if (e.size() != 3 || !isDigit(e[1]) || !isDigit(e[2])) return false;
    return isDigit(e[0]) || e[0] == 'r' || e[0] == 'z';
}

}  // namespace tessiva
