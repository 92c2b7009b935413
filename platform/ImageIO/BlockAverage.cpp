#include "ImageIO/BlockAverage.h"

#include <algorithm>

namespace ImageIO {

uint32_t BlockAverage::factorFor(uint32_t width, uint32_t height, uint32_t minimumSide)
{
    if (minimumSide == 0)
        return 1;
    return std::max<uint32_t>(1, std::min(width, height) / minimumSide);
}

BlockAverage::BlockAverage(uint32_t factor, Rows rows, DecodedBitmap& out)
    : factor_(factor), rows_(rows), out_(out), channels_(size_t(out.channels))
{
    if (factor == 1)
        return;
    const size_t bandRows = rows == Rows::InOrder ? 1 : out.height;
    // Sums of at most 32,768^2 samples of 255 x 255 (a colour by its alpha)
    // stay under 2^46.
    sums_.assign(out.rowBytes() * bandRows, 0);
}

namespace {

// One pixel of C channels into its block's sums; an RGBA colour by its
// alpha.
template <size_t C>
inline void addPixel(uint64_t* sums, const uint8_t* pixel)
{
    if constexpr (C == 4) {
        const uint64_t alpha = pixel[3];
        for (size_t channel = 0; channel < 3; ++channel)
            sums[channel] += pixel[channel] * alpha;
        sums[3] += alpha;
    } else {
        for (size_t channel = 0; channel < C; ++channel)
            sums[channel] += pixel[channel];
    }
}

// Adds a run of pixels to one row of sums; see BlockAverage::add. A whole
// row (the common case) goes block by block, without a test a pixel.
template <size_t C>
void addRun(uint64_t* row, uint32_t outWidth, uint32_t f, uint32_t x0, uint32_t step, const uint8_t* pixels,
            uint32_t count)
{
    if (x0 == 0 && step == 1 && uint64_t(count) >= uint64_t(outWidth) * f) {
        for (uint32_t outX = 0; outX < outWidth; ++outX, row += C)
            for (uint32_t k = 0; k < f; ++k, pixels += C)
                addPixel<C>(row, pixels);
        return;
    }
    // The block column and the place within it follow x without a
    // division a pixel.
    uint32_t outX = x0 / f;
    uint32_t within = x0 % f;
    for (uint32_t i = 0; i < count && outX < outWidth; ++i, pixels += C) {
        addPixel<C>(row + size_t(outX) * C, pixels);
        within += step;
        while (within >= f) {
            within -= f;
            ++outX;
        }
    }
}

} // namespace

void BlockAverage::add(uint32_t y, uint32_t x0, uint32_t step, const uint8_t* pixels, uint32_t count)
{
    const uint32_t f = factor_;
    const uint32_t outY = y / f;
    if (outY >= out_.height)
        return;
    uint64_t* row = sums_.data() + (rows_ == Rows::InOrder ? 0 : size_t(outY) * out_.rowBytes());
    switch (channels_) {
    case 1:
        addRun<1>(row, out_.width, f, x0, step, pixels, count);
        break;
    case 3:
        addRun<3>(row, out_.width, f, x0, step, pixels, count);
        break;
    default:
        addRun<4>(row, out_.width, f, x0, step, pixels, count);
        break;
    }
    if (rows_ == Rows::InOrder && y % f == f - 1)
        writeRow(outY, row);
}

void BlockAverage::finish()
{
    if (rows_ == Rows::InOrder)
        return;
    for (uint32_t outY = 0; outY < out_.height; ++outY)
        writeRow(outY, sums_.data() + size_t(outY) * out_.rowBytes());
}

void BlockAverage::writeRow(uint32_t outY, uint64_t* sums)
{
    const uint64_t count = uint64_t(factor_) * factor_;
    uint8_t* out = out_.pixels.data() + size_t(outY) * out_.rowBytes();
    const size_t c = channels_;
    for (uint32_t x = 0; x < out_.width; ++x, out += c, sums += c) {
        if (c == 4) {
            const uint64_t alpha = sums[3];
            for (size_t channel = 0; channel < 3; ++channel)
                out[channel] = alpha == 0 ? 0 : uint8_t((sums[channel] + alpha / 2) / alpha);
            out[3] = uint8_t((alpha + count / 2) / count);
        } else {
            for (size_t channel = 0; channel < c; ++channel)
                out[channel] = uint8_t((sums[channel] + count / 2) / count);
        }
        std::fill(sums, sums + c, 0);
    }
}

} // namespace ImageIO
