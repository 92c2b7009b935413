#include "ImageIO/JpegErrorTrap.h"

#include <jerror.h>

#include <cstring>

namespace ImageIO {

namespace {
JpegErrorTrap& trapOf(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrorTrap*>(cinfo->err); }

// libjpeg says "Insufficient memory (case N)" both when malloc returned
// nothing (N = 0: its memory manager, 2: a small object, 4: a large one)
// and, for any other N, when a request is over what one allocation may
// take (only a file claiming sizes no photo has makes one) or fails a
// safety check. Its cap on its working memory (max_memory_to_use) is
// another error again ("Backing store not supported"). Only the first
// kind is memory running out.
bool meansFailedAllocation(const jpeg_error_mgr& err)
{
    if (err.msg_code != JERR_OUT_OF_MEMORY)
        return false;
    const int which = err.msg_parm.i[0];
    return which == 0 || which == 2 || which == 4;
}

[[noreturn]] void onError(j_common_ptr cinfo)
{
    JpegErrorTrap& trap = trapOf(cinfo);
    trap.memoryRanOut = meansFailedAllocation(*cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap.message);
    std::longjmp(trap.jump, 1);
}

// Warnings that mean the picture data is missing or damaged: libjpeg would
// carry on and fill the rest with grey. A truncated photo is an error here.
bool meansDamagedData(int code)
{
    return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE
        || code == JWRN_MUST_RESYNC;
}

void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace output
    if (meansDamagedData(cinfo->err->msg_code))
        onError(cinfo);
    cinfo->err->num_warnings++;
}

void onOutput(j_common_ptr) {}
} // namespace

jpeg_error_mgr* JpegErrorTrap::install()
{
    jpeg_error_mgr* err = jpeg_std_error(&manager);
    err->error_exit = onError;
    err->emit_message = onMessage;
    err->output_message = onOutput;
    return err;
}

void JpegErrorTrap::fail(const char* text)
{
    std::strncpy(message, text, sizeof message - 1);
    memoryRanOut = false;
    std::longjmp(jump, 1);
}

} // namespace ImageIO
