// The tool's commands, each run on the parsed command line. Each answers
// the exit code, or fails (failure.h).
#ifndef REDUCT_TOOLS_COMMANDS_H
#define REDUCT_TOOLS_COMMANDS_H

#include "arguments.h"

namespace reduct::tool {

int encodeCommand(const Args& args);
int decodeCommand(const Args& args);
int analyzeCommand(const Args& args);
int benchCommand(const Args& args);
int methodsCommand();

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_COMMANDS_H
