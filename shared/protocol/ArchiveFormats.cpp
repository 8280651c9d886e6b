/*
 * Answers from file names and one constant table which format an archive has, whether it can be
 * changed in place, which MIME types the program lists and what the first volume of a split set
 * may be called. Format lookups hand out pointers into the table, which lives as long as the
 * program, so callers neither free nor copy them. Names are lowered before they are compared, for
 * ASCII letters alone, so the locale has no say. Only editableFormat touches the disk, with a
 * single lstat; the other functions work purely on the text given.
 */
#include "protocol/ArchiveFormats.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>

namespace tessiva {

namespace {

using R = ArchiveReading;
using T = ArchiveTool;

// clang-format off
constexpr std::array<ArchiveFormat, 37> formats = {{
    // name     reading                sevenExtracts  kind    creator        filter   MIME type                                  older names of the type
    {"zip",     R::libraryThenSeven,   false,         "zip",  T::sevenZip,   "",      "application/zip",                         {"application/x-zip-compressed"}},
    {"zipx",    R::libraryThenSeven,   false,         "zip",  T::none,       "",      "application/zip",                         {}},
    {"7z",      R::libraryThenSeven,   true,          "7z",   T::sevenZip,   "",      "application/x-7z-compressed",             {}},
    {"rar",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/vnd.rar",                     {"application/x-rar", "application/x-rar-compressed"}},
    {"cbr",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/vnd.comicbook-rar",           {"application/x-cbr"}},
    {"tar",     R::library,            false,         "tar",  T::bsdtar,     "",      "application/x-tar",                       {}},
    {"tgz",     R::library,            false,         "tgz",  T::bsdtar,     "gzip",  "application/x-compressed-tar",            {}},
    {"tbz",     R::library,            false,         "tbz2", T::none,       "bzip2", "application/x-bzip-compressed-tar",       {"application/x-bzip2-compressed-tar", "application/x-bzip1-compressed-tar"}},
    {"tbz2",    R::library,            false,         "tbz2", T::bsdtar,     "bzip2", "application/x-bzip-compressed-tar",       {"application/x-bzip2-compressed-tar"}},
    {"txz",     R::library,            false,         "txz",  T::bsdtar,     "xz",    "application/x-xz-compressed-tar",         {}},
    {"gz",      R::library,            false,         "",     T::none,       "",      "application/gzip",                        {"application/x-gzip"}},
    {"gzip",    R::library,            false,         "",     T::none,       "",      "application/gzip",                        {}},
    {"bz2",     R::library,            false,         "",     T::none,       "",      "application/x-bzip",                      {"application/x-bzip2"}},
    {"bzip2",   R::library,            false,         "",     T::none,       "",      "application/x-bzip",                      {}},
    {"xz",      R::library,            false,         "",     T::none,       "",      "application/x-xz",                        {}},
    {"lzma",    R::library,            false,         "",     T::none,       "",      "application/x-lzma",                      {}},
    {"lz",      R::library,            false,         "",     T::none,       "",      "application/x-lzip",                      {}},
    {"dmg",     R::diskImage,          false,         "",     T::none,       "",      "application/x-apple-diskimage",           {}},
    {"iso",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/x-cd-image",                  {"application/vnd.efi.iso"}},
    {"cab",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/vnd.ms-cab-compressed",       {}},
    {"cpio",    R::library,            false,         "",     T::none,       "",      "application/x-cpio",                      {}},
    {"arj",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/x-arj",                       {}},
    {"lha",     R::library,            false,         "",     T::none,       "",      "application/x-lha",                       {"application/x-lzh-compressed"}},
    {"lzh",     R::library,            false,         "",     T::none,       "",      "application/x-lha",                       {}},
    {"xar",     R::library,            false,         "",     T::none,       "",      "application/x-xar",                       {}},
    {"rpm",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/x-rpm",                       {}},
    {"msi",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/x-msi",                       {}},
    {"pkg",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/x-xar",                       {}},
    {"jar",     R::libraryThenSeven,   false,         "zip",  T::none,       "",      "application/x-java-archive",              {"application/java-archive"}},
    {"war",     R::libraryThenSeven,   false,         "zip",  T::none,       "",      "application/zip",                         {"application/x-webarchive"}},
    {"apk",     R::libraryThenSeven,   false,         "zip",  T::none,       "",      "application/vnd.android.package-archive", {}},
    {"spk",     R::libraryThenSeven,   false,         "",     T::none,       "",      "",                                        {}},
    {"exe",     R::libraryThenSeven,   false,         "",     T::none,       "",      "application/x-ms-dos-executable",         {"application/x-msdownload"}},
    {"swf",     R::flash,              false,         "",     T::none,       "",      "application/vnd.adobe.flash.movie",       {"application/x-shockwave-flash"}},
    {"tar.gz",  R::library,            false,         "tgz",  T::bsdtar,     "gzip",  "application/x-compressed-tar",            {}},
    {"tar.bz2", R::library,            false,         "tbz2", T::bsdtar,     "bzip2", "application/x-bzip-compressed-tar",       {"application/x-bzip2-compressed-tar"}},
    {"tar.xz",  R::library,            false,         "txz",  T::bsdtar,     "xz",    "application/x-xz-compressed-tar",         {}},
}};
// clang-format on

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Folds the case of text but not of lowerSuffix, so a suffix holding a capital letter could never
// match. The size test comes first because the subtraction below it would otherwise wrap around.
bool endsWithLowered(std::string_view text, std::string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - lowerSuffix.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (lowered(tail[i]) != lowerSuffix[i]) return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal digit string denotes a number of at least 2 (any length, no overflow).
bool atLeastTwo(std::string_view digits) {
    // Leading zeros are skipped so that the length alone can decide: "010" leaves "10", two digits
    // and so at least 2, while "001" leaves "1" and fails. Nothing but zeros, or no digits at all,
    // leaves nothing and counts as less than 2.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return false;
    const std::string_view significant = digits.substr(first);
    return significant.size() > 1 || significant[0] >= '2';
}

// The extension of a file name, ASCII lower-cased (the text after the last dot that does not
// start the name), and where its dot stands; npos when there is none.
size_t extensionDot(std::string_view name) {
    // A name without a dot needs no case of its own, since rfind already returns npos. ".rar" has
    // its dot at 0 and so has no extension; "a." has one, the empty text.
    const size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

// Changes bytes in place and keeps the length, so offsets found in the original name also hold in
// the lowered copy. Bytes of multi-byte UTF-8 characters lie outside A to Z and pass through.
std::string loweredText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowered(c);
    return out;
}

// Where the digits of a RAR part name ("a.part12.rar") start; npos for any other name.
size_t rarPartDigits(std::string_view name) {
    const size_t dot = extensionDot(name);
    if (dot == std::string_view::npos || loweredText(name.substr(dot + 1)) != "rar")
        return std::string_view::npos;
    // Walks back from the last dot over the digits. In "a.part12.rar" the dot is at 8 and start
    // stops at 6, with ".part" in the five characters before it.
    size_t start = dot;
    while (start > 0 && isDigit(name[start - 1])) --start;
    // No digits ("a.part.rar") leaves start at the dot. The test for 5 must precede the substr,
    // whose start - 5 would wrap on a short name.
    if (start == dot || start < 5 || loweredText(name.substr(start - 5, 5)) != ".part")
        return std::string_view::npos;
    return start;
}

}  // namespace

std::span<const ArchiveFormat> archiveFormats() { return formats; }

std::vector<std::string_view> archiveMimeTypes() {
    std::vector<std::string_view> types;
    const auto add = [&types](std::string_view type) {
        // Several rows share a type, such as "zip", "zipx" and "war" with application/zip; the
        // first one fixes its place in the list. The "spk" row has no type, and unused slots of
        // otherMimeTypes are empty views, so empty ones are dropped here.
        if (!type.empty() && std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(type);
    };
    for (const ArchiveFormat& format : formats) {
        add(format.mimeType);
        for (std::string_view other : format.otherMimeTypes) add(other);
    }
    return types;
}

std::string withArchiveMimeTypes(std::string_view text) {
    std::string list;
    for (std::string_view type : archiveMimeTypes()) (list += type) += ';';
    std::string out;
    for (size_t at = text.find(archiveMimeTypesPlaceholder); at != std::string_view::npos;
         at = text.find(archiveMimeTypesPlaceholder)) {
        (out += text.substr(0, at)) += list;
        // Cuts off what has been copied along with the placeholder, so the search goes on behind
        // it and the inserted list is never scanned itself. What remains after the last
        // placeholder is appended at the end; a text without one comes back unchanged.
        text.remove_prefix(at + archiveMimeTypesPlaceholder.size());
    }
    return out += text;
}

// Compares exactly, without folding case: "ZIP" finds nothing, so callers lower the name first.
// Compound names are found here too.
const ArchiveFormat* archiveFormat(std::string_view lowerName) {
    for (const ArchiveFormat& format : formats)
        if (format.name == lowerName) return &format;
    return nullptr;
}

const ArchiveFormat* archiveFormatOfFile(std::string_view fileName) {
    // Compound endings go first, since "logs.tar.gz" would otherwise be taken for "gz", a row that
    // is neither editable nor creatable. The character before the ending must be a dot: in
    // "logs.tar.gz" that is index 11 - 6 - 1 = 4. A file called just "tar.gz" is too short for
    // this and falls through to "gz".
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
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole string is the
    // name. The trailing slashes had to go first, or "/a/b.zip/" would yield an empty name.
    const ArchiveFormat* format = archiveFormatOfFile(std::string_view(path).substr(path.rfind('/') + 1));
    if (!format || !format->editable()) return nullptr;
    // Tests the container rather than the extension, so "zipx", "jar", "war" and "apk" files are
    // checked for a neighbouring volume as well.
    if (format->kind == "zip") {
        // One volume of a split ZIP: rewriting it alone would break the set.
        std::filesystem::path volume(path);
        // Swaps the last extension alone: "/x/set.zip" is checked against "/x/set.z01".
        volume.replace_extension(".z01");
        struct stat st {};
        if (::lstat(volume.c_str(), &st) == 0) return nullptr;
    }
    return format;
}

// True for first volumes such as "a.001" and "a.part1.rar" too, but not for "a.zip" or "a.rar",
// whose names don't tell whether they belong to a set.
bool isVolumeName(std::string_view fileName) {
    const size_t dot = extensionDot(fileName);
    if (dot != std::string_view::npos && isVolumeExtension(loweredText(fileName.substr(dot + 1))))
        return true;
    return rarPartDigits(fileName) != std::string_view::npos;
}

std::vector<std::string> firstVolumeNames(std::string_view fileName) {
    const size_t dot = extensionDot(fileName);
    if (dot == std::string_view::npos) return {};
    const std::string stem(fileName.substr(0, dot));
    const std::string extension = loweredText(fileName.substr(dot + 1));
    // Purely numeric volumes keep the whole stem: "a.7z.003" splits into "a.7z" and "003" and
    // gives "a.7z.001". "001" itself, and "000", give no names.
    if (extension.size() == 3 && isDigit(extension[0]) && isVolumeExtension(extension)) {
        if (!atLeastTwo(extension)) return {};
        return {stem + ".001"};
    }
    // Numeric extensions have returned above, so this one starts with r or z. No number is
    // checked, because such a set begins with the .rar or .zip file and even "r00" or "z01" is a
    // later volume.
    if (isVolumeExtension(extension)) return {stem + (extension[0] == 'z' ? ".zip" : ".rar")};
    // Finds the same last dot as above, so dot - digits is the count of digits, at least 1.
    const size_t digits = rarPartDigits(fileName);
    if (digits == std::string_view::npos || !atLeastTwo(fileName.substr(digits, dot - digits))) return {};
    // The set starts at part 1, written with as many digits as this part's number has.
    const std::string number = std::string(dot - digits - 1, '0') + "1";
    // Keeps everything around the number as it stands: "a.Part03.RAR" has two digits, so number is
    // "01" and the result "a.Part01.RAR".
    const std::string asWritten =
        std::string(fileName.substr(0, digits)) + number + std::string(fileName.substr(dot));
    // rarPartDigits guarantees five characters of ".part" before the digits, so digits - 5 cannot
    // wrap. The stem keeps its case; just the marker and the extension become lower case.
    const std::string lowerCase = std::string(fileName.substr(0, digits - 5)) + ".part" + number + ".rar";
    // A part already spelled in lower case gives the same name twice; it is returned once so that
    // callers don't look for one file two times.
    if (asWritten == lowerCase) return {asWritten};
    return {asWritten, lowerCase};
}

// Expects lowered text: "R00" is refused. The size test comes first and guards the indexing after
// it.
bool isVolumeExtension(std::string_view e) {
    if (e.size() != 3 || !isDigit(e[1]) || !isDigit(e[2])) return false;
    return isDigit(e[0]) || e[0] == 'r' || e[0] == 'z';
}

}  // namespace tessiva
