// The scenarios both drivers run. Each starts from a driver whose module is
// not loaded, whose registry holds no settings and whose logger is not
// installed ("InstallPath" absent).
#include "server_scenarios.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

#include "logger_client.h"

namespace reductcom_test {

using reductcom::CLSID_Reduct;
using reductcom::ICompress;
using reductcom::IID_ICompress;

namespace {

// The IDispatch interface ID, which the compress class does not implement. It is used to provoke
// E_NOINTERFACE.
const IID DISPATCH_IID = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const std::string CLSID_TEXT = "{5E3A7C21-9B4D-4F60-A1C8-72D94E0B6F13}";
// The prefix of each trace line in the logger record. Identity and flag are the ones the
// first-call setup registers.
const std::string LOG_LINE = "LOGCUSTOM2 identity=Reduct flag=1 text=";
// The four lines the first-call setup sends, in order, before any trace line.
const std::vector<std::string> SETUP_LINES = {
    "REGISTERLOGGERCLIENT",
    "SETIDENTITYNAME name=ReductCom",
    "SETIDENTITYNAME name=Reduct",
    "REGISTERLOGFLAG kind=11 name=TraceOn id=1",
};

// Some drivers cannot see the lock count and return no value; for them only DllCanUnloadNow is
// checked. It must say S_OK at exactly zero and S_FALSE otherwise, including at a negative count.
void expectLockCount(ServerDriver& driver, LONG count) {
    if (auto exact = driver.lockCount()) {
        EXPECT_EQ(*exact, count);
    }
    EXPECT_EQ(driver.canUnloadNow(), count == 0 ? S_OK : S_FALSE) << "lock count " << count;
}

// Where the driver sees them: how often the library was asked for.
void expectLoadAttempts(ServerDriver& driver, size_t count) {
    if (auto attempts = driver.loggerLoadAttempts()) {
        EXPECT_EQ(*attempts, count);
    }
}

// `lines` is taken by value, so the caller's vector is left as it was.
std::vector<std::string> concat(std::vector<std::string> lines,
                                const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// ---- the module ---------------------------------------------------------------

void LockCountFollowsClassObjectInstancesAndLockServer(ServerDriver& d) {
    d.load();
    expectLockCount(d, 0);
    // A live class object holds one lock, and each live compress object holds another.
    IClassFactory* factory = classFactory(d);
    expectLockCount(d, 1);
    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICompress, &object), S_OK);
    expectLockCount(d, 2);
    factory->Release();
    expectLockCount(d, 1);
    static_cast<ICompress*>(object)->Release();
    expectLockCount(d, 0);

