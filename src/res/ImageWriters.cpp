/*
 * Writes a PixelBuffer to a file as BMP, TGA, PNG, JPEG or the system's own zlib-compressed
 * format, chosen by SaveImage from the format code. BMP and TGA build a little-endian header with
 * PutLe16 and PutLe32 and hand it to WriteRows, which streams the pixel rows after it. PNG and
 * JPEG go through libpng and libjpeg, whose errors jump back to a setjmp in a helper holding only
 * plain data. Every writer returns false on a failed write, flush or close, and early returns
 * close the file through File's deleter.
 */
#include "res/ImageDecoders.h"
#include "res/ImageFile.h"
#include "res/JpegSupport.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace postern {

namespace {

constexpr int JpegQuality = 80;
constexpr uint32_t BmpPixelsPerMetre = 3780;
constexpr uint8_t TgaDescriptorTopLeftAlpha8 = 0x28;

// The deleter closes the file on early returns. Success paths release the file and check fclose
// themselves, because a failing close can mean buffered data never reached the disk.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    // The low half goes first, so 0x12345678 is written as 78 56 34 12.
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// Header, then each row's width x 4 bytes; true when everything reached the file.
bool WriteRows(const PixelBuffer& buffer, const char* path, const std::vector<uint8_t>& header) {
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size())
        return false;
    // Only width x 4 bytes of each row are written, so spare pixels past the width in the stride
    // never reach the file.
    size_t rowBytes = static_cast<size_t>(buffer.width()) * 4;
    for (int y = 0; y < buffer.height(); ++y)
        if (std::fwrite(buffer.Row(y), 1, rowBytes, file.get()) != rowBytes)
            return false;
    // Releasing before fclose keeps the deleter from closing the file a second time.
    return std::fclose(file.release()) == 0;
}

bool SaveBmp(const PixelBuffer& buffer, const char* path) {
    // The 64-bit product cannot wrap. For example, 32768 x 32768 x 4 is 4 GiB, which with the 54
    // header bytes exceeds the 32-bit size field and is refused.
    uint64_t imageSize = static_cast<uint64_t>(buffer.width()) * buffer.height() * 4;
    if (imageSize + 54 > 0xFFFFFFFFu)
        return false;
    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    PutLe32(header, static_cast<uint32_t>(imageSize + 54));
    PutLe32(header, 0);
    // The pixel data starts after the 14-byte file header and the 40-byte info header, 54 bytes in
    // all.
    PutLe32(header, 54);
    PutLe32(header, 40);
    PutLe32(header, static_cast<uint32_t>(buffer.width()));
    PutLe32(header, static_cast<uint32_t>(-buffer.height())); // negative: rows top-down
    // One plane, 32 bits per pixel, and compression 0, which means uncompressed.
    PutLe16(header, 1);
    PutLe16(header, 32);
    PutLe32(header, 0);
    // The real size rather than the 0 that uncompressed pictures may carry: the decoder requires
    // it to match the pixel data, so these files read back.
    PutLe32(header, static_cast<uint32_t>(imageSize));
    PutLe32(header, BmpPixelsPerMetre);
    PutLe32(header, BmpPixelsPerMetre);
    PutLe32(header, 0);
    PutLe32(header, 0);
    return WriteRows(buffer, path, header);
}

bool SaveTga(const PixelBuffer& buffer, const char* path) {
    // TGA keeps both dimensions in 16-bit fields.
    if (buffer.width() > 0xFFFF || buffer.height() > 0xFFFF)
        return false;
    // Eight fixed leading bytes, then a zero x and y origin, width, height, depth and descriptor:
    // 18 bytes. The first four bytes are the ones DetectImageFormat looks for.
    std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0};
    PutLe16(header, 0);
    PutLe16(header, 0);
    PutLe16(header, static_cast<uint32_t>(buffer.width()));
    PutLe16(header, static_cast<uint32_t>(buffer.height()));
    header.push_back(32);
    header.push_back(TgaDescriptorTopLeftAlpha8);
    return WriteRows(buffer, path, header);
}

// libpng's error handler must not return; jumping to WritePng's setjmp makes it return false.
void PngWriteError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
// Warnings are dropped and nothing is printed.
void PngWriteWarning(png_structp, png_const_charp) {}

// Everything this function touches after setjmp is plain data, so the jump skips no destructor.
bool WritePng(png_structp png, png_infop info, std::FILE* file, const PixelBuffer* buffer) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(buffer->width()), static_cast<png_uint_32>(buffer->height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The buffer's bytes are B, G, R, A, so libpng swaps red and blue into PNG's RGBA order.
    png_set_bgr(png);
    for (int y = 0; y < buffer->height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(buffer->Row(y)));
    png_write_end(png, info);
    return true;
}

bool SavePng(const PixelBuffer& buffer, const char* path) {
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    // If creation fails, the file is still closed by File.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    bool written = info != nullptr && WritePng(png, info, file.get(), &buffer);
    // Runs whether writing finished or jumped out, and before the file is closed.
    png_destroy_write_struct(&png, &info);
    return written && std::fclose(file.release()) == 0;
}

