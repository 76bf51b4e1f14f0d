#pragma once

namespace quorvane {

// Sets up the process itself, before anything else of the program runs: the first thing main()
// does.
//
// A write past the user's file-size limit (ulimit -f) would end the process with SIGXFSZ; with
// the signal ignored the write fails with EFBIG instead, and the preferences report it as they
// report a full disk, with nothing lost.
void prepareProcess();

} // namespace quorvane
