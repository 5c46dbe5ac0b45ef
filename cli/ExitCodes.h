#pragma once
// The exit codes of dravine-cli: one table for every command, so a script reads the same number
// the same way whatever it ran.

namespace cli {

inline constexpr int kExitOk = 0;            // done, nothing damaged
inline constexpr int kExitUsage = 2;         // bad arguments, an unusable source or destination, a write error
inline constexpr int kExitBadSector = 3;     // stopped at an unreadable sector (--on-bad stop)
inline constexpr int kExitIncomplete = 4;    // done, but some files or sectors are damaged, skipped, conflicting
                                             // or still unread
inline constexpr int kExitInterrupted = 130; // interrupted (SIGINT), as a shell reports a process ended by it;
                                             // what is written is as documented for that command

}  // namespace cli
