// Failures inside the library travel as these exceptions (or std::bad_alloc) and become error
// numbers at the ordinal interface; they never cross it.
#pragma once
#include <cstdint>

namespace zorbin {

class GeskException {
public:
    explicit GeskException(int32_t error) : error_(error) {}
    int32_t Error() const { return error_; }

private:
    int32_t error_;
};

class GeskMemoryException : public GeskException {
public:
    GeskMemoryException() : GeskException(20) {}
};

}  // namespace zorbin
