// Shared set-up of the native server tests: the driver that runs the
// server's sources over a fresh stand-in platform, attaching the module as
// a loaded DLL would be, with the stand-in Tracewell library installed; and
// a recording fake logger for what that library does not show (exact
// arguments, missing entry points, refused registration).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compress_interface.h"
#include "logger_client.h"
#include "module.h"
#include "module_state.h"
#include "platform/stand_in_control.h"
#include "server_scenarios.h"

namespace reductcom_test {

using namespace reductcom;

// Provides the shared scaffolding for the native server tests, which run the module's exports in
// this process over the platform layer in standin. NativeDriver's constructor resets that layer
// and then sets the module path, the module file, an empty HKCR\CLSID key and the logger shared
// object at LOGGER_DLL. It points the TRACEWELL_LOG variable at a temporary file, which
// takeLoggerLines reads back and deletes. FakeLogger keeps static, mutex-guarded records of every
// logger call and resolves entry-point names for a library the platform can load. NativeServer
// builds a fresh driver in each SetUp and resets FakeLogger. The old driver must be destroyed
// before the new one is built, because construction wipes the platform state the old one is still
// attached to.
inline const std::u16string LOGGER_KEY = u"HKLM\\SOFTWARE\\Corvane\\Framework\\Logger";
inline const std::u16string FRAMEWORK_KEY = u"HKLM\\SOFTWARE\\Corvane\\Framework";
inline const std::u16string LOGGER_DIR = u"C:\\Corvane\\Logger";
inline const std::u16string LOGGER_DLL = u"C:\\Corvane\\Logger\\Tracewell.dll";
// emptyLoggerDir creates this folder with no library in it, and installLoggerInto can fill it
// later.
inline const std::u16string LATE_LOGGER_DIR = u"C:\\Corvane\\LateLogger";
inline const std::u16string MODULE_PATH = u"C:\\Program Files\\Corvane\\Reduct\\ReductCom.dll";

class NativeDriver final : public ServerDriver {
public:
    // Implements ServerDriver by calling the module's exported functions directly, so DllMain, the
    // class factory and registration all run in this process.
    NativeDriver() {
        // Must come first: it clears the registry, files and libraries that every later step here
        // fills in.
        standin::reset();
        standin::setModulePath(MODULE_PATH);
        standin::addFile(MODULE_PATH);
        standin::createKey(u"HKCR\\CLSID");
        standin::installSharedObject(LOGGER_DLL, TRACEWELL_SO);
        // Deletes any log left by an earlier driver, so takeLoggerLines sees only lines from this
        // one; the final 1 passed to setenv overwrites any existing value.
        std::remove(m_log.c_str());
        setenv("TRACEWELL_LOG", m_log.c_str(), 1);
    }
    ~NativeDriver() override {
        // Detaches first if a test left the module attached, so the module's detach path runs
        // while the log variable and file still exist.
        if (m_loaded) unload();
        unsetenv("TRACEWELL_LOG");
        std::remove(m_log.c_str());
    }
    NativeDriver(const NativeDriver&) = delete;
    NativeDriver& operator=(const NativeDriver&) = delete;

    void load() override {
        // Passes the module handle and a null reserved pointer, which is how DllMain is called for
        // a dynamic load or unload.
        DllMain(standin::serverModule(), DLL_PROCESS_ATTACH, nullptr);
        m_loaded = true;
    }
    void unload() override {
        DllMain(standin::serverModule(), DLL_PROCESS_DETACH, nullptr);
        m_loaded = false;
    }
    HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** ppv) override {
        return DllGetClassObject(rclsid, riid, ppv);
    }
    HRESULT canUnloadNow() override { return DllCanUnloadNow(); }
    HRESULT registerServer() override { return DllRegisterServer(); }
    HRESULT unregisterServer() override { return DllUnregisterServer(); }
    std::optional<LONG> lockCount() override { return ModuleLockCount(); }
    // Counts the loader attempts the platform has recorded since its last reset, successful or
    // not.
    std::optional<size_t> loggerLoadAttempts() override { return standin::loadAttempts().size(); }

