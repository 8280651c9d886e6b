#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessiva {

// How the worker reads (lists and extracts) a format.
enum class ArchiveReading : uint8_t {
    library,           // libarchive, and its failure is the answer: never a cue to try 7zz
    libraryThenSeven,  // libarchive first; 7zz where the library cannot read the archive
    diskImage,         // the disk-image route (7zz over the image's file system)
    flash,             // the worker's own reader of Flash files
};

// The program that makes new archives of a format.
enum class ArchiveTool : uint8_t { none, sevenZip, bsdtar };

// One archive format: everything the worker and the app know of it by name.
struct ArchiveFormat {
    // The lower-case extension ("zip"), or a compound ending without its first dot ("tar.gz"),
    // which is matched against the end of the whole name.
    std::string_view name;
    ArchiveReading reading;
    // Extraction goes straight to 7zz: its decoders run several times faster than the library's.
    bool sevenExtracts;
    // The container the worker writes when it changes such an archive in place: "zip", "7z",
    // "tar", "tgz", "tbz2" or "txz"; empty for a format that is only read.
    std::string_view kind;
    // The tool that creates archives of this format; none where it is not offered for creation.
    ArchiveTool creator;
    // The compression around a TAR: "gzip", "bzip2" or "xz"; empty for none.
    std::string_view filter;
    // The shared-mime-info type of such a file: the type the database gives the name, else the
    // type the content gets (".war" is typed as the ZIP it is); empty where neither tells.
    // Desktop entries and file-manager menus list it, so the file managers offer the program.
    std::string_view mimeType;
    // Other names of that type that databases older or newer than this one give such files;
    // listed too, so a file typed by them is offered the program as well.
    std::array<std::string_view, 2> otherMimeTypes;

    bool compound() const { return name.find('.') != std::string_view::npos; }
    // Opened as an archive by its extension (compound endings open by their last extension).
    bool opens() const { return !compound(); }
    bool editable() const { return !kind.empty(); }
    bool creatable() const { return creator != ArchiveTool::none; }
};

// Every format: the extensions first, then the compound endings.
std::span<const ArchiveFormat> archiveFormats();

// Every MIME type of the table in its order, each once: each row's type, then its other names.
std::vector<std::string_view> archiveMimeTypes();

// The placeholder of desktop-entry templates that stands for the archive types.
inline constexpr std::string_view archiveMimeTypesPlaceholder = "@ARCHIVE_MIME_TYPES@";
// The text with every placeholder replaced by archiveMimeTypes(), each followed by ';' (the
// list form of a desktop entry's MimeType= key).
std::string withArchiveMimeTypes(std::string_view text);

// The format of a lower-case extension or compound ending ("zip", "tar.gz"); nullptr for none.
const ArchiveFormat* archiveFormat(std::string_view lowerName);

// The format of a file by its last path component, any case: a compound ending first
// ("logs.TAR.GZ" -> "tar.gz"), else the extension (the text after the last dot that does not
// start the name); nullptr for none.
const ArchiveFormat* archiveFormatOfFile(std::string_view fileName);

// The format the archive file at path can be changed in place as: an editable format, and not
// one volume of a split ZIP (a ".z01" beside it, a dangling link counted); nullptr otherwise.
const ArchiveFormat* editableFormat(const std::filesystem::path& archive);

// The extensions of the volumes of split archives: three ASCII digits ("001"), or r or z
// followed by two ("r00", "z01"), matched against the whole lower-case extension.
bool isVolumeExtension(std::string_view lowerExtension);

// Whether a file name names a volume of a split set by itself: a volume extension, or a RAR
// part ("a.part2.rar", any case).
bool isVolumeName(std::string_view fileName);

// The names the first volume of the split set a file name belongs to may have, by the name
// alone, in the order to look for them: "a.7z.003" -> "a.7z.001", "a.z02" -> "a.zip", "a.r00"
// -> "a.rar", "a.Part03.RAR" -> "a.Part01.RAR" (as many digits, the name's own case), then
// "a.part01.rar" (the lower-case spelling). Empty when the name is no volume name or already
// names the first volume.
std::vector<std::string> firstVolumeNames(std::string_view fileName);

}  // namespace tessiva
