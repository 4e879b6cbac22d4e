// Read access to a logger client's record, for tests: what a client holds
// cannot be seen from its calls alone once the logger is gone.
#pragma once

#include "logger_client.h"

namespace reductcom {

struct LoggerClientProbe {
    static HMODULE module(const LoggerClient& client) { return client.m_module; }
    static std::int32_t clientId(const LoggerClient& client) { return client.m_clientId.load(); }
    static int boundEntryPoints(const LoggerClient& client) {
        int bound = 0;
        for (auto slot : client.m_entryPoints) bound += slot != nullptr ? 1 : 0;
        return bound;
    }
};

}  // namespace reductcom
