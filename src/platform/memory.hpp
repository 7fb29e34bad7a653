// Giving freed memory back to the operating system. The C library keeps what
// a program frees for its next allocations; after a large, rare piece of
// work (a model run and its unload) that memory would stay resident for the
// life of the process.
#pragma once

namespace fennlow::platform {

// Returns the free parts of the C library's heaps to the system (glibc:
// malloc_trim over every arena). Cheap when there is little to give back;
// safe from any thread.
void release_free_memory();

}  // namespace fennlow::platform
