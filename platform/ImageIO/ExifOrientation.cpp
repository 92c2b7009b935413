#include "ImageIO/ExifOrientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>

namespace ImageIO {

namespace {
struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
} // namespace

UIImageOrientation orientationFromExifValue(int value)
{
    switch (value) {
    case 2:
        return UIImageOrientation::UpMirrored;
    case 3:
        return UIImageOrientation::Down;
    case 4:
        return UIImageOrientation::DownMirrored;
    case 5:
        return UIImageOrientation::LeftMirrored;
    case 6:
        return UIImageOrientation::Right;
    case 7:
        return UIImageOrientation::RightMirrored;
    case 8:
        return UIImageOrientation::Left;
    default:
        return UIImageOrientation::Up;
    }
}

UIImageOrientation orientationFromExif(const uint8_t* payload, size_t length)
{
    // libexif would also scan arbitrary bytes for a JPEG marker; only a
    // proper EXIF payload is handed to it.
    if (length <= sizeof kExifHeader || std::memcmp(payload, kExifHeader, sizeof kExifHeader) != 0)
        return UIImageOrientation::Up;
    std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new());
    if (!data)
        return UIImageOrientation::Up;
    // Read what is there: libexif's option bit 1, on by default, makes the
    // loader add mandatory tags and "repair" values it dislikes.
    constexpr auto repair_tags_on_load = static_cast<ExifDataOption>(1 << 1);
    exif_data_unset_option(data.get(), repair_tags_on_load);
    exif_data_load_data(data.get(), payload, static_cast<unsigned int>(length));
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2
        || !entry->data)
        return UIImageOrientation::Up;
    return orientationFromExifValue(exif_get_short(entry->data, exif_data_get_byte_order(data.get())));
}

} // namespace ImageIO
