// The server's behaviour as one list of scenarios, run against two drivers:
// natively the server's sources over the stand-in platform, and under Wine
// the real ReductCom.dll. A driver loads and unloads the module, calls its
// exports, seeds and reads the registry, and reads what the stand-in logger
// library (logger/) recorded.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compress_interface.h"

namespace reductcom_test {

class ServerDriver {
public:
    virtual ~ServerDriver() = default;

    // The module, loaded afresh (nothing of an earlier load is left), and
    // unloaded again; unload() is also done at the driver's end.
    virtual void load() = 0;
    virtual void unload() = 0;

    // The four exports. Registration may run in a process of its own.
    virtual HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** ppv) = 0;
    virtual HRESULT canUnloadNow() = 0;
    virtual HRESULT registerServer() = 0;
    virtual HRESULT unregisterServer() = 0;

    // What only some drivers can see: the module lock count, and how often
    // the logger library was asked for.
    virtual std::optional<LONG> lockCount() { return std::nullopt; }
    virtual std::optional<size_t> loggerLoadAttempts() { return std::nullopt; }

    // HKEY_CLASSES_ROOT. Paths below it, "\"-separated. Registration rows
    // read "key|value name|type|text" for every value of the module's keys,
    // sorted.
    virtual std::string modulePath() = 0;
    virtual std::vector<std::string> registrationRows() = 0;
    virtual void createClassesKey(const std::string& path) = 0;
    virtual bool classesKeyExists(const std::string& path) = 0;
    virtual void deleteClassesKey(const std::string& path) = 0;

    // "ReductionLevel" under HKEY_LOCAL_MACHINE\SOFTWARE\Corvane\Framework.
    virtual void setLevelValue(DWORD type, const std::vector<BYTE>& data) = 0;
    virtual void removeLevelValue() = 0;

    // The stand-in logger library: the folder it lies in, the
    // "InstallPath" value, and the lines it wrote since the last take,
    // without the client ids (which depend on earlier clients).
    virtual std::string loggerDir() = 0;
    virtual void setInstallPath(const std::string& text) = 0;
    virtual std::vector<std::string> takeLoggerLines() = 0;
    // A folder made for the scenario that does not hold the logger yet, and
    // installing the logger library into it.
    virtual std::string emptyLoggerDir() = 0;
    virtual void installLoggerInto(const std::string& dir) = 0;

    // Time passing for the module: natively the stand-in's clock moves on at
    // once, under Wine the driver sleeps.
    virtual void letTimePass(unsigned milliseconds) = 0;
};

struct Scenario {
    const char* name;
    void (*run)(ServerDriver& driver);
};

extern const std::vector<Scenario> SERVER_SCENARIOS;

// For gtest's value-parameterised suites: the scenario's own name.
inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }
inline std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    return info.param.name;
}

// An outer object that aggregates the server's object and counts its own
// references.
class TestOuter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualGUID(riid, reductcom::IID_ICompress) && inner != nullptr)
            return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    virtual ~TestOuter() = default;

    int references = 1;
    IUnknown* inner = nullptr;
};

// Building blocks for the tests one driver alone can run.
constexpr HRESULT MORE_DATA = static_cast<HRESULT>(0x800700EAu);
std::vector<BYTE> sampleData(size_t size);
// Compress and Uncompress give size bytes of sample data back.
void expectRoundTrip(reductcom::ICompress* compress, ULONG size);
IClassFactory* classFactory(ServerDriver& driver);
reductcom::ICompress* createCompress(ServerDriver& driver);
// The texts of the trace lines the logger got since the last take.
std::vector<std::string> traceTexts(ServerDriver& driver);
// The level a new object compresses at, as its first trace line shows it.
void expectNewObjectsLevel(ServerDriver& driver, int level);
// The nine values registration writes, for a module at modulePath.
std::vector<std::string> expectedRegistration(const std::string& modulePath);

}  // namespace reductcom_test
