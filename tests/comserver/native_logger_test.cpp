// The logger client over the stand-in platform, where the scenarios cannot
// reach: the path the library is loaded from, how often an absent library is
// looked for, the exact arguments of each call, identities, refused
// registration, missing entry points, release of the library, and the line
// formatting. Most tests make a client of their
// own, as the module makes one at attach.
#include "logger_client_probe.h"
#include "native_fixture.h"
#include "trace_format.h"

namespace reductcom_test {
namespace {

using LoggerClientTest = NativeServer;

// Each case calls SetUp again to get a clean platform, then checks only the first path handed to
// the loader.
TEST_F(LoggerClientTest, LoadsFromInstallPathJoinedByOneBackslash) {
    // This is 303 characters, far longer than the other cases, so the value cannot fit in a first
    // read of MAX_PATH-sized length.
    const std::u16string longDir = u"D:\\" + std::u16string(300, u'x');
    struct Case {
        const char* what;
        bool present;
        std::vector<BYTE> value;  // raw REG_SZ bytes
        std::u16string expected;
        bool searched;  // by the system: handed to the loader as it is
    };
    // Encodes each character as little-endian UTF-16 and appends the two-byte terminator only on
    // request, so some cases can store REG_SZ data without a terminating zero.
    auto bytes = [](const std::u16string& text, bool terminated) {
        std::vector<BYTE> out;
        for (char16_t c : text) {
            out.push_back(static_cast<BYTE>(c & 0xFF));
            out.push_back(static_cast<BYTE>(c >> 8));
        }
        if (terminated) out.insert(out.end(), {0, 0});
        return out;
    };
    // "E:\" plus 258 characters makes 261, stored without a terminator.
    const std::u16string dir261 = u"E:\\" + std::u16string(258, u'y');
    const Case cases[] = {
        {"directory", true, bytes(u"C:\\Log", true), u"C:\\Log\\Tracewell.dll", false},
        {"trailing backslash", true, bytes(u"C:\\Log\\", true), u"C:\\Log\\Tracewell.dll", false},
        {"share", true, bytes(u"\\\\host\\share\\Log", true),
         u"\\\\host\\share\\Log\\Tracewell.dll", false},
        {"drive root", true, bytes(u"C:\\", true), u"C:\\Tracewell.dll", false},
        {"share root", true, bytes(u"\\\\host\\share", true), u"\\\\host\\share\\Tracewell.dll",
         false},
        {"empty", true, bytes(u"", true), u"Tracewell.dll", true},
        {"absent", false, {}, u"Tracewell.dll", true},
        {"relative", true, bytes(u"Log", true), u"Log\\Tracewell.dll", true},
        {"no terminating zero", true, bytes(u"C:\\Log", false), u"C:\\Log\\Tracewell.dll", false},
        {"261 characters, no zero", true, bytes(dir261, false), dir261 + u"\\Tracewell.dll", false},
        {"longer than the first read", true, bytes(longDir, true), longDir + u"\\Tracewell.dll",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Uses setValue rather than setString so the exact bytes, including a missing terminator,
        // reach the registry.
        if (c.present) standin::setValue(LOGGER_KEY, u"InstallPath", REG_SZ, c.value);
        // A full path reaches the loader only once its file is there.
        if (!c.searched) standin::addFile(c.expected);
        LoggerClient client(MODULE_PATH.c_str());
        client.RunFirstCallSetup();
        auto attempts = standin::loadAttempts();
        ASSERT_FALSE(attempts.empty());
        EXPECT_EQ(standin::toUtf8(attempts[0]), standin::toUtf8(c.expected));
        client.Release();
        // Confirms the InstallPath key is closed after every case, whatever form its value took.
        EXPECT_EQ(standin::openKeyHandles(), 0);
    }
}

TEST_F(LoggerClientTest, InstallPathKeyIsOpenedForReadingOnly) {
    standin::setString(LOGGER_KEY, u"InstallPath", LOGGER_DIR);
    // If the key were opened with write access the open would fail; loading from LOGGER_DLL shows
    // it was opened for reading and its value was used.
    standin::denyAccess(LOGGER_KEY, KEY_SET_VALUE);  // a reader may not write there
    standin::installLibrary(LOGGER_DLL, FakeLogger::library());
    LoggerClient client(MODULE_PATH.c_str());
    client.RunFirstCallSetup();
    EXPECT_EQ(standin::toUtf8(standin::loadAttempts().at(0)), standin::toUtf8(LOGGER_DLL));
    client.Release();
}

// Counts the reads of "InstallPath" from here on.
class RegistryReadCounter {
public:
    RegistryReadCounter() {
        // The hook sees every registry call and always returns ERROR_SUCCESS, so it only counts
        // queries on LOGGER_KEY and never injects a fault.
        standin::setRegistryFault(
            [this](standin::RegCall call, const std::u16string& path, REGSAM) {
                if (call == standin::RegCall::Query && path == LOGGER_KEY) ++m_reads;
                return ERROR_SUCCESS;
            });
    }
    // Clears the hook, because it captures this and must not outlive the counter.
    ~RegistryReadCounter() { standin::setRegistryFault(nullptr); }
    RegistryReadCounter(const RegistryReadCounter&) = delete;
    RegistryReadCounter& operator=(const RegistryReadCounter&) = delete;
    int reads() const { return m_reads; }

private:
    int m_reads = 0;
};

// Neither the registry nor the loader is asked while the library is missing
// from the folder "InstallPath" names; put there, it is loaded at the next
// use, found by the folder's changed time (or, on a file system that keeps no
// folder times, at the next reading of "InstallPath").
TEST_F(LoggerClientTest, LibraryPutIntoTheInstallFolderIsLoadedAtTheNextUse) {
    struct Case {
        const char* what;
        std::uint64_t folderAgeMs;  // when the library is first missed
        bool folderTimesUpdated;
        bool atNextUse;
    };
    const Case cases[] = {
        {"folder changed long before", 5000, true, true},
        {"folder changed in the same tick", 0, true, true},
        {"file system without folder times", 5000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Removes the library the driver constructor installed, so the folder named by InstallPath
        // exists but holds no library.
        standin::uninstallLibrary(LOGGER_DLL);
        standin::setString(LOGGER_KEY, u"InstallPath", LOGGER_DIR);
        standin::setFolderTimesUpdated(c.folderTimesUpdated);
        // Advances the clock before the first miss, so the folder's time is older than that miss
        // by folderAgeMs; 0 puts both in the same tick.
        standin::advanceClock(c.folderAgeMs);
        RegistryReadCounter registry;
        LoggerClient client(MODULE_PATH.c_str());
        for (int i = 0; i < 3; ++i) client.TraceLine(0, u"dropped");
        // Three uses lead to one InstallPath read and no loader call, since the full path is tried
        // only when its file exists.
        EXPECT_EQ(registry.reads(), 1);
        EXPECT_TRUE(standin::loadAttempts().empty());

        standin::installLibrary(LOGGER_DLL, FakeLogger::library());
        client.TraceLine(0, u"next");
        // Without folder times the new file goes unnoticed until a full lookup interval passes and
        // InstallPath is read again.
        if (!c.atNextUse) {
            EXPECT_TRUE(lineTexts().empty());
            standin::advanceClock(LOGGER_LOOKUP_INTERVAL_MS);
            client.TraceLine(0, u"next");
        }
        EXPECT_EQ(lineTexts(), std::vector<std::string>{"next"});
        // Across both phases the library is loaded exactly once.
        EXPECT_EQ(standin::loadAttempts().size(), 1u);
        client.Release();
    }
}

TEST_F(LoggerClientTest, RegistryAndSearchForTheBareNameAreConsultedOncePerLookupInterval) {
    standin::createKey(LOGGER_KEY);  // no "InstallPath": the bare name is searched for
    RegistryReadCounter registry;
    LoggerClient client(MODULE_PATH.c_str());
    // Each lookup reads the registry once and tries the bare name once, so both counts move
    // together.
    auto expectLookups = [&](int count) {
        EXPECT_EQ(registry.reads(), count);
        EXPECT_EQ(standin::loadAttempts().size(), static_cast<size_t>(count));
    };
    for (int i = 0; i < 3; ++i) client.TraceLine(0, u"dropped");
    expectLookups(1);
    // One millisecond short of the interval gives no new lookup; reaching the interval exactly
    // gives one.
    standin::advanceClock(LOGGER_LOOKUP_INTERVAL_MS - 1);
    client.TraceLine(0, u"dropped");
    expectLookups(1);
    standin::advanceClock(1);
    client.TraceLine(0, u"dropped");
    expectLookups(2);

    // Installed under the bare name, so the search for the bare name can now find it.
    standin::installLibrary(u"Tracewell.dll", FakeLogger::library());
    standin::advanceClock(LOGGER_LOOKUP_INTERVAL_MS);
    client.TraceLine(0, u"kept");
    expectLookups(3);
    EXPECT_EQ(lineTexts(), std::vector<std::string>{"kept"});
    client.Release();
}

TEST_F(LoggerClientTest, LookupIntervalHoldsAcrossTheTickCountWrap) {
    standin::createKey(LOGGER_KEY);
    RegistryReadCounter registry;
    LoggerClient client(MODULE_PATH.c_str());
    // The 32-bit tick count 20 ms before it wraps.
    standin::advanceClock((0x100000000ull - 20 - GetTickCount()) % 0x100000000ull);
    client.TraceLine(0, u"dropped");
    EXPECT_EQ(registry.reads(), 1);
    standin::advanceClock(10);
    client.TraceLine(0, u"dropped");
    EXPECT_EQ(registry.reads(), 1);
    // The tick wraps past zero to LOGGER_LOOKUP_INTERVAL_MS - 10. Measured across the wrap, the
    // time since the lookup at 2^32 - 20 is the interval plus 10, so a second read happens.
    standin::advanceClock(LOGGER_LOOKUP_INTERVAL_MS);
    client.TraceLine(0, u"dropped");
    EXPECT_EQ(registry.reads(), 2);
    client.Release();
}

TEST_F(LoggerClientTest, CallsCarryTheClientIdAndLinesTheFlagId) {
    installFakeLogger();
    attach();
    ICompress* compress = createCompress();
    ULONG len = 1;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
    // Registration passes -1 and gets 7 back. Two identity calls and the flag registration follow,
    // and every line carries client id 7 and flag id 42.
    EXPECT_EQ(
        FakeLogger::take(),
        (std::vector<std::string>{"register -1", "identity 7 ReductCom", "identity 7 Reduct",
                                  "flag 7 11 TraceOn", "line 7 42 CompressBound - pSrcLen(in) = 1",
                                  "line 7 42 CompressBound - pSrcLen(out) = 14",
                                  "line 7 42 FinalRelease()", "line 7 42 ~CReduct()"}));
    EXPECT_EQ(GetLoggerClient().TraceFlagId(), 42);
    EXPECT_TRUE(GetLoggerClient().LoggerSetupDone());
    detach();
    // Detach unregisters once and frees the library once; the library was loaded only once in the
    // whole test.
    EXPECT_EQ(FakeLogger::take(), std::vector<std::string>{"unregister 7"});
    EXPECT_EQ(standin::loadAttempts().size(), 1u);
    EXPECT_EQ(standin::freeCalls(), 1);
    EXPECT_EQ(standin::loadedLibraries(), 0);
}

TEST_F(LoggerClientTest, ModuleFileNotFoundGivesTheFullPathAsInvalidName) {
    // A path of more than 400 characters, which tests that the full name is kept even beyond
    // MAX_PATH.
    const std::u16string longPath = u"C:\\" + std::u16string(400, u'p') + u"\\ReductCom.dll";
    for (const auto& path : {MODULE_PATH, longPath}) {
        SetUp();
        standin::removeFile(path);
        installFakeLogger();
        LoggerClient client(path.c_str());
        client.RunFirstCallSetup();
        auto calls = FakeLogger::take();
        ASSERT_GE(calls.size(), 2u);
        // calls[0] is the register call, so the identity comes second; it is the whole path
        // followed by " - Invalid Name".
        EXPECT_EQ(calls[1], "identity 7 " + standin::toUtf8(path) + " - Invalid Name");
        client.Release();
    }
}

TEST_F(LoggerClientTest, IdentityDropsOnlyTheLastExtension) {
    // Has several dots; only the final ".dll" is removed from the identity.
    const std::u16string path = u"C:\\Apps\\Reduct.Com.v2.dll";
    standin::addFile(path);
    installFakeLogger();
    LoggerClient client(path.c_str());
    client.RunFirstCallSetup();
    EXPECT_EQ(FakeLogger::take().at(1), "identity 7 Reduct.Com.v2");
    client.Release();
}

TEST_F(LoggerClientTest, RefusedRegistrationIsRetriedAtEveryUseAndLinesAreDropped) {
    installFakeLogger();
    FakeLogger::refuseRegistration = true;
    attach();
    ICompress* compress = createCompress();
    // With registration refused the id stays at -1, and no flag is registered, so the flag id
    // stays 0.
    EXPECT_EQ(GetLoggerClient().TraceFlagId(), 0);
    ULONG len = 5;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    auto calls = FakeLogger::take();
    // setup: identity + flag attempts; each line one more attempt
    EXPECT_EQ(calls, std::vector<std::string>(calls.size(), "register -1"));
    EXPECT_GE(calls.size(), 4u);
    // Loaded once: a loaded library is not loaded again.
    EXPECT_EQ(standin::loadAttempts().size(), 1u);
    FakeLogger::refuseRegistration = false;
    // len now holds the first call's output, so this call's logged input differs from 5.
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
    // Once registration succeeds the line goes out, but with flag 0, because the flag registration
    // is not repeated.
    EXPECT_EQ(FakeLogger::take().at(2), "line 7 0 CompressBound - pSrcLen(in) = 18");
}

TEST_F(LoggerClientTest, MissingEntryPointsSkipTheirStep) {
    struct Case {
        const char* missing;
        std::vector<std::string> expected;
    };
    // A missing identity or flag entry point skips only that step, and lines then carry flag 0. A
    // missing line entry point drops the lines. Without the register entry point nothing is called
    // at all.
    const Case cases[] = {
        {"SETIDENTITYNAME",
         {"register -1", "flag 7 11 TraceOn", "line 7 42 CompressBound - pSrcLen(in) = 1",
          "line 7 42 CompressBound - pSrcLen(out) = 14"}},
        {"REGISTERLOGFLAG",
         {"register -1", "identity 7 ReductCom", "identity 7 Reduct",
          "line 7 0 CompressBound - pSrcLen(in) = 1",
          "line 7 0 CompressBound - pSrcLen(out) = 14"}},
        {"LOGCUSTOM2",
         {"register -1", "identity 7 ReductCom", "identity 7 Reduct", "flag 7 11 TraceOn"}},
        {"REGISTERLOGGERCLIENT", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        SetUp();
        installFakeLogger({c.missing});
        attach();
        ICompress* compress = createCompress();
        ULONG len = 1;
        EXPECT_EQ(compress->CompressBound(&len), S_OK);
        // The logger's state never changes the result of CompressBound.
        EXPECT_EQ(len, 14u);
        auto calls = FakeLogger::take();
        EXPECT_EQ(calls, c.expected);
        compress->Release();
        detach();
    }
}

TEST_F(LoggerClientTest, ReleaseUnregistersOnceAndUnloadsTheLibrary) {
    installFakeLogger();
    LoggerClient client(MODULE_PATH.c_str());
    client.RunFirstCallSetup();
    // LoggerClientProbe reads the client's private state; all five entry points are bound after
    // setup.
    EXPECT_EQ(LoggerClientProbe::boundEntryPoints(client), 5);
    FakeLogger::take();
    client.Release();
    // A second Release sends no call and frees nothing more.
    client.Release();  // nothing left to release
    EXPECT_EQ(FakeLogger::take(), std::vector<std::string>{"unregister 7"});
    EXPECT_EQ(standin::freeCalls(), 1);
    EXPECT_EQ(standin::loadedLibraries(), 0);
    EXPECT_EQ(LoggerClientProbe::module(client), nullptr);
    EXPECT_EQ(LoggerClientProbe::clientId(client), -1);
    EXPECT_EQ(LoggerClientProbe::boundEntryPoints(client), 0);
}

TEST_F(LoggerClientTest, FailedUnloadKeepsTheHandleAndEntryPoints) {
    installFakeLogger();
    // The platform's unload call fails for this library.
    standin::setFreeLibraryFails(LOGGER_DLL, true);
    LoggerClient client(MODULE_PATH.c_str());
    client.RunFirstCallSetup();
    client.Release();
    EXPECT_EQ(standin::freeCalls(), 1);
    EXPECT_NE(LoggerClientProbe::module(client), nullptr);
    EXPECT_EQ(LoggerClientProbe::boundEntryPoints(client), 5);
    // The client id is reset even though the unload failed, while the handle and the bound entry
    // points are kept.
    EXPECT_EQ(LoggerClientProbe::clientId(client), -1);
}

TEST(TraceText, FormatsPrintfStyleWithinTheBuffer) {
    WCHAR out[64];
    // Covers %d at INT_MIN, %u at UINT_MAX, lowercase %x, %s and %%; an unknown %q writes only the
    // q.
    FormatTraceText(out, 64, u"a %d b %d c %u %x %s %% %q", 0, -2147483647 - 1, 4294967295u,
                    0xBEEFu, u"txt");
    EXPECT_EQ(std::u16string(out), u"a 0 b -2147483648 c 4294967295 beef txt % q");
    // A null %s writes nothing, and a lone % at the end is dropped.
    FormatTraceText(out, 64, u"null %s, cut %", static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(std::u16string(out), u"null , cut ");
    // A buffer of 8 keeps 7 digits and the terminator.
    FormatTraceText(out, 8, u"%d", 123456789);
    EXPECT_EQ(std::u16string(out), u"1234567");
    std::vector<WCHAR> big(9000, u'z');
    big.back() = 0;
    std::vector<WCHAR> line(8192);
    // An input of 8999 characters is cut to 8191, which fills the 8192-element buffer together
    // with its terminator.
    FormatTraceText(line.data(), line.size(), big.data());
    EXPECT_EQ(std::u16string(line.data()).size(), 8191u);
}

}  // namespace
}  // namespace reductcom_test
