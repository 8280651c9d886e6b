#pragma once
#include <QImage>
#include <QMimeType>
#include <QString>
#include <optional>

namespace halvern {

// The type of a member as its name gives it: the shared-mime-info type its
// name patterns give (the extension, or a whole name such as "Makefile").
// None when the database knows it only as plain bytes; such a member is
// never previewed.
std::optional<QMimeType> memberType(const QString& name);

// Turns one extracted member into something small to show: a picture of an
// image or of the first page of a PDF document, or the start of a text.
// Stateless; every operation may run on any thread.
namespace ArchiveMemberPreview {

// What a decoding gives: at most one of the two is present; both absent
// means nothing to show. An empty text gives a present, empty excerpt.
struct Result {
    std::optional<QImage> image;
    std::optional<QString> excerpt;
};

// The most a text excerpt holds, in user-perceived characters.
inline constexpr int excerptCharacters = 900;
// The one read of a text file.
inline constexpr qint64 textBytes = 16'384;

// Text: the type is plain text or derives from it (source code, JSON, XML).
bool isText(const QMimeType& type);
// An image type that an installed image reader decodes, or a HEIF photo (decoded through
// libheif, as the file managers' previewer does).
bool isImage(const QMimeType& type);
bool isPdf(const QMimeType& type);
// Whether a preview can be made of this type at all.
bool supports(const QMimeType& type);

// Decodes the file (blocking). A picture's longer side is at most `pixels`
// and never enlarged; an image type the readers decode is tried before the
// text test (an SVG is text on this database, yet shows its picture). Throws
// std::system_error only when a text file cannot be opened or read.
Result decode(const QString& file, const QMimeType& type, int pixels);

// The first bytes of a text decoded: after a UTF-16 mark in either order as
// UTF-16 (a malformed one gives an empty text; a high surrogate cut off by
// the end of the bytes is dropped when `truncated`, the file going on after
// them), otherwise as UTF-8 without its mark, every invalid or cut sequence
// replaced.
QString textOf(const QByteArray& bytes, bool truncated);
// Its first 900 user-perceived characters: the excerpt.
QString excerptOf(const QByteArray& bytes, bool truncated);
// The first `limit` bytes of a file as text (the rules of textOf); throws
// std::system_error when the file cannot be opened or read.
QString readText(const QString& file, qint64 limit);

// The text as a preview lays it out: a line longer than `longest` characters is broken into
// pieces of at most that many (never inside a surrogate pair). A text view wraps such a line
// anyway, and a single line of a megabyte (a minified script, a one-line log) takes the
// layout minutes; short lines are left as they are.
QString brokenForLayout(const QString& text, qsizetype longest = 4096);

// The card a text member shows as its thumbnail: 120 points wide, 44, 51, 58
// or 65 points high by its number of lines, drawn at twice the pixels.
QImage textThumbnail(const QString& name, const QString& excerpt);
// The lines the card counts: the pieces between the newline characters, 1 to 4.
int textCardLines(const QString& excerpt);

}  // namespace ArchiveMemberPreview

}  // namespace halvern
