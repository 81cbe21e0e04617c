#pragma once
// The libjpeg error handling shared by the decoder and the writer: a library error jumps back to the
// caller's setjmp instead of ending the process, and messages are kept, never printed.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h first: the message codes in jerror.h depend on what its configuration enables.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace postern {

struct JpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char lastMessage[JMSG_LENGTH_MAX];
};

// Sets up the manager and returns what goes into the compress or decompress record's err.
jpeg_error_mgr* InitJpegErrors(JpegErrorManager* errors);

} // namespace postern
