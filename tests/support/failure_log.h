// What a failed test prints at its end: standard output and error of every program it started
// (the drive simulator's log is its standard output), those still running included.
#pragma once

#include <string>

namespace qd57::test {

class Process;

// Process keeps these up to date; a test has nothing to call.
void WatchProcess(const Process* process);
void UnwatchProcess(const Process* process);
// Called when `process` has ended: its output is kept until the test is over.
void KeepOutputOf(const Process& process);

}  // namespace qd57::test
