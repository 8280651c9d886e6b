// Writes a desktop entry from its template at build time: every "@ARCHIVE_MIME_TYPES@" becomes
// the format table's MIME types, so the installed entry lists exactly what the table knows.
//
//     fill_archive_mime_types TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "protocol/ArchiveFormats.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string filled = tessiva::withArchiveMimeTypes(text);
    if (filled == text) {
        std::fprintf(stderr, "%s has no %s\n", argv[1],
                     std::string(tessiva::archiveMimeTypesPlaceholder).c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << filled;
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