    // LockServer through a class object got for it, with no check against
    // going below zero.
    auto lockServer = [&d](std::initializer_list<BOOL> locks) {
        IClassFactory* held = classFactory(d);
        ASSERT_NE(held, nullptr);
        for (BOOL lock : locks) EXPECT_EQ(held->LockServer(lock), S_OK);
        held->Release();
    };
    lockServer({TRUE});
    expectLockCount(d, 1);
    // Two unlocks from 1 reach -1, which the server keeps rather than clamping. TRUE then brings
    // it to 0; TRUE, TRUE, FALSE to 1; a last FALSE to 0.
    lockServer({FALSE, FALSE});
    expectLockCount(d, -1);
    lockServer({TRUE});
    expectLockCount(d, 0);
    lockServer({TRUE, TRUE, FALSE});
    expectLockCount(d, 1);
    lockServer({FALSE});
    expectLockCount(d, 0);
}

void ClassObjectLookupAnswersOnlyItsInterfaces(ServerDriver& d) {
    d.load();
    EXPECT_EQ(d.getClassObject(CLSID_Reduct, IID_IClassFactory, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    // A class-object lookup for ICompress is refused, and the out pointer, preset to a non-null
    // value, is cleared.
    EXPECT_EQ(d.getClassObject(CLSID_Reduct, IID_ICompress, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    expectLockCount(d, 0);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(d.getClassObject(CLSID_Reduct, IID_IUnknown, &a), S_OK);
    ASSERT_EQ(d.getClassObject(CLSID_Reduct, IID_IClassFactory, &b), S_OK);
    EXPECT_EQ(a, b);  // the one cached class object
    // The lock follows the class object, not its references. Two references give one lock, which
    // goes only with the last Release.
    expectLockCount(d, 1);
    static_cast<IUnknown*>(a)->Release();
    expectLockCount(d, 1);
    static_cast<IUnknown*>(b)->Release();
    expectLockCount(d, 0);
}

void CreateInstanceRefusalsAndTeardownAfterAFailedRequest(ServerDriver& d) {
    d.setInstallPath(d.loggerDir());
    d.load();
    IClassFactory* factory = classFactory(d);
    d.takeLoggerLines();

    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICompress, nullptr), E_POINTER);
    TestOuter outer;
    void* object = reinterpret_cast<void*>(1);
    // Aggregation is only allowed when IUnknown is asked for. Refusal happens before any object is
    // built, so no trace line is logged and the lock count stays at the factory's 1.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_ICompress, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(traceTexts(d).empty());
    expectLockCount(d, 1);

    // An interface the class lacks: the new object is torn down, with its
    // two lines and its lock given back.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, DISPATCH_IID, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The refused request still built an object first; its teardown logs exactly these two lines.
    EXPECT_EQ(traceTexts(d), (std::vector<std::string>{"FinalRelease()", "~CReduct()"}));
    expectLockCount(d, 1);

    void* viaUnknown = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &viaUnknown), S_OK);
    void* viaCompress = nullptr;
    auto* unknown = static_cast<IUnknown*>(viaUnknown);
    ASSERT_EQ(unknown->QueryInterface(IID_ICompress, &viaCompress), S_OK);
    // Both interfaces answer the same pointer.
    EXPECT_EQ(viaCompress, viaUnknown);
    EXPECT_EQ(unknown->QueryInterface(DISPATCH_IID, &object), E_NOINTERFACE);
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // The first Release drops the reference QueryInterface added, and the second destroys the
    // object. The teardown lines appear only then.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(traceTexts(d), (std::vector<std::string>{"FinalRelease()", "~CReduct()"}));
    factory->Release();
    expectLockCount(d, 0);
}

void AggregatedObjectDelegatesToItsOuterObject(ServerDriver& d) {
    d.setInstallPath(d.loggerDir());
    // Level 9 is set before load, so the first Compress line shows which object's level was used.
    d.setLevelValue(REG_DWORD, {9, 0, 0, 0});
    d.load();
    IClassFactory* factory = classFactory(d);
    d.takeLoggerLines();
    TestOuter outer;
    void* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &inner), S_OK);
    outer.inner = static_cast<IUnknown*>(inner);
    expectLockCount(d, 2);
    // The outer object's own count before any delegation.
    EXPECT_EQ(outer.references, 1);

    void* same = nullptr;
    // IUnknown asked of the inner object returns the inner object itself and adds to the inner's
    // own count. Release then answers that count, 1.
    ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, &same), S_OK);
    EXPECT_EQ(same, inner);
    EXPECT_EQ(outer.inner->Release(), 1u);
    EXPECT_EQ(outer.inner->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    void* viaInner = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_ICompress, &viaInner), S_OK);
    auto* compress = static_cast<ICompress*>(viaInner);
    // The count goes from 1 to 2.
    EXPECT_EQ(outer.references, 2);  // the interface's AddRef went to the outer object
    compress->AddRef();
    EXPECT_EQ(outer.references, 3);
    compress->Release();
    // IUnknown through the interface answers the outer object's identity.
    void* identity = nullptr;
    ASSERT_EQ(compress->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    // Gives back the reference that the IUnknown QueryInterface added to the outer object.
    outer.Release();

    expectRoundTrip(compress, 500);
    compress->Release();
    // The Release went to the outer object too, leaving it where it started.
    EXPECT_EQ(outer.references, 1);

    // Only the inner object's own Release destroys it. Its last two lines are the teardown.
    EXPECT_EQ(outer.inner->Release(), 0u);
    auto lines = traceTexts(d);
    ASSERT_GE(lines.size(), 2u);
    // 600 is the 500-byte source plus the 100 bytes of room that expectRoundTrip gives the
    // destination.
    EXPECT_EQ(lines.front(), "Compress - Level = 9,pDestLen(in) = 600,SrcLen = 500");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"FinalRelease()", "~CReduct()"}));
    expectLockCount(d, 1);
    factory->Release();
    expectLockCount(d, 0);
}