// Everything this function touches after setjmp is plain data, so the jump skips no destructor.
bool WriteJpeg(jpeg_compress_struct* info, JpegErrorManager* errors, std::FILE* file, const PixelBuffer* buffer,
               JSAMPLE* row) {
    // ErrorExit longjmps here, so any library error, including one inside jpeg_create_compress,
    // makes the function return false.
    if (setjmp(errors->jump))
        return false;
    jpeg_create_compress(info);
    info->image_width = static_cast<JDIMENSION>(buffer->width());
    info->image_height = static_cast<JDIMENSION>(buffer->height());
    // Three RGB components: the alpha channel is dropped.
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, JpegQuality, TRUE);
    jpeg_stdio_dest(info, file);
    jpeg_start_compress(info, TRUE);
    JSAMPROW rows[1] = {row};
    for (int y = 0; y < buffer->height(); ++y) {
        const uint32_t* in = buffer->Row(y);
        for (int x = 0; x < buffer->width(); ++x) {
            // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0xFF102030
            // becomes 0x10, 0x20, 0x30.
            row[x * 3] = static_cast<JSAMPLE>(in[x] >> 16);
            row[x * 3 + 1] = static_cast<JSAMPLE>(in[x] >> 8);
            row[x * 3 + 2] = static_cast<JSAMPLE>(in[x]);
        }
        jpeg_write_scanlines(info, rows, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

bool SaveJpeg(const PixelBuffer& buffer, const char* path) {
    // Refusing before fopen leaves an existing file at path untouched.
    if (buffer.width() > JPEG_MAX_DIMENSION || buffer.height() > JPEG_MAX_DIMENSION)
        return false;
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    // The scratch row is allocated here, outside the setjmp helper, so a longjmp never skips its
    // destructor.
    std::vector<JSAMPLE> row(static_cast<size_t>(buffer.width()) * 3);
    jpeg_compress_struct info;
    // Zeroed so jpeg_destroy_compress finds no stale pointers, whichever way WriteJpeg left.
    std::memset(&info, 0, sizeof(info));
    JpegErrorManager errors;
    info.err = InitJpegErrors(&errors);
    bool written = WriteJpeg(&info, &errors, file.get(), &buffer, row.data());
    jpeg_destroy_compress(&info);
    return written && std::fclose(file.release()) == 0;
}

bool SaveZqj(const PixelBuffer& buffer, const char* path) {
    // The whole block, spare pixels included, so a reader with the same stride rule gets it back.
    uLong blockSize = static_cast<uLong>(buffer.ValueCount()) * 4;
    // compressBound is the worst-case output size, so compress cannot run out of room.
    uLongf packedSize = compressBound(blockSize);
    // nothrow turns an allocation failure into a false return instead of an exception.
    std::unique_ptr<Bytef[]> packed(new (std::nothrow) Bytef[packedSize]);
    if (!packed || compress(packed.get(), &packedSize, reinterpret_cast<const Bytef*>(buffer.pixels()), blockSize) != Z_OK ||
        packedSize > 0xFFFFFFFFu)
        return false;
    std::vector<uint8_t> header;
    PutLe32(header, ZqjSignature);
    PutLe32(header, ZqjVersion);
    PutLe32(header, 1);
    PutLe32(header, 0);
    // Five words, width, height and stride make 32 bytes; four single bytes make 36; packed size
    // and two zero words bring the total to 48, equal to ZqjHeaderSize.
    PutLe32(header, ZqjHeaderSize);
    PutLe32(header, static_cast<uint32_t>(buffer.width()));
    PutLe32(header, static_cast<uint32_t>(buffer.height()));
    PutLe32(header, static_cast<uint32_t>(buffer.strideBytes()));
    header.push_back(4);
    header.push_back(32);
    header.push_back(1);
    header.push_back(0);
    PutLe32(header, static_cast<uint32_t>(packedSize));
    PutLe32(header, 0);
    PutLe32(header, 0);
    // The file is opened only after compression succeeds, so a failure up to here leaves any
    // existing file intact.
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    // Flushing after each part surfaces buffered write errors before the next step.
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size() || std::fflush(file.get()) != 0)
        return false;
    if (std::fwrite(packed.get(), 1, packedSize, file.get()) != packedSize || std::fflush(file.get()) != 0)
        return false;
    return std::fclose(file.release()) == 0;
}

} // namespace

bool SaveImage(const PixelBuffer& buffer, const char* path, int formatCode) {
    // Refused before any file is opened or truncated.
    if (path == nullptr || buffer.pixels() == nullptr)
        return false;
    switch (formatCode) {
    case ImageFileBmp: return SaveBmp(buffer, path);
    case ImageFilePng: return SavePng(buffer, path);
    case ImageFileJpeg: return SaveJpeg(buffer, path);
    case ImageFileTga: return SaveTga(buffer, path);
    // Any unlisted code writes the system's own format.
    default: return SaveZqj(buffer, path);
    }
}

} // namespace postern
