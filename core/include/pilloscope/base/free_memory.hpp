#pragma once
// Giving the heap's free memory back to the system.

namespace pilloscope {

// Returns the free memory of every malloc arena to the system, those of threads that have ended
// included: a helper thread's arena keeps what it freed for the next thread that takes it.
void give_back_free_memory();

} // namespace pilloscope
