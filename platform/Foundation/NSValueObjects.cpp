/*
 * Implements the value objects' conversions: a string reads its float through NSStringFloatValue,
 * a number keeps every kind as a double and clamps on the way out, and NSIsValidUTF8 decodes each
 * sequence to reject malformed bytes.
 */
#include "Foundation/NSValueObjects.h"

#include "Foundation/NSString.h"

#include <cfloat>
#include <climits>
#include <cmath>

std::shared_ptr<NSString> NSString::stringWithUTF8Data(const std::string& bytes)
{
    if (!NSIsValidUTF8(bytes))
        return nullptr;
    return std::make_shared<NSString>(bytes);
}

float NSString::floatValue() const { return NSStringFloatValue(text_); }

float NSNumber::floatValue() const
{
    // Beyond FLT_MAX the result is infinity, not a rounded finite value; NaN passes both tests and
    // converts as NaN.
    if (value_ > double(FLT_MAX))
        return HUGE_VALF;
    if (value_ < -double(FLT_MAX))
        return -HUGE_VALF;
    return static_cast<float>(value_);
}

int NSNumber::intValue() const
{
    if (std::isnan(value_))
        return 0;
    // The ends clamp at and beyond the limits; in between the cast truncates toward zero, so -2.7
    // gives -2.
    if (value_ <= double(INT_MIN))
        return INT_MIN;
    if (value_ >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value_);
}

std::shared_ptr<NSNumber> NSNumber::numberWithBool(bool value)
{
    return std::make_shared<NSNumber>(Kind::Bool, value ? 1.0 : 0.0);
}

std::shared_ptr<NSNumber> NSNumber::numberWithInt(int value)
{
    // An int, like a float, fits a double exactly, so intValue and floatValue give back the stored
    // value.
    return std::make_shared<NSNumber>(Kind::Int, value);
}

std::shared_ptr<NSNumber> NSNumber::numberWithFloat(float value)
{
    return std::make_shared<NSNumber>(Kind::Float, value);
}

std::shared_ptr<NSNumber> NSNumber::numberWithDouble(double value)
{
    return std::make_shared<NSNumber>(Kind::Double, value);
}

float NSObjectFloatValue(const std::shared_ptr<const NSObject>& object)
{
    if (const auto* string = dynamic_cast<const NSString*>(object.get()))
        return string->floatValue();
    if (const auto* number = dynamic_cast<const NSNumber*>(object.get()))
        return number->floatValue();
    return 0;
}

namespace {
// Length of the sequence that starts with lead, with the smallest code
// point it may encode; 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead, char32_t& minimum)
{
    if (lead < 0x80) {
        minimum = 0;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        minimum = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        minimum = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        minimum = 0x10000;
        return 4;
    }
    return 0;
}
} // namespace

bool NSIsValidUTF8(const std::string& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        char32_t minimum = 0;
        const int length = sequenceLength(lead, minimum);
        if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size())
            return false;
        // The lead's payload bits are those below its length marker: for a three-byte lead, 0xFF
        // >> 4 keeps the low four bits.
        char32_t code = length == 1 ? lead : (lead & (0xFF >> (length + 1)));
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The minimum rejects overlong forms, e.g. C0 80 decodes to 0 but needs at least 0x80;
        // surrogates and code points above U+10FFFF are rejected too.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}
