#include "res/ImageDecoders.h"
#include "res/ImageFile.h"
#include "res/JpegSupport.h"

#include <cstdio>
#include <cstring>

namespace postern {

namespace {

const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

// The whole block is handed over at the first request; a request after that means the data ended
// early, and the library gets an end-of-image marker so it finishes with what it has.
struct MemorySource {
    jpeg_source_mgr manager;
    const uint8_t* data;
    size_t size;
    bool supplied;
    bool ranOut; // the library asked for more than the block holds
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    if (!source->supplied) {
        source->supplied = true;
        if (source->size == 0)
            ERREXIT(info, JERR_INPUT_EMPTY);
        source->manager.next_input_byte = source->data;
        source->manager.bytes_in_buffer = source->size;
        return TRUE;
    }
    source->ranOut = true;
    WARNMS(info, JWRN_JPEG_EOF);
    source->manager.next_input_byte = EndOfImage;
    source->manager.bytes_in_buffer = sizeof(EndOfImage);
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* manager = info->src;
    while (count > static_cast<long>(manager->bytes_in_buffer)) {
        count -= static_cast<long>(manager->bytes_in_buffer);
        manager->fill_input_buffer(info);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// Everything this function touches after setjmp is plain data, so the jump skips no destructor.
PixelBuffer* DecodeInto(jpeg_decompress_struct* info, JpegErrorManager* errors, MemorySource* source) {
    PixelBuffer* volatile result = nullptr;
    if (setjmp(errors->jump)) {
        delete result;
        return nullptr;
    }
    jpeg_create_decompress(info);
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInputBuffer;
    source->manager.skip_input_data = SkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    info->src = &source->manager;

    jpeg_read_header(info, TRUE);
    if (info->image_width == 0 || info->image_height == 0 || info->image_width > MaxImageDimension ||
        info->image_height > MaxImageDimension)
        return nullptr;
    // The library converts straight into the picture's byte order (B, G, R, A = 255): no second pass.
    info->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    if (info->output_components != 4)
        return nullptr;
    result = PixelBuffer::CreateUninitialised(static_cast<int>(info->output_width),
                                              static_cast<int>(info->output_height))
                 .release();
    if (result == nullptr)
        return nullptr;
    JSAMPROW rows[16];
    while (info->output_scanline < info->output_height) {
        JDIMENSION count = 0;
        for (; count < 16 && info->output_scanline + count < info->output_height; ++count)
            rows[count] = reinterpret_cast<JSAMPROW>(result->Row(static_cast<int>(info->output_scanline + count)));
        if (jpeg_read_scanlines(info, rows, count) == 0)
            return nullptr; // a suspending source never happens with a memory block; guard the loop anyway
    }
    // The library fills what is missing with grey; a picture whose data ended early is refused. Only
    // the end-of-image marker after the last row may be missing.
    if (source->ranOut)
        return nullptr;
    jpeg_finish_decompress(info);
    return result;
}

} // namespace

std::unique_ptr<PixelBuffer> DecodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    JpegErrorManager errors;
    info.err = InitJpegErrors(&errors);
    MemorySource source{};
    source.data = data;
    source.size = size;
    std::unique_ptr<PixelBuffer> result(DecodeInto(&info, &errors, &source));
    jpeg_destroy_decompress(&info);
    if (result)
        ClearSparePixels(*result);
    return result;
}

} // namespace postern
