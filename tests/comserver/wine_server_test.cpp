// ReductCom.dll on Windows (run under Wine in the build). The server's
// scenarios run against the DLL loaded directly, a fresh module for each,
// with regsvr32 for registration; beside them what only the real system
// shows: activation through the COM runtime, and the type library and
// resources. The two suites run as processes of their own (see
// CMakeLists.txt): the COM runtime keeps the DLL loaded, and each scenario
// needs it unloaded.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
// clang-format on
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server_scenarios.h"

namespace reductcom_test {
namespace {

using reductcom::CLSID_Reduct;
using reductcom::ICompress;
using reductcom::IID_ICompress;

const wchar_t FRAMEWORK_KEY[] = L"SOFTWARE\\Corvane\\Framework";
const wchar_t LOGGER_KEY[] = L"SOFTWARE\\Corvane\\Framework\\Logger";
const std::wstring CLSID_KEY = L"CLSID\\{5E3A7C21-9B4D-4F60-A1C8-72D94E0B6F13}";

// Two calls: the first, with no buffer, returns the byte count needed, and the second fills a
// string of exactly that size. The explicit length means no terminating zero is counted or
// written. Empty input gives n = 0 and an empty result.
std::string narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Same two-call sizing as narrow, counting wide characters instead of bytes.
std::wstring widen(const std::string& text) {
    int n =
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Keeps the trailing backslash, so callers append file names directly, as dllPath and logPath do.
std::wstring exeDir() {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring text(path, n);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring dllPath() { return exeDir() + L"ReductCom.dll"; }
std::wstring logPath() { return exeDir() + L"comserver_wine_test.log"; }

// A failed key creation ends this helper through the assertion before any value is written; the
// result of RegSetValueExW is not checked.
void setMachineValue(const wchar_t* key, const wchar_t* name, DWORD type, const BYTE* data,
                     DWORD size) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, type, data, size);
    RegCloseKey(handle);
}

// Removes the whole vendor tree, both the Framework and the Logger keys, so a driver starts and
// ends with no ReductionLevel and no InstallPath value.
void clearSettings() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvane"); }

// Takes the command line by value because CreateProcessW may write into the buffer it is given. A
// process that cannot start reports 0xFFFFFFFF. One still running after the 60-second wait reports
// STILL_ACTIVE; either way the result is nonzero.
DWORD runProcess(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 0xFFFFFFFFu;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xFFFFFFFFu;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// /s keeps regsvr32 from showing a message box that would block the wait. The quotes keep a path
// with spaces as one argument. Exit code 0 means success.
DWORD regsvr32(bool unregister) {
    return runProcess(std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + L"\"" +
                      dllPath() + L"\"");
}

// Every value under HKEY_CLASSES_ROOT\path as "path|name|type|text", the
// REG_SZ text checked to carry exactly one terminating zero.
void dumpKey(const std::wstring& path, std::vector<std::string>& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // nameChars and size are reset on every pass because RegEnumValueW overwrites them with the
    // lengths it actually returned.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameChars = 256;
        BYTE data[2048];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        std::string text;
        if (type == REG_SZ) {
            auto* chars = reinterpret_cast<const wchar_t*>(data);
            // Example: "abc" stored with its zero is 8 bytes, so count is 4 and chars[3] is 0,
            // giving "abc". The same text stored as 6 bytes gives "abc[bad size]", and so does one
            // with a zero inside it.
            size_t count = size / 2;
            bool terminated = count > 0 && chars[count - 1] == 0 &&
                              std::wstring(chars, count - 1).find(L'\0') == std::wstring::npos;
            text = narrow(std::wstring(chars, terminated ? count - 1 : count)) +
                   (terminated ? "" : "[bad size]");
        }
        // Types other than REG_SZ appear as their number, with empty text.
        out.push_back(narrow(path) + "|" + narrow(name) + "|" +
                      (type == REG_SZ ? "REG_SZ" : std::to_string(type)) + "|" + text);
    }
    // Subkey names are collected and the key closed before recursing, so the handle is not held
    // open across the walk of the subtrees. Rows come out depth-first; registrationRows sorts
    // them.
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameChars = 256;
        if (RegEnumKeyExW(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const auto& sub : subkeys) dumpKey(path + L"\\" + sub, out);
}

// The stand-in logger's lines, without the client ids.
std::vector<std::string> readLog() {
    // A missing file gives no lines. Only the first "client=" field of each line is cut.
    std::ifstream in(narrow(logPath()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        auto at = line.find("client=");
        if (at != std::string::npos) {
            // Example: "X client=7 identity=R" becomes "X identity=R". "REGISTERLOGGERCLIENT
            // client=3" has no space after the id, so it becomes "REGISTERLOGGERCLIENT " and then
            // loses the trailing space.
            auto space = line.find(' ', at);
            line = line.substr(0, at) + (space == std::string::npos ? "" : line.substr(space + 1));
            while (!line.empty() && line.back() == ' ') line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

class WineDriver final : public ServerDriver {
public:
    // Each driver starts from empty settings and no log file. The variable names the file that
    // readLog reads, and processes started by runProcess inherit it, since they get no environment
    // block of their own.
    WineDriver() {
        clearSettings();
        DeleteFileW(logPath().c_str());
        SetEnvironmentVariableW(L"TRACEWELL_LOG", logPath().c_str());
    }
    // The module is unloaded before the late logger folder is removed, so the DLL copied there is
    // no longer in use when it is deleted.
    ~WineDriver() override {
        if (m_module != nullptr) unload();
        clearSettings();
        removeLateLoggerDir();
    }
    WineDriver(const WineDriver&) = delete;
    WineDriver& operator=(const WineDriver&) = delete;

    void load() override {
        // A module still loaded from an earlier scenario would keep its state, for example its
        // lock count and logger, so the scenario would not start fresh.
        ASSERT_EQ(GetModuleHandleW(L"ReductCom.dll"), nullptr) << "the module must start fresh";
        m_module = LoadLibraryW(dllPath().c_str());
        ASSERT_NE(m_module, nullptr);
        m_getClassObject = reinterpret_cast<GetClassObjectFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_module, "DllGetClassObject")));
        m_canUnloadNow = reinterpret_cast<CanUnloadNowFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_module, "DllCanUnloadNow")));
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
    }
    void unload() override {
        FreeLibrary(m_module);
        m_module = nullptr;
        // A handle still present would mean something else holds a reference, and the next load
        // would not be fresh.
        EXPECT_EQ(GetModuleHandleW(L"ReductCom.dll"), nullptr);
    }
    HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** ppv) override {
        return m_getClassObject(rclsid, riid, ppv);
    }
    HRESULT canUnloadNow() override { return m_canUnloadNow(); }
    // Any nonzero regsvr32 exit maps to E_FAIL, so the exact failure code is not available to
    // scenarios.
    HRESULT registerServer() override { return regsvr32(false) == 0 ? S_OK : E_FAIL; }
    HRESULT unregisterServer() override { return regsvr32(true) == 0 ? S_OK : E_FAIL; }

