/*
 * Checks that a file is a complete font and copies it into a font folder without replacing
 * anything. The checks run from cheap to costly: file type, extension, table directory, then
 * fontconfig's own reading. Once they have passed, the copy is made in a hidden stage inside the
 * folder and moved to its final name by an exclusive rename.
 */
#include "quickactions/FlowFont.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <QUuid>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileCopy.h"

namespace halvern::FlowFont {

namespace fs = std::filesystem;

namespace {

// Lowercases ASCII letters only, independent of the locale: "A.TTF" gives "ttf". A name without a
// dot, or ending in one, gives an empty string.
std::string lowerExtension(const fs::path& path) {
    std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// A zero code becomes EIO, so the exception cannot read as success.
[[noreturn]] void fail(int code) { throw std::system_error(code ? code : EIO, std::generic_category()); }

// Removes the stage (and its receipt) whatever way the installation ends.
struct Stage {
    // Empty until makeStage has returned; the destructor then has nothing to discard.
    fs::path path;
    fs::path parent;
    ~Stage() {
        if (!path.empty()) tessiva::ArchiveStageReceipt::discard(path);
    }
};

// Big-endian, as font files store numbers. The caller must ensure that at + 4 bytes exist. The
// uint8_t casts stop bytes above 0x7f from being sign-extended.
uint32_t be32(const std::string& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// One font's table directory at start: every table lies inside the file. FreeType opens a
// cut file lazily and would still report its face.
bool tablesInside(const std::string& bytes, size_t start) {
    // Written as a subtraction after the first test, so a huge start taken from the file cannot
    // overflow a sum.
    if (start > bytes.size() || bytes.size() - start < 12) return false;
    // The table count follows the four-byte version; after the 12-byte header come 16 bytes per
    // table. Ten tables thus need 172 bytes from start.
    const size_t tables = (size_t(uint8_t(bytes[start + 4])) << 8) | uint8_t(bytes[start + 5]);
    if (tables == 0 || bytes.size() - start - 12 < tables * 16) return false;
    for (size_t t = 0; t < tables; ++t) {
        const size_t entry = start + 12 + 16 * t;
        // Held in 64 bits, since two 32-bit values from the file could wrap around and seem to
        // fit. Offsets count from the beginning of the file, in a collection too.
        const uint64_t offset = be32(bytes, entry + 8);
        const uint64_t length = be32(bytes, entry + 12);
        if (offset + length > bytes.size()) return false;
    }
    return true;
}

// The file's structure: a collection's fonts, or the one font, complete.
bool complete(const fs::path& path) {
    std::string bytes;
    {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        // fread returns zero both at the end and on an error, so the error flag is read before the
        // file is closed.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) return false;
    }
    if (bytes.size() < 12) return false;
    // A collection has its font count at offset 8 and one four-byte offset per font from 12; two
    // fonts need at least 20 bytes.
    if (bytes.compare(0, 4, "ttcf") == 0) {
        const uint64_t fonts = be32(bytes, 8);
        if (fonts == 0 || bytes.size() < 12 + fonts * 4) return false;
        for (uint64_t i = 0; i < fonts; ++i)
            if (!tablesInside(bytes, be32(bytes, 12 + 4 * i))) return false;
        return true;
    }
    return tablesInside(bytes, 0);
}

}  // namespace

bool holdsFace(const fs::path& path) {
    if (!complete(path)) return false;
    int count = 0;
    FcFontSet* set = FcFontSetCreate();
    if (!set) return false;
    const FcChar8* file = reinterpret_cast<const FcChar8*>(path.c_str());
    // The index -1 asks for all faces in the file. The patterns found belong to the set and are
    // freed with it.
    const unsigned int faces = FcFreeTypeQueryAll(file, -1, nullptr, &count, set);
    const bool any = faces > 0 && set->nfont > 0;
    FcFontSetDestroy(set);
    return any;
}

fs::path install(const fs::path& font, const fs::path& folder) {
    // lstat makes a symbolic link fail the regular-file test, even when it points to a font.
    struct stat st {};
    if (::lstat(font.c_str(), &st) != 0) fail(errno);
    if (!S_ISREG(st.st_mode)) throw FontFileCorrupt();
    const std::string ext = lowerExtension(font);
    if (ext != "ttf" && ext != "ttc" && ext != "otf") throw FontFileCorrupt();
    if (!holdsFace(font)) throw FontFileCorrupt();

    std::error_code made;
    fs::create_directories(folder, made);
    if (made) throw std::system_error(made);

    const std::string name =
        ".tessiva-font-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    Stage stage;
    // A stage in the target folder keeps the final rename on one file system.
    stage.path = tessiva::ArchiveStageIntent::makeStage(folder, name);
    const fs::path staged = stage.path / font.filename();
    tessiva::copyFileExclusively(font, staged);
    // The copy may take a while; a cancellation is honoured here, before the font becomes visible.
    tessiva::Task::checkCancellation();
    const fs::path target = folder / font.filename();
    if (const int error = tessiva::renameExclusive(staged, target)) fail(error);
    return target;
}

}  // namespace halvern::FlowFont
