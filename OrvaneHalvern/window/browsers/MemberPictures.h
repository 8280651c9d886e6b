#pragma once
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

namespace halvern {

class ArchiveNode;

// What a member's name says it holds, as far as the previews care.
enum class MemberKind { none, image, pdf, text, movie, audio };

// The kind of a member by the extension of its name (the desktop's MIME
// database, by name only; nothing is read).
MemberKind memberKind(const QString& name);

// The icon a member shows: the desktop's folder icon for a folder, else the
// icon of the MIME type its extension gives (one shared icon per extension).
// A file whose extension is exactly "class" (compiled Java; case-sensitive,
// so Foo.CLASS does not qualify) gets the one shared classFileIcon().
QIcon memberIcon(const ArchiveNode& node);
QIcon memberIcon(const QString& name, bool folder);

// The icon of the content type of the extension "class", made on first use
// and then shared by every class file of the program.
QIcon classFileIcon();

// True when a picture can be made of this kind of file: images the image
// readers know, PDF documents (first page, where the PDF module is built in)
// and text.
bool canPicture(MemberKind kind);
// The same for a member name: for images, only formats the readers know.
bool canPictureName(const QString& name);
// A picture of an extracted file within `bound` (aspect kept); null when none
// can be made.
QImage pictureOfFile(const QString& file, MemberKind kind, const QSize& bound);

// The first `limit` bytes of a text file as text (invalid UTF-8 replaced).
QString textExcerpt(const QString& file, int64_t limit = 16384);

// True when this build shows PDF documents.
bool pdfSupported();

}  // namespace halvern