    std::string modulePath() override { return narrow(dllPath()); }
    // The module's three trees; the system may spell the module's path in
    // another case.
    std::vector<std::string> registrationRows() override {
        std::vector<std::string> rows;
        dumpKey(L"Halvorn.Reduct.Compress.1", rows);
        dumpKey(L"Halvorn.Reduct.Compress", rows);
        dumpKey(CLSID_KEY, rows);
        const std::wstring path = dllPath();
        for (auto& row : rows) {
            // Matches only the unnamed default value of an InprocServer32 key, whose row has an
            // empty name field between the two bars.
            if (row.find("InprocServer32||") == std::string::npos) continue;
            auto cut = row.rfind('|') + 1;
            // When the registered path equals dllPath ignoring case, it is replaced with dllPath's
            // own spelling, so the rows compare equal to expectedRegistration(modulePath()).
            if (CompareStringOrdinal(widen(row.substr(cut)).c_str(), -1, path.c_str(), -1, TRUE) ==
                CSTR_EQUAL) {
                row = row.substr(0, cut) + narrow(path);
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void createClassesKey(const std::string& path) override {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, widen(path).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    bool classesKeyExists(const std::string& path) override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, widen(path).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Both results are ignored, so deleting a key that is already absent is no error.
    void deleteClassesKey(const std::string& path) override {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, widen(path).c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, widen(path).c_str());
    }

    void setLevelValue(DWORD type, const std::vector<BYTE>& data) override {
        setMachineValue(FRAMEWORK_KEY, L"ReductionLevel", type, data.data(),
                        static_cast<DWORD>(data.size()));
    }
    void removeLevelValue() override {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, FRAMEWORK_KEY, L"ReductionLevel");
    }

    std::string loggerDir() override { return narrow(exeDir() + L"logger"); }
    void setInstallPath(const std::string& text) override {
        std::wstring value = widen(text);
        // The size counts the terminating zero. Example: a 4-character path gives (4 + 1) * 2 = 10
        // bytes.
        setMachineValue(LOGGER_KEY, L"InstallPath", REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    std::vector<std::string> takeLoggerLines() override {
        auto lines = readLog();
        // Deleting the file after reading means the next take sees only lines written after this
        // one.
        DeleteFileW(logPath().c_str());
        return lines;
    }
    std::string emptyLoggerDir() override {
        // Clears any remnant first, because CreateDirectoryW fails on a folder that already
        // exists.
        removeLateLoggerDir();
        EXPECT_TRUE(CreateDirectoryW(lateLoggerDir().c_str(), nullptr));
        return narrow(lateLoggerDir());
    }
    void installLoggerInto(const std::string& dir) override {
        // FALSE lets an existing copy in the target folder be overwritten.
        EXPECT_TRUE(CopyFileW((exeDir() + L"logger\\Tracewell.dll").c_str(),
                              (widen(dir) + L"\\Tracewell.dll").c_str(), FALSE));
    }
    // The system's tick may lag a sleep by its granularity.
    void letTimePass(unsigned milliseconds) override { Sleep(milliseconds + 50); }

private:
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

    // A sibling of the logger folder, so it can be removed without touching the library that
    // loggerDir points at.
    static std::wstring lateLoggerDir() { return exeDir() + L"logger-late"; }
    // Once the module is unloaded, the library in it is no longer in use.
    static void removeLateLoggerDir() {
        // The file goes first, because RemoveDirectoryW only removes an empty folder. Both calls
        // are harmless when nothing is there.
        DeleteFileW((lateLoggerDir() + L"\\Tracewell.dll").c_str());
        RemoveDirectoryW(lateLoggerDir().c_str());
    }

    HMODULE m_module = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};

class WineScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(WineScenario, Passes) {
    // A new driver for each scenario clears the settings and the log. Its destructor unloads a
    // module the scenario left loaded.
    WineDriver driver;
    GetParam().run(driver);
}

// scenarioName makes each scenario's name the test name, so gtest requires these names to be
// unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Server, WineScenario, ::testing::ValuesIn(SERVER_SCENARIOS), scenarioName);

// ---- through the COM runtime ------------------------------------------------------

class WineComRuntime : public ::testing::Test {
protected:
    // InstallPath is seeded before registration and activation, so objects created through COM
    // find the logger in loggerDir. If an assertion fails here, gtest skips the test body but
    // still runs TearDown.
    void SetUp() override {
        m_driver = std::make_unique<WineDriver>();
        m_driver->setInstallPath(m_driver->loggerDir());
        ASSERT_EQ(regsvr32(false), 0u);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override {
        // COM is shut down before unregistering. The driver is reset last, and its destructor
        // clears the settings; it has no module of its own to unload, because COM loaded the DLL.
        CoUninitialize();
        regsvr32(true);
        m_driver.reset();
    }

    std::unique_ptr<WineDriver> m_driver;
};

TEST_F(WineComRuntime, CreatesByClassIdAndByProgIdAndTraces) {
    // The version-independent and the versioned ProgID must both resolve to the same class id.
    for (const wchar_t* progId : {L"Halvorn.Reduct.Compress", L"Halvorn.Reduct.Compress.1"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << narrow(progId);
        EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Reduct));
    }
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Reduct, nullptr, CLSCTX_INPROC_SERVER, IID_ICompress, &object),
              S_OK);
    auto* compress = static_cast<ICompress*>(object);
    ULONG len = 1000;
    ASSERT_EQ(compress->CompressBound(&len), S_OK);
    compress->Release();
    const IID dispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // The out pointer starts non-null; only the returned code is checked.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Reduct, nullptr, CLSCTX_INPROC_SERVER, dispatch, &object),
              E_NOINTERFACE);
    const std::string line = "LOGCUSTOM2 identity=Reduct flag=1 text=";
    // 1013 equals zlib's compressBound(1000): 1000 + 13, with the shift terms zero for 1000. The
    // second FinalRelease and destructor pair comes from the instance made for the failed request
    // for the dispatch interface.
    EXPECT_EQ(m_driver->takeLoggerLines(), (std::vector<std::string>{
                                               "REGISTERLOGGERCLIENT",
                                               "SETIDENTITYNAME name=ReductCom",
                                               "SETIDENTITYNAME name=Reduct",
                                               "REGISTERLOGFLAG kind=11 name=TraceOn id=1",
                                               line + "CompressBound - pSrcLen(in) = 1000",
                                               line + "CompressBound - pSrcLen(out) = 1013",
                                               line + "FinalRelease()",
                                               line + "~CReduct()",
                                               line + "FinalRelease()",
                                               line + "~CReduct()",
                                           }));
}

TEST_F(WineComRuntime, AggregatesIntoAnOuterObject) {
    TestOuter outer;
    void* object = nullptr;
    // Under aggregation, COM requires the creator to ask for IUnknown, so asking for ICompress
    // with an outer object must be refused.
    EXPECT_EQ(CoCreateInstance(CLSID_Reduct, &outer, CLSCTX_INPROC_SERVER, IID_ICompress, &object),
              CLASS_E_NOAGGREGATION);
    void* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Reduct, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &inner),
              S_OK);
    outer.inner = static_cast<IUnknown*>(inner);
    // The interface obtained through the inner IUnknown forwards its reference counting to the
    // outer object, so the outer count rises from 1 to 2.
    ASSERT_EQ(outer.inner->QueryInterface(IID_ICompress, &object), S_OK);
    EXPECT_EQ(outer.references, 2);
    auto* compress = static_cast<ICompress*>(object);
    expectRoundTrip(compress, 3000);
    compress->Release();
    // Releasing the delegating interface lowers only the outer count. The inner IUnknown's own
    // Release then returns 0, ending the object.
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST_F(WineComRuntime, ResourcesCarryTheTypeLibraryStringAndSelfRegisterMark) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(dllPath().c_str(), REGKIND_NONE, &library), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&libAttr), S_OK);
    EXPECT_TRUE(IsEqualGUID(libAttr->guid, GUID{}));
    EXPECT_EQ(libAttr->lcid, 0x0409u);
    EXPECT_EQ(libAttr->wMajorVerNum, 0);
    EXPECT_EQ(libAttr->wMinorVerNum, 0);
