// Giving memory the program has freed back to the system.
#pragma once

namespace tessaly {

// Returns the free pages of every malloc arena to the system. Worth calling
// after a burst of work that freed a lot and is followed by a long quiet
// spell; the allocator itself only gives back what lies at the top of an
// arena. Reports whether anything was given back.
bool releaseFreedMemory();

}  // namespace tessaly