// ---- the compress object --------------------------------------------------------

void CompressMatchesZlibAtEveryLevelAndRoundTrips(ServerDriver& d) {
    d.load();
    const std::vector<BYTE> src = sampleData(70000);
    const auto srcLen = static_cast<ULONG>(src.size());
    // Level -1 is zlib's default level; 0 through 9 are its explicit levels. Each object reads the
    // level when it is created, so the value is set before each creation.
    for (int level = -1; level <= 9; ++level) {
        SCOPED_TRACE(level);
        const auto raw = static_cast<std::uint32_t>(level);
        // The DWORD's bytes go little-endian. For example, -1 becomes FF FF FF FF and 9 becomes 09
        // 00 00 00.
        d.setLevelValue(REG_DWORD, {static_cast<BYTE>(raw), static_cast<BYTE>(raw >> 8),
                                    static_cast<BYTE>(raw >> 16), static_cast<BYTE>(raw >> 24)});
        ICompress* compress = createCompress(d);
        ASSERT_NE(compress, nullptr);
        std::vector<BYTE> expected(compressBound(srcLen));
        uLongf expectedLen = static_cast<uLongf>(expected.size());
        ASSERT_EQ(compress2(expected.data(), &expectedLen, src.data(), srcLen, level), Z_OK);
        expected.resize(expectedLen);

        ULONG bound = srcLen;
        ASSERT_EQ(compress->CompressBound(&bound), S_OK);
        EXPECT_EQ(bound, compressBound(srcLen));
        // The 0xFF fill means that any byte the server does not write would show up in the
        // comparison with zlib's own output.
        std::vector<BYTE> coded(bound, 0xFF);
        ULONG codedLen = bound;
        ASSERT_EQ(
            compress->Compress(coded.data(), &codedLen, const_cast<BYTE*>(src.data()), srcLen),
            S_OK);
        coded.resize(codedLen);
        // The server's output must equal, byte for byte, what compress2 gives at the same level.
        EXPECT_EQ(coded, expected);

        std::vector<BYTE> decoded(src.size(), 0xFF);
        ULONG decodedLen = srcLen;
        ASSERT_EQ(compress->Uncompress(decoded.data(), &decodedLen, coded.data(), codedLen), S_OK);
        EXPECT_EQ(decodedLen, srcLen);
        EXPECT_EQ(decoded, src);
        compress->Release();
    }
}