    std::string modulePath() override { return standin::toUtf8(standin::modulePath()); }
    // All of HKEY_CLASSES_ROOT: nothing else may be written there.
    std::vector<std::string> registrationRows() override {
        std::vector<std::string> rows;
        // Drops the first five characters, the length of "HKCR\", so rows read relative to the
        // classes root, as the paths given to createClassesKey are.
        for (const auto& row : standin::dumpRegistry(u"HKCR")) rows.push_back(row.substr(5));
        return rows;
    }
    void createClassesKey(const std::string& path) override {
        standin::createKey(classesPath(path));
    }
    bool classesKeyExists(const std::string& path) override {
        return standin::keyExists(classesPath(path));
    }
    void deleteClassesKey(const std::string& path) override {
        standin::deleteKey(classesPath(path));
    }

    void setLevelValue(DWORD type, const std::vector<BYTE>& data) override {
        // Writes the raw bytes under the caller's value type, so tests can supply wrong types or
        // odd lengths for ReductionLevel.
        standin::setValue(FRAMEWORK_KEY, u"ReductionLevel", type, data);
    }
    void removeLevelValue() override { standin::deleteValue(FRAMEWORK_KEY, u"ReductionLevel"); }

    std::string loggerDir() override { return standin::toUtf8(LOGGER_DIR); }
    void setInstallPath(const std::string& text) override {
        standin::setString(LOGGER_KEY, u"InstallPath", standin::toUtf16(text));
    }
    std::vector<std::string> takeLoggerLines() override {
        std::vector<std::string> lines;
        {
            // The inner scope closes the stream before the file is removed; removing it means the
            // next call returns only lines written after this one.
            std::ifstream in(m_log);
            for (std::string line; std::getline(in, line);) lines.push_back(withoutClientId(line));
        }
        std::remove(m_log.c_str());
        return lines;
    }
    std::string emptyLoggerDir() override {
        standin::addFolder(LATE_LOGGER_DIR);
        return standin::toUtf8(LATE_LOGGER_DIR);
    }
    void installLoggerInto(const std::string& dir) override {
        // Joins the folder and the file name with a single backslash, so the folder passed in must
        // not end in one.
        standin::installSharedObject(standin::toUtf16(dir) + u"\\Tracewell.dll", TRACEWELL_SO);
    }
    void letTimePass(unsigned milliseconds) override { standin::advanceClock(milliseconds); }

    bool loaded() const { return m_loaded; }

    // "REGISTERLOGGERCLIENT client=3" reads "REGISTERLOGGERCLIENT".
    static std::string withoutClientId(std::string line) {
        auto at = line.find("client=");
        if (at == std::string::npos) return line;
        auto space = line.find(' ', at);
        // Cuts from "client=" through the following space. For "REGISTERLOGGERCLIENT client=3", at
        // is 21 and there is no later space, so line becomes "REGISTERLOGGERCLIENT " and the loop
        // below trims the trailing blank.
        line = line.substr(0, at) + (space == std::string::npos ? "" : line.substr(space + 1));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }

private:
    static std::u16string classesPath(const std::string& path) {
        return u"HKCR\\" + standin::toUtf16(path);
    }

    // The file name is fixed, so two drivers alive at the same time would share and delete the
    // same log file.
    std::string m_log = ::testing::TempDir() + "reductcom_native_tracewell.log";
    bool m_loaded = false;
};

// A logger that records every call it gets, one text per call.
struct FakeLogger {
    // Guards only calls; the three settings below are plain statics that tests change while
    // nothing else is running.
    static inline std::mutex lock;
    static inline std::vector<std::string> calls;
    static inline bool refuseRegistration = false;
    // registerClient writes this value back, and registerFlag returns flagId; reset restores 7 and
    // 42, which the tests' expected strings rely on.
    static inline std::int32_t clientId = 7;
    static inline std::int32_t flagId = 42;

    static void record(const std::string& call) {
        std::lock_guard guard(lock);
        calls.push_back(call);
    }
    static std::vector<std::string> take() {
        std::lock_guard guard(lock);
        auto out = calls;
        calls.clear();
        return out;
    }
    static void reset() {
        take();
        refuseRegistration = false;
        clientId = 7;
        flagId = 42;
    }

