// How the tool's parts give up: a message that names the file (and line)
// and the reason, and the exit code, carried to main.
#ifndef REDUCT_TOOLS_FAILURE_H
#define REDUCT_TOOLS_FAILURE_H

#include <cstdio>
#include <string>

namespace reduct::tool {

inline constexpr int FAILED = 1;
inline constexpr int USAGE_ERROR = 2;

struct Failure {
    int code;
    std::string message;
};

[[noreturn]] inline void fail(const std::string& message, int code = FAILED) {
    throw Failure{code, message};
}

// Something the user should know about a run that still succeeds.
inline void warn(const std::string& message) {
    std::fprintf(stderr, "reduct: warning: %s\n", message.c_str());
}

}  // namespace reduct::tool

#endif  // REDUCT_TOOLS_FAILURE_H