void ResultsTraceLinesAndHresults(ServerDriver& d) {
    d.setInstallPath(d.loggerDir());
    d.load();
    ICompress* compress = createCompress(d);
    ASSERT_NE(compress, nullptr);
    d.takeLoggerLines();
    std::vector<BYTE> src = sampleData(1000);
    std::vector<BYTE> coded(2000);

    // Empty source: zlib's stream for nothing.
    ULONG len = 2000;
    EXPECT_EQ(compress->Compress(coded.data(), &len, src.data(), 0), S_OK);
    // zlib's output for an empty input is 8 bytes long.
    EXPECT_EQ(len, 8u);
    // Too small a destination: only the first line.
    ULONG small = 10;
    // Z_BUF_ERROR from zlib maps to MORE_DATA. A failed call logs only its "in" line, never the
    // "out" line.
    EXPECT_EQ(compress->Compress(coded.data(), &small, src.data(), 1000), MORE_DATA);
    EXPECT_EQ(traceTexts(d),
              (std::vector<std::string>{"Compress - Level = 6,pDestLen(in) = 2000,SrcLen = 0",
                                        "Compress - pDestLen(out) = 8,SrcLen = 0",
                                        "Compress - Level = 6,pDestLen(in) = 10,SrcLen = 1000"}));

    ULONG codedLen = 2000;
    ASSERT_EQ(compress->Compress(coded.data(), &codedLen, src.data(), 1000), S_OK);
    d.takeLoggerLines();
    std::vector<BYTE> out(1000);
    ULONG outLen = 999;
    // One byte short of the 1000 decoded bytes gives MORE_DATA. The junk source below is not a
    // zlib stream and gives E_FAIL.
    EXPECT_EQ(compress->Uncompress(out.data(), &outLen, coded.data(), codedLen), MORE_DATA);
    std::vector<BYTE> junk(64, 0x5A);
    outLen = 1000;
    EXPECT_EQ(compress->Uncompress(out.data(), &outLen, junk.data(), 64), E_FAIL);
    outLen = 1000;
    EXPECT_EQ(compress->Uncompress(out.data(), &outLen, coded.data(), codedLen), S_OK);
    EXPECT_EQ(out, src);
    const std::string c = std::to_string(codedLen);
    EXPECT_EQ(traceTexts(d), (std::vector<std::string>{
                                 "Uncompress - pDestLen(in) = 999,SrcLen = " + c,
                                 "Uncompress - pDestLen(in) = 1000,SrcLen = 64",
                                 "Uncompress - pDestLen(in) = 1000,SrcLen = " + c,
                                 "Uncompress - pDestLen(out) = 1000,SrcLen = " + c,
                             }));

    // Bounds: zero, and lengths of 2^31 and more, which print negative.
    ULONG bound = 0;
    EXPECT_EQ(compress->CompressBound(&bound), S_OK);
    EXPECT_EQ(bound, compressBound(0));
    // The length is printed as a signed 32-bit number, so 2^31 appears as -2147483648. The bound
    // is checked against zlib's, computed at full width.
    bound = 0x80000000u;
    EXPECT_EQ(compress->CompressBound(&bound), S_OK);
    EXPECT_EQ(bound, compressBound(0x80000000u));
    EXPECT_EQ(
        traceTexts(d),
        (std::vector<std::string>{
            "CompressBound - pSrcLen(in) = 0", "CompressBound - pSrcLen(out) = 13",
            "CompressBound - pSrcLen(in) = -2147483648",
            "CompressBound - pSrcLen(out) = " + std::to_string(static_cast<std::int32_t>(bound))}));
    // A bound that does not fit 32 bits is refused rather than wrapped.
    ULONG huge = 0xFFFFFFF0u;
    // zlib's bound for 0xFFFFFFF0 exceeds 32 bits. The call fails, leaves the input untouched, and
    // logs only its "in" line, which shows -16.
    EXPECT_EQ(compress->CompressBound(&huge), static_cast<HRESULT>(0x80070216u));
    EXPECT_EQ(huge, 0xFFFFFFF0u);
    EXPECT_EQ(traceTexts(d), std::vector<std::string>{"CompressBound - pSrcLen(in) = -16"});

    // Null arguments: no line, no zlib call.
    EXPECT_EQ(compress->CompressBound(nullptr), E_FAIL);
    EXPECT_EQ(compress->Compress(nullptr, &len, src.data(), 1), E_POINTER);
    EXPECT_EQ(compress->Compress(coded.data(), nullptr, src.data(), 1), E_POINTER);
    EXPECT_EQ(compress->Compress(coded.data(), &len, nullptr, 1), E_POINTER);
    EXPECT_EQ(compress->Uncompress(nullptr, &len, src.data(), 1), E_POINTER);
    EXPECT_EQ(compress->Uncompress(coded.data(), nullptr, src.data(), 1), E_POINTER);
    EXPECT_EQ(compress->Uncompress(coded.data(), &len, nullptr, 1), E_POINTER);
    EXPECT_TRUE(traceTexts(d).empty());
    compress->Release();
}

