#pragma once

#include <cstddef>
#include <optional>

// The process's memory limit as `ulimit -v` (RLIMIT_AS) or `ulimit -d`
// (RLIMIT_DATA) sets it. Under such a limit a thread that cannot be started,
// or a library that cannot take memory, may end the process: the app keeps
// room under the limit for them.

// Requires nothing.
// Gives: the smaller of the address-space and data-size limits in bytes;
// nullopt when neither is set.
std::optional<std::size_t> NSProcessMemoryLimit();

// Requires nothing.
// Gives: the process's address space in bytes (VmSize: what RLIMIT_AS
// counts); 0 when unknown.
std::size_t NSProcessAddressSpace();

// Requires nothing.
// Gives: true when `bytes` more would still leave `headroom` bytes under
// the process's memory limit, or when no limit is set.
bool NSProcessMemoryLeavesRoom(std::size_t bytes, std::size_t headroom);
