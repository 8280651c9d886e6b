#pragma once
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringView>

// HEIF photos (".heic", ".heif"): the one decoder of the application's
// thumbnails and previews and of the file managers' previewer.
namespace halvern::HeifPictures {

// The most pixels a photo's primary image may have: at four bytes a pixel,
// what a decoding may allocate for it.
inline constexpr quint64 pixelLimit = 48'000'000;

// Whether a shared-mime-info type is one of the HEIF photo types.
bool isHeifType(QStringView mimeType);

// The primary image of a HEIF file's bytes (turned as the file says), its
// longer side scaled down to at most `longestSide` pixels and never
// enlarged; an embedded thumbnail stands in for it when it is at least that
// large. A null image when the bytes are no HEIF photo, cannot be decoded or
// have more than pixelLimit pixels.
QImage decode(QByteArrayView bytes, int longestSide);

// The same for a file.
QImage decodeFile(const QString& file, int longestSide);

}  // namespace halvern::HeifPictures
