// Process signals: the few the host reacts to.
#pragma once

namespace fennlow::platform {

// A write to a closed pipe or socket fails with an error instead of ending
// the process.
void ignore_broken_pipe();

// Blocks the termination requests (SIGINT, SIGTERM) in the calling thread
// and in every thread it starts afterwards, so that only
// wait_for_termination() receives them. Call before any thread starts.
void block_termination_signals();

// Waits until a termination request arrives; returns its signal number.
int wait_for_termination();

// Sends this process a termination request (SIGTERM), which
// wait_for_termination() then receives.
void request_termination();

// Undoes block_termination_signals() in the calling thread (before the
// process image is replaced).
void unblock_termination_signals();

}  // namespace fennlow::platform
