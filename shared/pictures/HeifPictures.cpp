/*
 * Decodes a HEIF file or buffer with libheif into a QImage whose longer side is at most the
 * requested one. decode and decodeFile differ only in how they fill a context; both end in
 * decoded, which picks a thumbnail or the primary image, decodes it, checks the result and copies
 * it out. Failures give a null QImage. The libheif objects sit in unique_ptr with their release
 * functions, so early returns free them.
 */
#include "pictures/HeifPictures.h"

#include <libheif/heif.h>

#include <QFile>
#include <algorithm>
#include <memory>
#include <vector>

namespace halvern::HeifPictures {

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

bool tooManyPixels(int width, int height) {
    if (width <= 0 || height <= 0) return true;
    // The division rounds down and still decides exactly: with a limit of 100 and height 7 the
    // quotient is 14, so width 14 (98 pixels) passes and 15 (105) does not. The test above keeps
    // zero out of the divisor.
    return quint64(width) > pixelLimit / quint64(height);
}

int longerSide(const heif_image_handle* handle) {
    return std::max(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

// The smallest of the primary image's thumbnails that still fills `longestSide`, else the
// primary image itself.
Handle chosenPicture(heif_image_handle* primary, int longestSide) {
    Handle chosen(nullptr, heif_image_handle_release);
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    // An empty handle tells decoded to use the primary image, here because no thumbnail could save
    // work.
    if (count <= 0 || longerSide(primary) <= longestSide) return chosen;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &thumbnail).code != heif_error_Ok)
            continue;
        Handle candidate(thumbnail, heif_image_handle_release);
        const int side = longerSide(thumbnail);
        if (side < longestSide ||
            tooManyPixels(heif_image_handle_get_width(thumbnail), heif_image_handle_get_height(thumbnail)))
            continue;
        // For a 4000 pixel primary, longestSide 256 and thumbnails of 160, 512 and 1024, the first
        // is too small, 512 is taken and 1024 does not replace it.
        if (!chosen || side < longerSide(chosen.get())) chosen = std::move(candidate);
    }
    return chosen;
}

QImage decoded(const Context& context, int longestSide) {
    if (longestSide <= 0) return {};
    heif_image_handle* primaryHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primaryHandle).code != heif_error_Ok) return {};
    const Handle primary(primaryHandle, heif_image_handle_release);
    // Tested before decoding, so an oversized picture is refused before its pixels are unpacked.
    if (tooManyPixels(heif_image_handle_get_width(primaryHandle),
                      heif_image_handle_get_height(primaryHandle)))
        return {};
    const Handle thumbnail = chosenPicture(primaryHandle, longestSide);
    heif_image_handle* picture = thumbnail ? thumbnail.get() : primaryHandle;
    // The chroma, the 4 or 3 bytes per pixel and both QImage formats below follow from this flag
    // and must agree with each other.
    const bool alpha = heif_image_handle_has_alpha_channel(picture);
    heif_image* out = nullptr;
    if (heif_decode_image(picture, &out, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return {};
    const Image image(out, heif_image_release);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(out, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(out, heif_channel_interleaved);
    const int height = heif_image_get_height(out, heif_channel_interleaved);
    // The decoded plane is measured again because QImage takes size and stride as given and cannot
    // check them against the buffer.
    if (!pixels || tooManyPixels(width, height) || stride < width * (alpha ? 4 : 3)) return {};
    // The plane belongs to the decoded image: what is returned is a copy of its own.
    const QImage wrapped(pixels, width, height, stride,
                         alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // Neither target format equals a wrapped one, so the conversion has to allocate new pixels;
    // wrapped itself would point at freed memory once image is released.
    const QImage plain = wrapped.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Smaller pictures are not enlarged; 4000 x 3000 with longestSide 256 becomes 256 x 192.
    if (plain.isNull() || std::max(width, height) <= longestSide) return plain;
    return plain.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

bool isHeifType(QStringView mimeType) {
    // The whole text is compared, case included, so "IMAGE/HEIC" or a type with parameters does
    // not match.
    return mimeType == u"image/heif" || mimeType == u"image/heic" || mimeType == u"image/heif-sequence" ||
           mimeType == u"image/heic-sequence";
}

QImage decode(QByteArrayView bytes, int longestSide) {
    if (bytes.isEmpty()) return {};
    const Context context(heif_context_alloc(), heif_context_free);
    if (!context) return {};
    // The context reads from the caller's buffer, which must stay valid until decoded returns; the
    // resulting QImage no longer needs it.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), size_t(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return {};
    return decoded(context, longestSide);
}

QImage decodeFile(const QString& file, int longestSide) {
    const Context context(heif_context_alloc(), heif_context_free);
    if (!context) return {};
    if (heif_context_read_from_file(context.get(), QFile::encodeName(file).constData(), nullptr).code !=
        heif_error_Ok)
        return {};
    return decoded(context, longestSide);
}

}  // namespace halvern::HeifPictures
