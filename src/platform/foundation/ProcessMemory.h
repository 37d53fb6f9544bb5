#pragma once

namespace platform {

// Gives the memory that the allocator holds free back to the system: the free pages inside
// every thread's arena, not only those at a heap's top. Memory freed by a window's threads stays
// in their arenas otherwise, where only those threads would use it again. Walks every arena under
// its lock, which takes milliseconds in a large heap: call it off the main thread, and rarely
// (after a large release, such as a closed window's).
void releaseFreeMemoryToSystem();

// Large blocks (a decoder's frames and packets, a picture's conversion buffers) get mappings of
// their own for good, given back to the system when freed. The allocator would otherwise raise
// its threshold for that to the size of the largest block freed so far (a 1080p frame is 3 MB),
// and with it how much free memory each thread's arena keeps at its top, which nothing trims: a
// few megabytes kept in a new arena for every window opened and closed, until there are eight
// per core. Call once, at the start of main, before any thread.
void keepLargeBlocksInMappings();

}  // namespace platform