void LevelComesFromTheRegistryWhenItCanBeRead(ServerDriver& d) {
    // Without this the logger is absent, and the level lines this scenario compares would not be
    // logged.
    d.setInstallPath(d.loggerDir());  // which also makes the framework key
    d.load();
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
        int level;
    };
    // The UTF-16 text "12" with its terminator: six bytes.
    const std::vector<BYTE> text12 = {'1', 0, '2', 0, 0, 0};
    const Case cases[] = {
        {"REG_DWORD 9", REG_DWORD, {9, 0, 0, 0}, 9},
        {"REG_DWORD 0", REG_DWORD, {0, 0, 0, 0}, 0},
        {"REG_DWORD -1", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"type not checked", REG_BINARY, {3, 0, 0, 0}, 3},
        {"string longer than 4 bytes", REG_SZ, text12, 6},
        {"fewer than 4 bytes", REG_BINARY, {9, 0}, 6},
    };
    {
        SCOPED_TRACE("no value");
        expectNewObjectsLevel(d, 6);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d.setLevelValue(c.type, c.data);
        expectNewObjectsLevel(d, c.level);
    }
    // Objects keep the level they were made with.
    d.setLevelValue(REG_DWORD, {1, 0, 0, 0});
    ICompress* early = createCompress(d);
    d.setLevelValue(REG_DWORD, {2, 0, 0, 0});
    std::vector<BYTE> src = sampleData(100), dst(200);
    ULONG dstLen = 200;
    d.takeLoggerLines();
    EXPECT_EQ(early->Compress(dst.data(), &dstLen, src.data(), 100), S_OK);
    EXPECT_EQ(traceTexts(d).at(0), "Compress - Level = 1,pDestLen(in) = 200,SrcLen = 100");
    early->Release();
}

void LevelOutsideZlibsRangeFailsOnlyCompress(ServerDriver& d) {
    // 12 is above zlib's highest level 9. The object is still created, and only Compress fails.
    d.setLevelValue(REG_DWORD, {12, 0, 0, 0});
    d.setInstallPath(d.loggerDir());
    d.load();
    ICompress* compress = createCompress(d);
    ASSERT_NE(compress, nullptr);
    d.takeLoggerLines();
    std::vector<BYTE> src = sampleData(300), dst(400);
    ULONG len = 400;
    // zlib refuses the level, and that refusal maps to E_FAIL.
    EXPECT_EQ(compress->Compress(dst.data(), &len, src.data(), 300), E_FAIL);
    EXPECT_EQ(traceTexts(d),
              std::vector<std::string>{"Compress - Level = 12,pDestLen(in) = 400,SrcLen = 300"});
    uLongf zlen = static_cast<uLongf>(dst.size());
    // Data made by zlib at level 6 shows that Uncompress works for an object with an unusable
    // level.
    ASSERT_EQ(compress2(dst.data(), &zlen, src.data(), 300, 6), Z_OK);
    std::vector<BYTE> out(300);
    len = 300;
    EXPECT_EQ(compress->Uncompress(out.data(), &len, dst.data(), static_cast<ULONG>(zlen)), S_OK);
    EXPECT_EQ(out, src);
    len = 0;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
}

// ---- registration -----------------------------------------------------------------

void RegistrationWritesExactlyTheNineValuesAndRemovesWholeTrees(ServerDriver& d) {
    const std::string ours = "CLSID\\" + CLSID_TEXT;
    const std::string foreign = "CLSID\\{00000000-1111-2222-3333-444444444444}";
    d.load();
    // Clears any earlier registration, so the rows below come only from this scenario's calls.
    d.unregisterServer();
    ASSERT_TRUE(d.registrationRows().empty());
    // Registration then starts with the CLSID key present.
    d.createClassesKey("CLSID");
    EXPECT_EQ(d.registerServer(), S_OK);
    EXPECT_EQ(d.registerServer(), S_OK);  // twice leaves the same content
    // Each row is key, value name (empty for the default), type and data. The two calls together
    // leave exactly the nine rows.
    EXPECT_EQ(d.registrationRows(), expectedRegistration(d.modulePath()));

    // Unregistering removes subkeys others added too, and nothing beside.
    d.createClassesKey(ours + "\\Foreign\\Deeper");
    d.createClassesKey("Halvorn.Reduct.Compress\\Extra");
    d.createClassesKey(foreign);
    EXPECT_EQ(d.unregisterServer(), S_OK);
    EXPECT_TRUE(d.registrationRows().empty());
    EXPECT_FALSE(d.classesKeyExists("Halvorn.Reduct.Compress"));
    EXPECT_FALSE(d.classesKeyExists("Halvorn.Reduct.Compress.1"));
    EXPECT_FALSE(d.classesKeyExists(ours));
    EXPECT_TRUE(d.classesKeyExists(foreign));
    d.deleteClassesKey(foreign);
    // With nothing left to remove, unregistration still answers S_OK.
    EXPECT_EQ(d.unregisterServer(), S_OK);  // nothing registered: still success
}

