// The tool's commands, each run on the parsed command line. Each answers
// the exit code, or fails (failure.h).
#ifndef REDUCT_TOOLS_COMMANDS_H
#define REDUCT_TOOLS_COMMANDS_H

#include <string>

#include "arguments.h"
#include "samples.h"

namespace reduct::tool {

int encodeCommand(const Args& args);
int decodeCommand(const Args& args);
int infoCommand(const Args& args);
int analyzeCommand(const Args& args);
int benchCommand(const Args& args);
int methodsCommand();

// The samples of one input file (--type is needed) for measuring; f32
// samples get method 6's range from --range or from the data.
samples::Sample sampleFromInput(const std::string& in, const Args& args);

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_COMMANDS_H
