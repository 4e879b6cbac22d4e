// Inside the stand-in: each service (registry, modules, files) keeps its
// state behind a lock of its own, so the server may call it from several
// threads at once. locked<State>() is the one way to that state.
#pragma once

#include <mutex>
#include <string>

namespace standin {

// A service's state, held under its lock while this handle lives.
template <typename State>
class Locked {
public:
    Locked(std::recursive_mutex& lock, State& state) : m_guard(lock), m_state(state) {}
    State* operator->() const { return &m_state; }
    State& operator*() const { return m_state; }

private:
    // Recursive: a test's fault or library callback runs under the lock and
    // may call the stand-in again.
    std::lock_guard<std::recursive_mutex> m_guard;
    State& m_state;
};

// The state is made on first use and kept to process exit, like the
// system's own services.
template <typename State>
Locked<State> locked() {
    struct Guarded {
        std::recursive_mutex lock;
        State state;
    };
    static auto* guarded = new Guarded;
    return Locked<State>(guarded->lock, guarded->state);
}

// Names of keys, values, libraries and files compare without regard to
// (ASCII) case, as the system's do.
inline std::u16string lower(std::u16string text) {
    for (auto& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

}  // namespace standin
