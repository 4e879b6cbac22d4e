// `reduct methods`: the methods, the sample types they take, lossless or
// not, each in a line.
#include <cstdio>
#include <reduct/codec.hpp>
#include <string>

#include "commands.h"

namespace reduct::tool {

int methodsCommand(const Args&) {
    for (const MethodInfo& m : METHODS) {
        std::string kinds;
        for (const SampleKindInfo& k : SAMPLE_KINDS) {
            if (!methodTakes(m, k.kind)) continue;
            if (!kinds.empty()) kinds += ' ';
            kinds += k.name;
        }
        std::printf("%2d  %-20s %-12s %-9s %s\n", m.number, std::string(m.name).c_str(),
                    kinds.c_str(), m.lossless ? "lossless" : "lossy",
                    std::string(m.summary).c_str());
    }
    return 0;
}

}  // namespace reduct::tool
