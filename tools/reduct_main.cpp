// reduct: try the Reduct methods on your own data, code and decode series
// as frames, and compare the methods with general-purpose compressors.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "arguments.h"
#include "commands.h"
#include "failure.h"

namespace {

constexpr const char* VERSION = "0.1.0";

using namespace reduct::tool;

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return USAGE_ERROR;
    }
    const std::string_view cmd = argv[1];
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("reduct %s\n", VERSION);
        return 0;
    }
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    const Args a = parseArgs(argc, argv, 2);
    if (cmd == "encode") return encodeCommand(a);
    if (cmd == "decode") return decodeCommand(a);
    if (cmd == "info") return infoCommand(a);
    if (cmd == "analyze" || cmd == "analyse") return analyzeCommand(a);
    if (cmd == "bench") return benchCommand(a);
    if (cmd == "methods") return methodsCommand();
    fail("unknown command '" + std::string(cmd) +
             "' (encode, decode, info, analyze, bench, methods; --help)",
         USAGE_ERROR);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "reduct: %s\n", f.message.c_str());
        if (f.code == USAGE_ERROR) std::fprintf(stderr, "(reduct --help shows the usage)\n");
        return f.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "reduct: out of memory\n");
        return FAILED;
    }
}
