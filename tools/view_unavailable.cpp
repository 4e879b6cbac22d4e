// `reduct view` in a build without the viewer: says what the build lacked.
#include "commands.h"
#include "failure.h"

namespace reduct::tool {

int viewCommand(const Args&) {
    fail(
        "this reduct was built without the viewer: it needs cpp-httplib (Debian: "
        "libcpp-httplib-dev) and the page's npm packages (npm ci --prefix viewer), then a new "
        "cmake configure");
}

}  // namespace reduct::tool
