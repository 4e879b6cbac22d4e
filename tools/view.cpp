// `reduct view`: a local web server that shows the tags of archives as
// trends in a browser. The page and its chart library are built into the
// tool; the answers come from view_api.cpp.
#include <httplib.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "commands.h"
#include "failure.h"
#include "view_api.h"
#include "view_assets.h"

namespace reduct::tool {

namespace {

// localhost, ::1 or an IPv4 address 127.x.x.x written out in digits: a name
// such as 127.example.com is not one, whatever it resolves to.
bool isLoopback(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    if (host.substr(0, 4) != "127.") return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3 && host.back() != '.';
}

// The name part of a Host header: "127.0.0.1:8750" -> "127.0.0.1",
// "[::1]:8750" -> "::1".
std::string_view hostName(std::string_view header) {
    if (!header.empty() && header[0] == '[') {
        const auto close = header.find(']');
        return close == std::string_view::npos ? header : header.substr(1, close - 1);
    }
    return header.substr(0, header.find(':'));
}

void answer(httplib::Response& res, const view::Answer& a) {
    res.status = a.status;
    if (!a.fileName.empty())
        res.set_header("Content-Disposition", "attachment; filename=\"" + a.fileName + "\"");
    res.set_header("Cache-Control", "no-store");
    res.set_content(a.body, a.contentType.c_str());
}

}  // namespace

int viewCommand(const Args& args) {
    if (args.positional.empty()) fail("view takes one or more archives", USAGE_ERROR);
    view::Catalogue catalogue(args.positional);
    catalogue.startChecking();

    httplib::Server server;
    // Requests carry no body worth reading: everything is in the URL.
    server.set_payload_max_length(1024);
    const bool loopback = isLoopback(args.host);
    server.set_pre_routing_handler([loopback](const httplib::Request& req, httplib::Response& res) {
        // Served on a loopback address, a page of another site that names
        // this port through its own host name (DNS rebinding) must not read
        // the data.
        if (loopback && !isLoopback(hostName(req.get_header_value("Host")))) {
            res.status = 403;
            res.set_content("only local pages may ask\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
                       "data: blob:");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    for (std::size_t i = 0; i < view::VIEW_ASSET_COUNT; ++i) {
        const view::Asset& asset = view::VIEW_ASSETS[i];
        const std::string path = asset.path;
        const auto serve = [&asset](const httplib::Request&, httplib::Response& res) {
            res.set_content(reinterpret_cast<const char*>(asset.data), asset.size,
                            asset.contentType);
        };
        server.Get(path, serve);
        if (path == "/index.html") server.Get("/", serve);
    }
    server.Get("/api/tags", [&catalogue](const httplib::Request&, httplib::Response& res) {
        answer(res, catalogue.tags());
    });
    server.Get("/api/series", [&catalogue](const httplib::Request& req, httplib::Response& res) {
        answer(res, catalogue.series(req.params));
    });
    server.Get("/api/stats", [&catalogue](const httplib::Request& req, httplib::Response& res) {
        answer(res, catalogue.stats(req.params));
    });
    server.Get("/api/csv", [&catalogue](const httplib::Request& req, httplib::Response& res) {
        answer(res, catalogue.csv(req.params));
    });

    int port = args.port;
    if (port == 0) {
        port = server.bind_to_any_port(args.host);
        if (port < 0) fail("cannot listen on " + args.host);
    } else if (!server.bind_to_port(args.host, port)) {
        fail("cannot listen on " + args.host + " port " + std::to_string(port) +
             " (in use? --port 0 takes a free one)");
    }
    if (!loopback)
        std::fprintf(stderr,
                     "reduct: warning: listening on %s, not a loopback address: anyone who "
                     "reaches this machine can read these archives\n",
                     args.host.c_str());
    const bool v6 = args.host.find(':') != std::string::npos;
    std::printf("reduct view: %zu archive%s at http://%s%s%s:%d/ (Ctrl-C stops)\n",
                args.positional.size(), args.positional.size() == 1 ? "" : "s", v6 ? "[" : "",
                args.host.c_str(), v6 ? "]" : "", port);
    std::fflush(stdout);
    if (!server.listen_after_bind()) fail("the server stopped on an error");
    return 0;
}

}  // namespace reduct::tool
