#pragma once

// The command line of `vobx`: parses it, runs the command, and turns every failure into
// a message and an exit status.

#include <ostream>

namespace vobx::tools {

// argv as main receives it. Returns the exit status: 0 done, 1 the output could not be
// written, 2 usage error or bad input, 3 the conversion refused the combination.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vobx::tools
