#include "res/ImageDecoders.h"
#include "res/ImageFile.h"
#include "res/JpegSupport.h"

#include <algorithm>
#include <climits>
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
    bool ranOut;  // the library asked for more than the block holds
    bool damaged; // and then found data missing (not just the end-of-image marker)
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

// The library's warnings that mean the compressed data is damaged: it goes on decoding and fills what
// it could not read with grey.
bool IsCorruptData(int code) {
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// Counts warnings as the library's own handler does, without printing them, and notes damage: any
// corrupt-data warning, or any warning once the data ran out in the middle of the picture (the
// decoder reads ahead for the marker after the last row, so running out alone is no sign of a cut
// file, but a warning after it is).
void EmitMessage(j_common_ptr common, int level) {
    if (level >= 0)
        return;
    common->err->num_warnings++;
    auto* source = reinterpret_cast<MemorySource*>(reinterpret_cast<j_decompress_ptr>(common)->src);
    if (source == nullptr)
        return;
    int code = common->err->msg_code;
    if (IsCorruptData(code) || (source->ranOut && code != JWRN_JPEG_EOF))
        source->damaged = true;
}

// What the library keeps besides the rows handed out: a picture of several scans is assembled in a
// coefficient block (one 64-value block per 8 x 8 samples of every component) before any row comes out.
unsigned long long CoefficientBytes(const jpeg_decompress_struct& info) {
    if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info)))
        return 0;
    unsigned long long total = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        auto roundUp = [](unsigned long long value, unsigned long long unit) {
            return unit == 0 ? value : (value + unit - 1) / unit * unit;
        };
        total += roundUp(component.width_in_blocks, static_cast<unsigned>(component.h_samp_factor)) *
                 roundUp(component.height_in_blocks, static_cast<unsigned>(component.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    return total;
}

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
    // Checked from the header, before the library sets up its buffers or the picture is allocated;
    // the library's own limit stops whatever the estimate does not cover.
    if (!FitsDecodeBudget(info->image_width, info->image_height, CoefficientBytes(*info)))
        return nullptr;
    info->mem->max_memory_to_use = static_cast<long>(std::min<size_t>(ImageDecodeBudget(), LONG_MAX));
    // The library converts straight into the picture's byte order (B, G, R, A = 255): no second pass.
    info->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    // A picture of several scans (progressive) is read whole here; one cut between two scans leaves
    // no trace but the data running out, so for these that alone is enough to refuse it.
    if (jpeg_has_multiple_scans(info) && source->ranOut)
        return nullptr;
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
            rows[count] =
                reinterpret_cast<JSAMPROW>(result->Row(static_cast<int>(info->output_scanline + count)));
        // A suspending source never happens with a memory block; guard the loop anyway.
        if (jpeg_read_scanlines(info, rows, count) == 0)
            break;
    }
    // The library fills what is missing with grey; a picture whose data ended early is refused. The
    // end-of-image marker after the last row may be missing.
    if (source->damaged || info->output_scanline < info->output_height) {
        delete result;
        return nullptr;
    }
    jpeg_finish_decompress(info);
    // Damage found between the last row and the end marker.
    if (source->damaged) {
        delete result;
        return nullptr;
    }
    return result;
}

} // namespace

std::unique_ptr<PixelBuffer> DecodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof(info));
    JpegErrorManager errors;
    info.err = InitJpegErrors(&errors);
    errors.manager.emit_message = EmitMessage;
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
