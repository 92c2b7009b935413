#pragma once

#include "ImageIO/DecodedBitmap.h"

#include <cstdint>
#include <vector>

namespace ImageIO {

// A thumbnail's last step: the decoder's pixels averaged in whole blocks of
// factor x factor into one pixel each, as the decoder hands them over, so
// that beside the result only sums are held and a thumbnail's memory follows
// its side, not the photo's. The fewer than factor rows and columns past the
// last whole block (under one pixel of the result) are left out, so that
// every pixel of the result stands for the same area. An RGBA pixel's colour
// counts by its alpha (straight alpha), so that the arbitrary colour under a
// transparent pixel does not show.
class BlockAverage {
public:
    // How the decoder hands its rows over.
    enum class Rows {
        // Each row once, top to bottom, whole: one row of sums is held, and
        // each row of the result is written once its block of rows is in.
        InOrder,
        // Pixels of any row in any order (an interlaced picture's passes):
        // the sums of the whole result are held until finish().
        AnyOrder,
    };

    // The block side for a picture whose shorter side should end between
    // minimumSide and twice that: 1 (no averaging) when minimumSide is 0 or
    // the shorter side is under twice minimumSide.
    static uint32_t factorFor(uint32_t width, uint32_t height, uint32_t minimumSide);

    // Takes no memory when factor is 1 (nothing to average: nothing may be
    // added). Requires: factor >= 1; `out` allocated at (width / factor) x
    // (height / factor) of the picture's width and height, of 1, 3 or 4
    // channels as the pixels added, and outliving this object.
    BlockAverage(uint32_t factor, Rows rows, DecodedBitmap& out);

    // Adds `count` pixels of the picture's row y, lying at columns x0,
    // x0 + step, x0 + 2 step, ... (step >= 1); `pixels` holds them packed.
    // In order, a row of the result is written when the last row of its
    // block is added.
    void add(uint32_t y, uint32_t x0, uint32_t step, const uint8_t* pixels, uint32_t count);

    // Writes the rows of the result still held (in any order: all of them).
    void finish();

private:
    void writeRow(uint32_t outY, uint64_t* sums);

    uint32_t factor_;
    Rows rows_;
    DecodedBitmap& out_;
    size_t channels_;
    std::vector<uint64_t> sums_; // one row of the result, or all of them
};

} // namespace ImageIO
