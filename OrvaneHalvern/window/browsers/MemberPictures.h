#pragma once
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

namespace halvern {

class ArchiveNode;

// What a member's name says it holds, as far as the previews care (the
// preview decoding's type rules; movies and sound for the media player).
enum class MemberKind { none, image, pdf, text, movie, audio };

// The kind of a member by the extension of its name (the desktop's MIME
// database, by name only; nothing is read).
MemberKind memberKind(const QString& name);

// Which icon a member shows, by its name (nothing is read): a folder's; the
// class-file icon; the icon of a MIME type (`mimeType`), for a volume of a
// split set the type of its set's format; the archive icon; the plain-file icon.
struct MemberIconKind {
    enum Kind { folder, classFile, type, volume, archive, plain };
    Kind kind;
    QString mimeType;  // for `type` and `volume`
    bool operator==(const MemberIconKind&) const = default;
};
MemberIconKind memberIconKind(const QString& name, bool folder);

// Whether the text after a name's last dot is digits alone and no volume's
// number ("GFDL-1.2", "LGPL-2.1", "notes.2024"): a version or a number, which
// names no type, though the database has patterns such as "*.[1-9]" for
// manual pages. Such a member shows the plain-file icon and no thumbnail.
bool numberedName(const QString& name);

// The icon a member shows: the desktop's folder icon for a folder, else the
// icon of the MIME type its extension gives (one shared icon per extension).
// A file whose extension is exactly "class" (compiled Java; case-sensitive,
// so Foo.CLASS does not qualify) gets the one shared classFileIcon(). An
// extension of digits alone ("GFDL-1.2") gives the plain-file icon, except
// a volume of a split set ("a.7z.001", "a.z01"): the icon of its set's format,
// or the archive icon where the name gives none ("data.001").
QIcon memberIcon(const ArchiveNode& node);
QIcon memberIcon(const QString& name, bool folder);

// The icon of the content type of the extension "class", made on first use
// and then shared by every class file of the program.
QIcon classFileIcon();

// True when a picture can be made of this kind of file: images the image
// readers know, PDF documents (where the PDF module is built in) and text.
bool canPicture(MemberKind kind);
// The same for a member name, by the preview decoding's type rules.
bool canPictureName(const QString& name);

// True when this build shows PDF documents.
bool pdfSupported();

}  // namespace halvern