// ---- the logger ---------------------------------------------------------------------

void FirstCallSetupNamesTheModuleThenReductAndRegistersTheFlagOnce(ServerDriver& d) {
    // A trailing backslash on "InstallPath" must still find the logger.
    d.setInstallPath(d.loggerDir() + "\\");
    d.load();
    IClassFactory* factory = classFactory(d);
    IClassFactory* again = classFactory(d);
    again->Release();
    ICompress* compress = createCompress(d);
    ASSERT_NE(compress, nullptr);
    ULONG len = 10;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
    factory->Release();
    expectLockCount(d, 0);
    d.unload();
    // The setup lines appear once, at the very start, even though there were two class-object
    // lookups and an object creation. The unregister line comes last, at unload.
    EXPECT_EQ(d.takeLoggerLines(),
              concat(SETUP_LINES, {
                                      LOG_LINE + "CompressBound - pSrcLen(in) = 10",
                                      LOG_LINE + "CompressBound - pSrcLen(out) = 23",
                                      LOG_LINE + "FinalRelease()",
                                      LOG_LINE + "~CReduct()",
                                      "UNREGISTERLOGGERCLIENT",
                                  }));
    expectLoadAttempts(d, 1);
}

void SetupRunsForAClassTheModuleDoesNotServe(ServerDriver& d) {
    d.setInstallPath(d.loggerDir());
    d.load();
    // A CLSID the module does not serve.
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* object = reinterpret_cast<void*>(1);
    // The refusal still counts as the first call: the setup runs and logs its four lines.
    EXPECT_EQ(d.getClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    expectLockCount(d, 0);
    EXPECT_EQ(d.takeLoggerLines(), SETUP_LINES);
    // Not again for the served class.
    classFactory(d)->Release();
    EXPECT_TRUE(d.takeLoggerLines().empty());
}

// The lines of a client that registered after the first-call setup: named
// after the module, never "Reduct", and with flag id 0.
std::vector<std::string> lateClientLines() {
    // Identity ReductCom with flag 0, as a late client is registered. CompressBound(0) answers 13.
    const std::string line = "LOGCUSTOM2 identity=ReductCom flag=0 text=";
    return {
        "REGISTERLOGGERCLIENT",
        "SETIDENTITYNAME name=ReductCom",
        line + "CompressBound - pSrcLen(in) = 0",
        line + "CompressBound - pSrcLen(out) = 13",
        line + "FinalRelease()",
        line + "~CReduct()",
        "UNREGISTERLOGGERCLIENT",
    };
}

void LoggerInstalledAfterSetupIsNamedAfterTheModuleAndUsesFlagZero(ServerDriver& d) {
    // A folder with no logger in it, into which the logger is installed later.
    const std::string dir = d.emptyLoggerDir();
    d.setInstallPath(dir);
    d.load();
    ICompress* compress = createCompress(d);
    ASSERT_NE(compress, nullptr);
    // Absent: every method still answers, and while the file is missing the
    // loader is not asked for it.
    auto before = d.loggerLoadAttempts();
    ULONG len = 100;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    // zlib's bound for 100 bytes: 100 plus 13.
    EXPECT_EQ(len, 100u + 13u);
    expectRoundTrip(compress, 2000);
    if (before) {
        expectLoadAttempts(d, *before);
    }
    EXPECT_TRUE(d.takeLoggerLines().empty());

    // Installed into the folder "InstallPath" names: the next line loads it.
    d.installLoggerInto(dir);
    // This CompressBound is the first line after installation, so it is the one that loads the
    // logger.
    len = 0;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
    d.unload();
    EXPECT_EQ(d.takeLoggerLines(), lateClientLines());
}

void InstallPathChangedAfterSetupIsReadAgainWithinTheLookupInterval(ServerDriver& d) {
    // A folder that does not exist, so no logger is found at the first lookup.
    d.setInstallPath(d.loggerDir() + "\\not-there");
    d.load();
    ICompress* compress = createCompress(d);
    ASSERT_NE(compress, nullptr);
    expectRoundTrip(compress, 2000);
    EXPECT_TRUE(d.takeLoggerLines().empty());

    d.setInstallPath(d.loggerDir());
    // A full interval has to pass before "InstallPath" is read again. Before that, the changed
    // path would not be seen.
    d.letTimePass(static_cast<unsigned>(reductcom::LOGGER_LOOKUP_INTERVAL_MS));
    ULONG len = 0;
    EXPECT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
    d.unload();
    EXPECT_EQ(d.takeLoggerLines(), lateClientLines());
}

void UnloadWithoutAnyUseLeavesTheLoggerAlone(ServerDriver& d) {
    d.setInstallPath(d.loggerDir());
    d.load();
    // With no call made, the setup never ran, so unload neither loads nor unregisters the logger.
    d.unload();
    EXPECT_TRUE(d.takeLoggerLines().empty());
    expectLoadAttempts(d, 0);
}

void ConcurrentFirstCallsRunTheSetupOnce(ServerDriver& d) {
    d.setInstallPath(d.loggerDir());
    d.load();
    constexpr int THREADS = 8;
    constexpr int CALLS = 50;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            // Every thread counts itself in, then spins until all eight have arrived. The first
            // lookups then start together and race for the setup.
            ready.fetch_add(1);
            while (ready.load() < THREADS) std::this_thread::yield();
            void* factory = nullptr;
            EXPECT_EQ(d.getClassObject(CLSID_Reduct, IID_IClassFactory, &factory), S_OK);
            auto* cf = static_cast<IClassFactory*>(factory);
            void* object = nullptr;
            EXPECT_EQ(cf->CreateInstance(nullptr, IID_ICompress, &object), S_OK);
            cf->Release();
            auto* compress = static_cast<ICompress*>(object);
            for (int i = 0; i < CALLS; ++i) {
                ULONG len = static_cast<ULONG>(i);
                EXPECT_EQ(compress->CompressBound(&len), S_OK);
            }
            compress->Release();
        });
    }
    for (auto& thread : threads) thread.join();
    auto lines = d.takeLoggerLines();
    ASSERT_GE(lines.size(), SETUP_LINES.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), SETUP_LINES);
    // Besides the four setup lines, each thread adds an "in" and an "out" line per CompressBound
    // and two teardown lines: 4 + 8 × (2 × 50 + 2) = 820.
    EXPECT_EQ(lines.size(), SETUP_LINES.size() + THREADS * (2u * CALLS + 2u));
    expectLockCount(d, 0);
    expectLoadAttempts(d, 1);
}

}  // namespace

