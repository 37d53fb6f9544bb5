#pragma once

namespace platform {

// Gives the memory that the allocator holds free back to the system: the free pages inside
// every thread's arena, not only those at a heap's top. Memory freed by a window's threads stays
// in their arenas otherwise, where only those threads would use it again. Walks every arena under
// its lock, which takes milliseconds in a large heap: call it off the main thread, and rarely
// (after a large release, such as a closed window's).
void releaseFreeMemoryToSystem();

}  // namespace platform
