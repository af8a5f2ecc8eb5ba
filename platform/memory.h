#pragma once

// What the process's memory allocator keeps for itself.
namespace ulvek::platform {

// Hands memory the process has freed back to the system. The C library on Linux keeps freed
// memory in per-thread pools, whose pages stay resident: with many sessions at once, each on its
// own threads, a run's resident memory would creep up with every session even though what it
// holds does not. Called when a dispenser's session has ended.
void ReturnFreedMemory();

}  // namespace ulvek::platform
