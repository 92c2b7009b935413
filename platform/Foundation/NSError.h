#pragma once

#include "Foundation/NSObject.h"

#include <memory>
#include <string>

// An error a platform service reports: a domain, a code within it and a
// text for the user.
class NSError : public NSObject {
public:
    NSError(std::string domain, long code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description))
    {
    }
    static std::shared_ptr<NSError> errorWithDomain(std::string domain, long code, std::string description)
    {
        return std::make_shared<NSError>(std::move(domain), code, std::move(description));
    }

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }

private:
    std::string domain_;
    long code_;
    std::string description_;
};
using NSErrorPtr = std::shared_ptr<NSError>;
