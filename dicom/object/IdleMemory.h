// SPDX-License-Identifier: MIT
#pragma once

// Memory given back when the work stops: a looping server or gateway that has served a large
// data set would otherwise keep holding what it freed (the large blocks kept for reuse, and the
// pages the allocator keeps for itself). Each end of a piece of work (an association) is noted;
// once none has been noted for IdleDelaySeconds, the kept blocks are freed and the allocator
// hands its free pages back to the system. Work that follows closely finds the blocks still kept;
// while work goes on, a block kept for IdleDelaySeconds without being taken again is freed.
// A process that serves one piece of work and ends never starts the watch: its notes do nothing.
namespace IdleMemory {

constexpr int IdleDelaySeconds = 5;

// Starts the watch (once): a thread of its own that waits for the notes to stop. Where no thread
// can be had, every note gives memory back at once.
void Start();
// Notes the end of a piece of work.
void NoteWorkEnded();

} // namespace IdleMemory
