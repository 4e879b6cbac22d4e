// The tool's commands. Each lives in a file of its own, runs on the parsed
// command line and answers the exit code, or fails (failure.h). A new command
// is its file, its line here and its row in COMMANDS (reduct_main.cpp).
#ifndef REDUCT_TOOLS_COMMANDS_H
#define REDUCT_TOOLS_COMMANDS_H

#include <string_view>

#include "arguments.h"

namespace reduct::tool {

int encodeCommand(const Args& args);
int decodeCommand(const Args& args);
int infoCommand(const Args& args);
int analyzeCommand(const Args& args);
int benchCommand(const Args& args);
int methodsCommand(const Args& args);
// Archives: import.cpp, append.cpp, tags.cpp, read.cpp, stats.cpp,
// and verify.cpp takes archives as well as frames (archive_verify.cpp).
int importCommand(const Args& args);
int appendCommand(const Args& args);
int tagsCommand(const Args& args);
int readCommand(const Args& args);
int statsCommand(const Args& args);
int verifyCommand(const Args& args);
int viewCommand(const Args& args);

struct Command {
    std::string_view name;
    int (*run)(const Args& args);
    bool listed = true;  // false for a second spelling, left out of messages
};

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_COMMANDS_H