// Pairs each scenario's function with its own name as text. The name is what tests print and what
// they look a scenario up by.
#define SCENARIO(name) \
    { #name, name }
const std::vector<Scenario> SERVER_SCENARIOS = {
    SCENARIO(LockCountFollowsClassObjectInstancesAndLockServer),
    SCENARIO(ClassObjectLookupAnswersOnlyItsInterfaces),
    SCENARIO(CreateInstanceRefusalsAndTeardownAfterAFailedRequest),
    SCENARIO(AggregatedObjectDelegatesToItsOuterObject),
    SCENARIO(CompressMatchesZlibAtEveryLevelAndRoundTrips),
    SCENARIO(ResultsTraceLinesAndHresults),
    SCENARIO(LevelComesFromTheRegistryWhenItCanBeRead),
    SCENARIO(LevelOutsideZlibsRangeFailsOnlyCompress),
    SCENARIO(RegistrationWritesExactlyTheNineValuesAndRemovesWholeTrees),
    SCENARIO(FirstCallSetupNamesTheModuleThenReductAndRegistersTheFlagOnce),
    SCENARIO(SetupRunsForAClassTheModuleDoesNotServe),
    SCENARIO(LoggerInstalledAfterSetupIsNamedAfterTheModuleAndUsesFlagZero),
    SCENARIO(InstallPathChangedAfterSetupIsReadAgainWithinTheLookupInterval),
    SCENARIO(UnloadWithoutAnyUseLeavesTheLoggerAlone),
    SCENARIO(ConcurrentFirstCallsRunTheSetupOnce),
};
#undef SCENARIO

std::vector<BYTE> sampleData(size_t size) {
    std::vector<BYTE> data(size);
    // A fixed seed gives the same bytes on every run, so expected lengths and outputs repeat.
    std::mt19937 random(12345);
    for (size_t i = 0; i < size; ++i) {
        // Within each 251-byte stretch, the first 120 bytes repeat 0..6 with period 7 and the rest
        // are random values 0..15. For example, bytes 0..119 follow i % 7, bytes 120..250 are
        // random, and byte 251 starts the pattern again at 0.
        data[i] = static_cast<BYTE>(i % 251 < 120 ? i % 7 : random() % 16);
    }
    return data;
}

void expectRoundTrip(ICompress* compress, ULONG size) {
    // The destination gets 100 bytes more than the source, so data that barely compresses still
    // fits.
    std::vector<BYTE> src = sampleData(size), coded(size + 100), back(size);
    ULONG codedLen = size + 100;
    ASSERT_EQ(compress->Compress(coded.data(), &codedLen, src.data(), size), S_OK);
    ULONG backLen = size;
    ASSERT_EQ(compress->Uncompress(back.data(), &backLen, coded.data(), codedLen), S_OK);
    EXPECT_EQ(backLen, size);
    EXPECT_EQ(back, src);
}

// Returns null when the lookup fails; the caller owns the returned reference and must Release it.
IClassFactory* classFactory(ServerDriver& driver) {
    void* factory = nullptr;
    EXPECT_EQ(driver.getClassObject(CLSID_Reduct, IID_IClassFactory, &factory), S_OK);
    return static_cast<IClassFactory*>(factory);
}

ICompress* createCompress(ServerDriver& driver) {
    IClassFactory* factory = classFactory(driver);
    // A failed lookup has already been reported by the EXPECT in classFactory.
    if (factory == nullptr) return nullptr;
    void* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICompress, &object), S_OK);
    // The object holds its own reference, so the factory can go at once.
    factory->Release();
    return static_cast<ICompress*>(object);
}

