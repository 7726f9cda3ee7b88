#pragma once

#include <string>

namespace platform {

// A failure reported by a platform call through an out-parameter. Only the description is shown to
// people; the domain and code let callers and tests tell failures apart.
struct Error {
    std::string domain;
    int code = 0;
    std::string description;
};

}  // namespace platform
