// How tests set up and inspect the stand-in Windows services: registry
// content, access refusals and failures, loadable libraries, the module's
// file name, which files exist, the tick count, and counters of what was
// called.
#pragma once

#include <string>
#include <vector>

#include "stand_in_control_types.h"

namespace standin {

// Back to an empty registry, no libraries, default module path, no failures.
// The tick count goes on from where it was, as the system's does.
void reset();

// The handle the server's module is attached with.
HMODULE serverModule();

// ---- registry -------------------------------------------------------------
// The fault every registry call asks first; none when null.
void setRegistryFault(RegistryFault fault);

// Opens or creates of the key at path asking for any of these access bits
// are refused with ERROR_ACCESS_DENIED (a process without those rights).
void denyAccess(const std::u16string& path, REGSAM bits);

void setValue(const std::u16string& path, const std::u16string& name, DWORD type,
              std::vector<BYTE> data);
void setString(const std::u16string& path, const std::u16string& name, const std::u16string& text);
void setDword(const std::u16string& path, const std::u16string& name, std::uint32_t value);
void deleteValue(const std::u16string& path, const std::u16string& name);
bool keyExists(const std::u16string& path);
void createKey(const std::u16string& path);
// Removes the key with all below it.
void deleteKey(const std::u16string& path);
// Every value below root as "path|name|type|data" (strings without their
// terminator, other data as hex), sorted; the default value's name is "".
std::vector<std::string> dumpRegistry(const std::u16string& root);
int openKeyHandles();

// ---- libraries --------------------------------------------------------------
// Puts a library file at path and makes LoadLibraryW(path) succeed (path
// compared without regard to case).
void installLibrary(const std::u16string& path, Library library);
// A library backed by a native shared object (dlopen / dlsym).
void installSharedObject(const std::u16string& path, const std::string& soPath);
// Removes the library and its file.
void uninstallLibrary(const std::u16string& path);
void setFreeLibraryFails(const std::u16string& path, bool fails);
std::vector<std::u16string> loadAttempts();
int freeCalls();
int loadedLibraries();

// ---- module file name and files ----------------------------------------------
void setModulePath(const std::u16string& path);
std::u16string modulePath();
// Adding or removing a file sets its folder's last write time to now.
void addFile(const std::u16string& path);
void removeFile(const std::u16string& path);
void addFolder(const std::u16string& path);
// False: folders keep their time whatever is added to them (as on FAT).
void setFolderTimesUpdated(bool updated);
int openFindHandles();

// ---- time ------------------------------------------------------------------
void advanceClock(std::uint64_t milliseconds);

// ---- text ----------------------------------------------------------------
std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);

}  // namespace standin
