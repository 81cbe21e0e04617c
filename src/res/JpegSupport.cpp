#include "res/JpegSupport.h"

namespace postern {

namespace {

void ErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    info->err->format_message(info, errors->lastMessage);
    std::longjmp(errors->jump, 1);
}

// Warnings (such as data ending early) are expected with damaged files; the decoder goes on.
void OutputMessage(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
    info->err->format_message(info, errors->lastMessage);
}

} // namespace

jpeg_error_mgr* InitJpegErrors(JpegErrorManager* errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors->manager);
    manager->error_exit = ErrorExit;
    manager->output_message = OutputMessage;
    errors->lastMessage[0] = '\0';
    return manager;
}

} // namespace postern
