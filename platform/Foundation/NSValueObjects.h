#pragma once

#include "Foundation/NSObject.h"

#include <memory>
#include <optional>
#include <string>

// The two value objects the property lists, the user defaults and the
// settings objects hand around. A string holds UTF-8 text.
class NSString : public NSObject {
public:
    explicit NSString(std::string text) : text_(std::move(text)) {}
    static std::shared_ptr<NSString> stringWithString(std::string text)
    {
        return std::make_shared<NSString>(std::move(text));
    }
    // initWithData:encoding:NSUTF8StringEncoding: nil when the bytes are not
    // valid UTF-8.
    static std::shared_ptr<NSString> stringWithUTF8Data(const std::string& bytes);

    const std::string& UTF8String() const { return text_; }
    float floatValue() const;
    bool isEqualToString(const std::string& other) const { return text_ == other; }

private:
    std::string text_;
};
using NSStringPtr = std::shared_ptr<NSString>;

class NSNumber : public NSObject {
public:
    enum class Kind { Bool, Int, Float, Double };

    NSNumber(Kind kind, double value) : kind_(kind), value_(value) {}
    static std::shared_ptr<NSNumber> numberWithBool(bool value);
    static std::shared_ptr<NSNumber> numberWithInt(int value);
    static std::shared_ptr<NSNumber> numberWithFloat(float value);
    static std::shared_ptr<NSNumber> numberWithDouble(double value);

    Kind kind() const { return kind_; }
    // Values out of the range of the type saturate (NaN gives 0 as an int)
    // instead of converting with undefined behaviour.
    float floatValue() const;
    double doubleValue() const { return value_; }
    int intValue() const;
    bool boolValue() const { return value_ != 0; }

private:
    Kind kind_;
    double value_;
};
using NSNumberPtr = std::shared_ptr<NSNumber>;

// floatValue sent to any object: a string or a number answers it; nil (and
// any other object) gives 0, as messaging nil does.
float NSObjectFloatValue(const std::shared_ptr<const NSObject>& object);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool NSIsValidUTF8(const std::string& bytes);