    // Records the id the caller passed in before changing it. It returns 1 even when refusing, so
    // the caller can see the refusal only because its id is left unchanged.
    static int registerClient(std::int32_t* id) {
        record("register " + std::to_string(*id));
        if (!refuseRegistration) *id = clientId;
        return 1;
    }
    static int setIdentity(std::int32_t id, const char16_t* name) {
        record("identity " + std::to_string(id) + " " + standin::toUtf8(name));
        return 1;
    }
    static std::int32_t registerFlag(std::int32_t id, std::int32_t kind, const char16_t* name) {
        record("flag " + std::to_string(id) + " " + std::to_string(kind) + " " +
               standin::toUtf8(name));
        return flagId;
    }
    static int logCustom2(std::int32_t id, std::int32_t flag, const char16_t* text) {
        record("line " + std::to_string(id) + " " + std::to_string(flag) + " " +
               standin::toUtf8(text));
        return 1;
    }
    static int unregisterClient(std::int32_t id) {
        record("unregister " + std::to_string(id));
        return 1;
    }

    // The library as the stand-in loads it; names in missing are not found.
    static standin::Library library(std::set<std::string> missing = {}) {
        // The lambda captures missing by value, so the set lives as long as the library does.
        // Names in that set, and names this list does not know, both resolve to nullptr.
        return standin::Library{[missing](const char* name) -> void* {
                                    std::string n = name;
                                    if (missing.count(n)) return nullptr;
                                    if (n == "REGISTERLOGGERCLIENT")
                                        return reinterpret_cast<void*>(&registerClient);
                                    if (n == "SETIDENTITYNAME")
                                        return reinterpret_cast<void*>(&setIdentity);
                                    if (n == "REGISTERLOGFLAG")
                                        return reinterpret_cast<void*>(&registerFlag);
                                    if (n == "LOGCUSTOM2")
                                        return reinterpret_cast<void*>(&logCustom2);
                                    if (n == "UNREGISTERLOGGERCLIENT")
                                        return reinterpret_cast<void*>(&unregisterClient);
                                    return nullptr;
                                },
                                false};
    }
};

// Native-only tests: a fresh driver per test (SetUp() again gives a fresh
// one inside a test's table of cases), with the fake logger at hand.
class NativeServer : public ::testing::Test {
protected:
    void SetUp() override {
        m_driver.reset();  // the old driver detaches before the new one resets the platform
        m_driver = std::make_unique<NativeDriver>();
        FakeLogger::reset();
    }

    void TearDown() override {
        m_driver.reset();
        // Checked only after the driver is destroyed, so handles closed during its detach are not
        // reported as leaks.
        EXPECT_EQ(standin::openKeyHandles(), 0) << "registry keys left open";
        EXPECT_EQ(standin::openFindHandles(), 0) << "file searches left open";
    }

    NativeDriver& driver() { return *m_driver; }
    void attach() { m_driver->load(); }
    void detach() { m_driver->unload(); }

    // The fake logger, found through "InstallPath".
    static void installFakeLogger(std::set<std::string> missing = {}) {
        // Points InstallPath at LOGGER_DIR and replaces the shared object the driver constructor
        // placed at LOGGER_DLL with the FakeLogger entry points.
        standin::setString(LOGGER_KEY, u"InstallPath", LOGGER_DIR);
        standin::installLibrary(LOGGER_DLL, FakeLogger::library(std::move(missing)));
    }

    ICompress* createCompress() { return reductcom_test::createCompress(*m_driver); }

    // Lines the fake logger got, without the client id and flag id.
    static std::vector<std::string> lineTexts() {
        std::vector<std::string> texts;
        for (const auto& call : FakeLogger::take()) {
            // rfind with position 0 only tests whether the text starts with the prefix; calls that
            // are not lines are skipped.
            if (call.rfind("line ", 0) != 0) continue;
            auto second = call.find(' ', call.find(' ', 5) + 1);
            texts.push_back(call.substr(second + 1));
        }
        return texts;
    }

private:
    std::unique_ptr<NativeDriver> m_driver;
};

}  // namespace reductcom_test