#if defined(_WIN64)
    EXPECT_EQ(libAttr->syskind, SYS_WIN64);
#else
    EXPECT_EQ(libAttr->syskind, SYS_WIN32);
#endif
    library->ReleaseTLibAttr(libAttr);
    BSTR name = nullptr;
    ASSERT_EQ(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"REDUCTLib");
    SysFreeString(name);

    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ICompress, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->cFuncs, 3);
    // The interface must be marked neither dual nor oleautomation.
    EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), 0);
    info->ReleaseTypeAttr(attr);
    BSTR help = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"ICompress");
    EXPECT_STREQ(help, L"ICompress Interface");
    SysFreeString(name);
    SysFreeString(help);
    const wchar_t* const methods[] = {L"CompressBound", L"Compress", L"Uncompress"};
    const short params[] = {1, 4, 4};
    // The three methods must appear in declaration order, with member ids counting up from
    // 0x60010000. Each returns HRESULT under stdcall, with 1, 4 and 4 parameters.
    for (UINT i = 0; i < 3; ++i) {
        FUNCDESC* func = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &func), S_OK);
        EXPECT_EQ(static_cast<unsigned>(func->memid), 0x60010000u + i);
        EXPECT_EQ(func->cParams, params[i]);
        EXPECT_EQ(func->callconv, CC_STDCALL);
        EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_HRESULT);
        ASSERT_EQ(info->GetDocumentation(func->memid, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_STREQ(name, methods[i]);
        SysFreeString(name);
        info->ReleaseFuncDesc(func);
    }
    info->Release();

    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_Reduct, &info), S_OK);
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The class must be marked creatable.
    EXPECT_NE(attr->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
    info->ReleaseTypeAttr(attr);
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"Reduct");
    EXPECT_STREQ(help, L"Reduct Class");
    SysFreeString(name);
    SysFreeString(help);
    info->Release();
    library->Release();

    // Loading as a data file maps the resources without running the module's code, so string 100
    // can be read. LoadStringW returns 6, the character count without the terminator.
    HMODULE data = LoadLibraryExW(dllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    wchar_t text[64] = {};
    EXPECT_EQ(LoadStringW(data, 100, text, 64), 6);
    EXPECT_STREQ(text, L"Reduct");
    FreeLibrary(data);

    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(dllPath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> version(size);
    ASSERT_TRUE(GetFileVersionInfoW(dllPath().c_str(), 0, size, version.data()));
    void* value = nullptr;
    UINT valueSize = 0;
    // Only the presence of the OLESelfRegister value in that string block is checked, not its
    // content.
    EXPECT_TRUE(VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister",
                               &value, &valueSize));
}

}  // namespace
}  // namespace reductcom_test
