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

// Printed by --version.
constexpr const char* VERSION = "0.1.0";

using namespace reduct::tool;

// Every command the tool knows, in the order messages list them.
constexpr Command COMMANDS[] = {
    {"encode", encodeCommand}, {"decode", decodeCommand},   {"info", infoCommand},
    {"verify", verifyCommand}, {"analyze", analyzeCommand}, {"analyse", analyzeCommand, false},
    {"bench", benchCommand},   {"methods", methodsCommand}, {"import", importCommand},
    {"append", appendCommand}, {"tags", tagsCommand},       {"read", readCommand},
    {"stats", statsCommand},   {"view", viewCommand},
};

// Joins the listed commands for the unknown-command message; entries marked false, such as the
// spelling analyse, still run but are left out.
std::string commandNames() {
    std::string names;
    for (const Command& c : COMMANDS) {
        if (!c.listed) continue;
        if (!names.empty()) names += ", ";
        names += c.name;
    }
    return names;
}

int run(int argc, char** argv) {
    // Without a command the usage goes to standard error as a usage error; help that was asked for
    // goes to standard output with status 0.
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
    // -h or --help anywhere after the command shows the general usage before parseArgs sees any
    // argument.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
    // Arguments are parsed from index 2, after the command name.
    const Args a = parseArgs(argc, argv, 2);
    for (const Command& c : COMMANDS)
        if (cmd == c.name) return c.run(a);
    fail("unknown command '" + std::string(cmd) + "' (" + commandNames() + "; --help)",
         USAGE_ERROR);
}

}  // namespace

int main(int argc, char** argv) {
    // A Failure thrown anywhere below ends here as one message on standard error and its own exit
    // code; usage errors add a pointer to --help, and running out of memory exits with FAILED.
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
