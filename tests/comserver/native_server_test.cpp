// What only the stand-in platform lets a test do to the compress object and
// the module: registry keys that cannot be opened or read, allocations that
// fail, registration stopped half way, a module path past MAX_PATH, and the
// module's state across detach and attach.
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <new>

#include "native_fixture.h"
#include "reduct.h"

// The server allocates its objects with the non-throwing operator new;
// replacing it lets a test refuse the next such allocation.
namespace {
// Set by a test just before a call that should fail. The replacement below consumes it, so only
// the very next nothrow allocation in the process is refused.
std::atomic<bool> refuseNextNothrowNew{false};
}

// Replaces the global nothrow operator new for the whole test binary. `exchange(false)` reads and
// clears the flag in one step, so one refusal is spent exactly once. Every other request goes to
// the throwing operator new, and a thrown exception becomes nullptr as the nothrow form requires.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (refuseNextNothrowNew.exchange(false)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace reductcom_test {
namespace {

using CompressObject = NativeServer;

TEST_F(CompressObject, LevelStaysSixWhenTheKeyCannotBeOpenedOrReadOrIsAbsent) {
    struct Case {
        const char* what;
        std::function<void()> seed;
    };
    const Case cases[] = {
        {"no write access to the key",
         [] {
             standin::setDword(FRAMEWORK_KEY, u"ReductionLevel", 9);
             standin::denyAccess(FRAMEWORK_KEY, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
         }},
        {"query fails",
         [] {
             standin::setDword(FRAMEWORK_KEY, u"ReductionLevel", 9);
             standin::setRegistryFault(
                 [](standin::RegCall call, const std::u16string& path, REGSAM) {
                     return call == standin::RegCall::Query && path == FRAMEWORK_KEY
                                ? ERROR_ACCESS_DENIED
                                : ERROR_SUCCESS;
                 });
         }},
        // No framework key at all; the logger is found by its bare name.
        {"no key", [] { standin::installSharedObject(u"Tracewell.dll", TRACEWELL_SO); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // `setInstallPath` also creates the framework key, so the "no key" case skips it. That
        // case instead puts the logger where its bare name finds it.
        if (std::strcmp(c.what, "no key") != 0) driver().setInstallPath(driver().loggerDir());
        c.seed();
        attach();
        expectNewObjectsLevel(driver(), 6);
        // The query fault would otherwise stay installed into the next case's SetUp and attach.
        standin::setRegistryFault(nullptr);
    }
    // After the last case, the "no key" case, the server has not created the framework key while
    // reading the level.
    EXPECT_FALSE(standin::keyExists(FRAMEWORK_KEY));
}

TEST(ZlibResults, MapToHresults) {
    EXPECT_EQ(HResultFromZlib(Z_OK), S_OK);
    EXPECT_EQ(HResultFromZlib(Z_MEM_ERROR), E_OUTOFMEMORY);
    EXPECT_EQ(HResultFromZlib(Z_BUF_ERROR), MORE_DATA);
    // Every other zlib code falls to E_FAIL, including the positive 1 (Z_STREAM_END) and
    // Z_NEED_DICT.
    for (int other : {Z_STREAM_ERROR, Z_DATA_ERROR, Z_VERSION_ERROR, Z_ERRNO, Z_NEED_DICT, 1}) {
        EXPECT_EQ(HResultFromZlib(other), E_FAIL) << other;
    }
    EXPECT_EQ(HResultFromWin32(0), S_OK);
    EXPECT_EQ(HResultFromWin32(5), static_cast<HRESULT>(0x80070005u));
    // Only the low 16 bits survive. 0x12345 becomes 0x2345, placed under the failure bit and the
    // Win32 facility to give 0x80072345.
    EXPECT_EQ(HResultFromWin32(0x12345), static_cast<HRESULT>(0x80072345u));
    // A negative value already has the failure bit set, so it is passed through unchanged.
    EXPECT_EQ(HResultFromWin32(-7), -7);
}

// ---- module ------------------------------------------------------------------

using ServerModule = NativeServer;

// An outer object with fixed reference counts that never deletes itself, so it can live on the
// stack. It only has to be non-null for CreateInstance to take the aggregation path.
struct TestOuterForAllocation final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

TEST_F(ServerModule, AllocationFailuresAnswerOutOfMemory) {
    installFakeLogger();
    attach();
    // Runs the first-call setup and discards its lines first. Otherwise the setup's lines would
    // make the final `lineTexts()` check fail.
    GetLoggerClient().RunFirstCallSetup();
    FakeLogger::take();
    void* object = reinterpret_cast<void*>(1);
    // The refused allocation is the class object itself. The lookup fails with E_OUTOFMEMORY and
    // clears the out pointer that was preset to a non-null value.
    refuseNextNothrowNew = true;
    EXPECT_EQ(DllGetClassObject(CLSID_Reduct, IID_IClassFactory, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    IClassFactory* factory = classFactory(driver());  // the next lookup makes it
    ASSERT_NE(factory, nullptr);
    // The lock count with only the factory alive. A failed CreateInstance must leave it exactly
    // here.
    LONG locks = ModuleLockCount();

    refuseNextNothrowNew = true;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICompress, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    TestOuterForAllocation outer;
    refuseNextNothrowNew = true;
    // The aggregated path must fail the same way as the plain one when its allocation is refused.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ModuleLockCount(), locks);
    // A refused allocation constructs no object, so no construction or teardown lines are logged.
    EXPECT_TRUE(lineTexts().empty());
    factory->Release();
}

TEST_F(ServerModule, RegistrationKeepsAModulePathLongerThanMaxPath) {
    // A single 300-character directory name puts the path past MAX_PATH. The registration scenario
    // then checks that InprocServer32 holds the whole path.
    standin::setModulePath(u"C:\\" + std::u16string(300, u'd') + u"\\ReductCom.dll");
    for (const auto& scenario : SERVER_SCENARIOS) {
        if (std::strcmp(scenario.name,
                        "RegistrationWritesExactlyTheNineValuesAndRemovesWholeTrees") == 0) {
            scenario.run(driver());
            return;
        }
    }
    FAIL() << "registration scenario not found";
}

TEST_F(ServerModule, RegistrationStopsAtAKeyItCannotCreate) {
    attach();
    standin::setRegistryFault([](standin::RegCall call, const std::u16string& path, REGSAM) {
        // Creation of the version-independent ProgID is refused, while every other registry call
        // succeeds.
        return call == standin::RegCall::Create && path == u"HKCR\\Halvorn.Reduct.Compress"
                   ? ERROR_ACCESS_DENIED
                   : ERROR_SUCCESS;
    });
    EXPECT_EQ(DllRegisterServer(), static_cast<HRESULT>(0x80070005u));
    // The first ProgID stays, nothing after the failing step is written.
    auto rows = standin::dumpRegistry(u"HKCR");
    // The two rows are the default value of "Halvorn.Reduct.Compress.1" and of its CLSID subkey,
    // which are written before the refused key.
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_FALSE(standin::keyExists(u"HKCR\\CLSID\\{5E3A7C21-9B4D-4F60-A1C8-72D94E0B6F13}"));

    // Now the CLSID key itself cannot be opened. Registration fails with the same access-denied
    // HRESULT, yet unregistration still answers S_OK.
    standin::setRegistryFault([](standin::RegCall call, const std::u16string& path, REGSAM) {
        return call == standin::RegCall::Open && path == u"HKCR\\CLSID" ? ERROR_ACCESS_DENIED
                                                                        : ERROR_SUCCESS;
    });
    EXPECT_EQ(DllRegisterServer(), static_cast<HRESULT>(0x80070005u));
    EXPECT_EQ(DllUnregisterServer(), S_OK);  // failures are not reported
    standin::setRegistryFault(nullptr);
}

TEST_F(ServerModule, DetachReleasesTheCachedClassObjectAndAttachStartsOver) {
    installFakeLogger();
    attach();
    IClassFactory* factory = classFactory(driver());
    factory->Release();
    ICompress* compress = createCompress();
    compress->Release();
    // The first use after attach stored the flag id the fake logger handed out.
    EXPECT_EQ(GetLoggerClient().TraceFlagId(), 42);
    FakeLogger::take();
    detach();  // the sanitizers' leak check sees whether the class object went
    // Detach unregisters the logger client once.
    EXPECT_EQ(FakeLogger::take(), std::vector<std::string>{"unregister 7"});
    attach();
    // A fresh attach forgets the setup and the flag id, so the next first call runs the setup
    // again.
    EXPECT_FALSE(GetLoggerClient().LoggerSetupDone());
    EXPECT_EQ(GetLoggerClient().TraceFlagId(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace reductcom_test
