#include "res/ImageDecoders.h"
#include "res/ImageFile.h"

#include <png.h>

#include <cstring>

namespace postern {

namespace {

constexpr png_alloc_size_t PngChunkMallocMax = 8 * 1024 * 1024;
const png_byte IgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
    "tEXt\0tIME\0zTXt";

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->position)
        png_error(png, "read past the end of the data");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

// The library's default handlers print to standard error; a decoder stays silent and only fails.
void SilentError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void SilentWarning(png_structp, png_const_charp) {}

// Everything this function touches after setjmp is plain data, so the jump skips no destructor.
PixelBuffer* DecodeInto(png_structp png, png_infop info, MemorySource* source) {
    PixelBuffer* volatile result = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        delete result;
        return nullptr;
    }
    png_set_user_limits(png, MaxImageDimension, MaxImageDimension);
    // A chunk declaring a gigabyte of text would otherwise be allocated (and cleared) before the
    // data is found missing; nothing the decoder uses is anywhere near this size.
    png_set_chunk_malloc_max(png, PngChunkMallocMax);
    // Chunks the picture does not need are skipped unread: the library would otherwise allocate
    // and clear whatever length they declare (a gigabyte of text) before finding the data missing.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, IgnoredChunks,
                                static_cast<int>(sizeof(IgnoredChunks) / 5));
    png_set_read_fn(png, source, ReadFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || !FitsDecodeBudget(width, height))
        return nullptr;

    png_set_strip_16(png);
    png_set_packing(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE && depth <= 8)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        return nullptr;

    // Rows go straight into the picture: no intermediate copy.
    result = PixelBuffer::CreateUninitialised(static_cast<int>(width), static_cast<int>(height)).release();
    if (result == nullptr)
        return nullptr;
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, reinterpret_cast<png_bytep>(result->Row(static_cast<int>(y))), nullptr);
    png_read_end(png, nullptr);
    return result;
}

} // namespace

std::unique_ptr<PixelBuffer> DecodePng(const uint8_t* data, size_t size) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (png == nullptr)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    MemorySource source{data, size, 0};
    std::unique_ptr<PixelBuffer> result(DecodeInto(png, info, &source));
    png_destroy_read_struct(&png, &info, nullptr);
    if (result)
        ClearSparePixels(*result);
    return result;
}

} // namespace postern