std::vector<std::string> traceTexts(ServerDriver& driver) {
    std::vector<std::string> texts;
    // This consumes the driver's logger lines. Only LOGCUSTOM2 lines count, and only the text
    // after " text=" is kept, which is 6 characters.
    for (const auto& line : driver.takeLoggerLines()) {
        auto at = line.find(" text=");
        if (line.rfind("LOGCUSTOM2 ", 0) == 0 && at != std::string::npos) {
            texts.push_back(line.substr(at + 6));
        }
    }
    return texts;
}

void expectNewObjectsLevel(ServerDriver& driver, int level) {
    ICompress* compress = createCompress(driver);
    ASSERT_NE(compress, nullptr);
    std::vector<BYTE> src = sampleData(100), dst(200);
    ULONG dstLen = 200;
    // Discarding earlier lines makes lines[0] this Compress's "in" line. That line carries the
    // level even when Compress itself fails, which is why its result is not checked.
    driver.takeLoggerLines();
    compress->Compress(dst.data(), &dstLen, src.data(), 100);
    compress->Release();
    auto lines = traceTexts(driver);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "Compress - Level = " + std::to_string(level) + ",pDestLen(in) = 200,SrcLen = 100");
}

std::vector<std::string> expectedRegistration(const std::string& modulePath) {
    const std::string key = "CLSID\\" + CLSID_TEXT;
    std::vector<std::string> rows = {
        "Halvorn.Reduct.Compress.1||REG_SZ|Reduct",
        "Halvorn.Reduct.Compress.1\\CLSID||REG_SZ|" + CLSID_TEXT,
        "Halvorn.Reduct.Compress||REG_SZ|Reduct",
        "Halvorn.Reduct.Compress\\CLSID||REG_SZ|" + CLSID_TEXT,
        key + "||REG_SZ|Reduct",
        key + "\\ProgID||REG_SZ|Halvorn.Reduct.Compress.1",
        key + "\\VersionIndependentProgID||REG_SZ|Halvorn.Reduct.Compress",
        key + "\\InprocServer32||REG_SZ|" + modulePath,
        key + "\\InprocServer32|ThreadingModel|REG_SZ|both",
    };
    // Sorted, so the comparison does not depend on the order in which registration writes the
    // rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace reductcom_test
