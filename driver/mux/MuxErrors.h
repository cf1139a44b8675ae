// Error numbers the multiplexer, packetizer and header parsers answer at the library's
// interface (0 success).
#pragma once
#include <cstdint>

namespace MuxError {
constexpr uint32_t Ok = 0;
constexpr uint32_t Failed = 2;  // system call, file or wait failure
constexpr uint32_t Cancelled = 14;
constexpr uint32_t BadArgument = 18;  // bad options, unknown descriptor
constexpr uint32_t NoMemory = 20;
constexpr uint32_t Busy = 25;       // packetizer: no free descriptor or ring room now
constexpr uint32_t BadHeader = 35;  // invalid MPEG header
constexpr uint32_t DiskFull = 37;
constexpr uint32_t Closed = 38;       // multiplexer closed or both streams ended
constexpr uint32_t ShortWrite = 39;   // short write, or a pack could not be padded
constexpr uint32_t StreamEnded = 40;  // data for a stream that has ended
constexpr uint32_t AccessDenied = 43;
}  // namespace MuxError
