#pragma once
#include <filesystem>
#include <stdexcept>

namespace halvern {

// A file offered as a font that is none: not a regular file, another
// extension, or no face fontconfig can read.
class FontFileCorrupt : public std::runtime_error {
public:
    FontFileCorrupt() : std::runtime_error("font file corrupt") {}
};

namespace FlowFont {

// Validates the font and copies it into folder under its own name, through a
// private stage there and an exclusive rename, so that an installed font of
// that name is never replaced. Blocking (a background body). Throws
// FontFileCorrupt (nothing written), std::system_error with the system's
// error (EEXIST when the name is taken) or CancellationError; no stage is
// left in any case. Returns the installed file.
std::filesystem::path install(const std::filesystem::path& font, const std::filesystem::path& folder);

// True when the file at path is a whole font or collection (every table inside the file)
// from which fontconfig reads at least one face.
bool holdsFace(const std::filesystem::path& path);

}  // namespace FlowFont

}  // namespace halvern
