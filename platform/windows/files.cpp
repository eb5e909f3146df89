// The file services on Windows: thin wrappers over the Win32 file API, each
// turning GetLastError's code into the program's Fault, and the conversions
// between the program's OEM bytes and the system's UTF-16.
#include <algorithm>
#include <cctype>
#include <cwctype>
#include <vector>

#include "platform/windows/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

namespace windows {

Fault faultFromError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return Fault::none;
        case ERROR_FILE_NOT_FOUND: return Fault::notFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY: return Fault::notDirectory;
        case ERROR_CANT_RESOLVE_FILENAME: return Fault::loop;
        case ERROR_ACCESS_DENIED: return Fault::accessDenied;
        case ERROR_WRITE_PROTECT: return Fault::readOnlyFs;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return Fault::lockConflict;
        case ERROR_TOO_MANY_OPEN_FILES: return Fault::tooManyOpen;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return Fault::nameTooLong;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE: return Fault::noSpace;
        // A disk of a kind the system does not know; a data error, a seek
        // error, a sector not found and the like are other faults of a disk.
        case ERROR_NOT_DOS_DISK:
        case ERROR_UNRECOGNIZED_MEDIA: return Fault::mediumType;
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_BAD_LENGTH:
        case ERROR_WRONG_DISK:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE: return Fault::ioError;
        case ERROR_NOT_READY: return Fault::noMedium;
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_SUPPORTED: return Fault::noDevice;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_SEEK_ON_DEVICE: return Fault::badSeek;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return Fault::exists;
        default: return Fault::other;
    }
}

std::wstring wideFromOem(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

namespace {

// A character that the code page lacks becomes "?", never a look-alike: a
// best fit could turn a name into another one (or into a separator).
DWORD exactOnly() { return GetOEMCP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS; }

bool oemCarries(std::wstring_view text) {
    if (text.empty() || GetOEMCP() == CP_UTF8) return true;
    BOOL lacking = FALSE;
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0,
                        nullptr, &lacking);
    return !lacking;
}

std::string utf8FromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                            nullptr);
    return bytes;
}

std::wstring wideFromUtf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

}  // namespace

std::string oemFromWide(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_OEMCP, exactOnly(), text.data(), static_cast<int>(text.size()), nullptr,
                                           0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_OEMCP, exactOnly(), text.data(), static_cast<int>(text.size()), bytes.data(), length,
                            nullptr, nullptr);
    return bytes;
}

std::string hostNameFromWide(std::wstring_view name) {
    if (oemCarries(name)) return oemFromWide(name);
    return wideNameMark + oemFromWide(name) + wideNameMark + utf8FromWide(name);
}

std::wstring wideFromHostName(std::string_view hostName) {
    if (hostName.empty() || hostName.front() != wideNameMark) return wideFromOem(hostName);
    const size_t second = hostName.find(wideNameMark, 1);
    return second == std::string_view::npos ? wideFromOem(hostName.substr(1)) : wideFromUtf8(hostName.substr(second + 1));
}

namespace {

// A host path with its marked names back in their own form. A marked name
// stands at the start of a component, and its own form runs to the next
// "/" (UTF-8 holds that byte only for the character itself); everything
// else is OEM bytes, converted as a whole, so that a double-byte code page
// keeps its pairs.
std::wstring widePath(std::string_view hostPath) {
    std::wstring wide;
    while (!hostPath.empty()) {
        size_t mark = 0;
        while (mark < hostPath.size() &&
               !(hostPath[mark] == wideNameMark && (mark == 0 || hostPath[mark - 1] == '/')))
            ++mark;
        wide += wideFromOem(hostPath.substr(0, mark));
        hostPath.remove_prefix(mark);
        if (hostPath.empty()) break;
        const size_t end = std::min(hostPath.find('/'), hostPath.size());
        wide += wideFromHostName(hostPath.substr(0, end));
        hostPath.remove_prefix(end);
    }
    return wide;
}

// A folder of the system's own form as a host path below its root: each
// name as hostNameFromWide gives it, "/" between them.
std::string hostPathFromWide(std::wstring_view folder) {
    std::string path;
    while (!folder.empty()) {
        const size_t end = std::min(folder.find(L'\\'), folder.size());
        if (end > 0) path += "/" + hostNameFromWide(folder.substr(0, end));
        folder.remove_prefix(std::min(end + 1, folder.size()));
    }
    return path.empty() ? "/" : path;
}

// A string that a system call writes into the caller's buffer, given the
// length it needs when the buffer is too small; empty when it fails.
template <typename Call>
std::wstring systemString(Call call) {
    std::wstring text(MAX_PATH, L'\0');
    DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
    if (length > text.size()) {
        text.resize(length);
        length = call(text.data(), static_cast<DWORD>(text.size()));
    }
    // Still too small: the folder changed in between, and is not known.
    text.resize(length <= text.size() ? length : 0);
    return text;
}

// The process's current folder in the system's form ("C:\pcb" or
// "\\server\share\pcb"), empty when it cannot be read.
std::wstring currentFolder() {
    return systemString([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

// Where the root of a folder of the system's form ends: after "C:", or
// before the fourth backslash of \\server\share; 0 when it has neither.
size_t rootLength(std::wstring_view folder) {
    if (folder.size() >= 2 && folder[1] == L':') return 2;
    if (folder.substr(0, 2) != L"\\\\") return 0;
    size_t end = folder.find(L'\\', 2);
    if (end != std::wstring_view::npos) end = folder.find(L'\\', end + 1);
    return std::min(end, folder.size());
}

}  // namespace

// The root of the current folder's drive: "C:", or "\\server\share" for a
// network folder. Read once: the program never changes its folder.
const std::wstring& currentRoot() {
    static const std::wstring root = [] {
        const std::wstring folder = currentFolder();
        const size_t length = rootLength(folder);
        return length > 0 ? folder.substr(0, length) : std::wstring(L"C:");
    }();
    return root;
}

std::wstring systemPath(const std::string& hostPath) {
    // A host path stands below the root of the current drive, unless its
    // first component is itself a drive ("/D:/files", or a folder of
    // Windows' own form such as "D:\files" that a test or a tool handed
    // over as the working folder).
    const std::wstring wide = widePath(hostPath);
    const size_t skip = !wide.empty() && (wide.front() == L'/' || wide.front() == L'\\') ? 1 : 0;
    const bool hasDrive = wide.size() >= skip + 2 && wide[skip + 1] == L':' && std::iswalpha(wide[skip]);
    std::wstring path = hasDrive ? wide.substr(skip) : currentRoot() + wide;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // A long Windows name may make the path longer than the old limit; the
    // prefix lifts it, at the price of the device names, which short paths
    // keep (so that "nul" is the device, as on DOS).
    if (path.size() >= MAX_PATH - 12 && path.size() >= 2 && path[1] == L':') path.insert(0, L"\\\\?\\");
    return path;
}

}  // namespace windows

using windows::faultFromError;
using windows::systemPath;

namespace {

DWORD desiredAccess(Access access) {
    switch (access) {
        case Access::readWrite: return GENERIC_READ | GENERIC_WRITE;
        case Access::writeOnly: return GENERIC_WRITE;
        case Access::readOnly: return GENERIC_READ;
    }
    return GENERIC_READ;
}

// The input is opened with no sharing restriction, so that runs reading one
// list never disturb each other nor the board that keeps it. A file opened
// only for writing is dirlst.o: it lets others read it but denies other
// writers, so a second run writing the same dirlst.o meets a sharing
// conflict.
DWORD shareMode(Access access) {
    if (access == Access::writeOnly) return FILE_SHARE_READ;
    return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}

}  // namespace

namespace {

// The program's handles are small numbers, as on Linux; each names a
// Windows HANDLE in this table (nullptr: free).
std::vector<void*> handles;

int addHandle(void* handle) {
    for (size_t index = 0; index < handles.size(); ++index)
        if (handles[index] == nullptr) {
            handles[index] = handle;
            return static_cast<int>(index);
        }
    handles.push_back(handle);
    return static_cast<int>(handles.size() - 1);
}

void* handleOf(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= handles.size()) return INVALID_HANDLE_VALUE;
    void* system = handles[static_cast<size_t>(handle)];
    return system == nullptr ? INVALID_HANDLE_VALUE : system;
}

}  // namespace

void windows::closeEveryHandle() {
    for (void*& handle : handles) {
        if (handle != nullptr) CloseHandle(handle);
        handle = nullptr;
    }
}

std::optional<std::string> HostPlatform::workingDirectory() {
    const std::wstring folder = windows::currentFolder();
    if (folder.empty()) return std::nullopt;
    // Below the root of its drive, with the program's separators.
    return windows::hostPathFromWide(std::wstring_view(folder).substr(windows::rootLength(folder)));
}

char HostPlatform::currentDrive() {
    const std::wstring& root = windows::currentRoot();
    if (root.size() == 2 && root[1] == L':') return static_cast<char>(std::towupper(root[0]));
    // A network folder has no letter: names without one stand on it as C:.
    return 'C';
}

// Windows' own names are found in its folders (runtime/hostNames.h), and
// the process has memory to spare for its buffers.
bool HostPlatform::systemResolvesNames() { return false; }
size_t HostPlatform::outputBlockBytes() { return largeOutputBlockBytes; }
int64_t HostPlatform::readAheadRecords() { return largeReadAheadRecords; }

std::optional<DriveRoot> HostPlatform::drive(char letter) {
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    if (letter == currentDrive()) return DriveRoot{"", workingDirectory()};
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    const UINT type = GetDriveTypeW(root);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return std::nullopt;
    // Each drive keeps a current folder of its own, which "X:" names.
    const wchar_t relative[] = {static_cast<wchar_t>(letter), L':', L'\0'};
    const std::wstring folder = windows::systemString(
        [&relative](wchar_t* buffer, DWORD size) { return GetFullPathNameW(relative, size, buffer, nullptr); });
    const std::string below = folder.size() > 2 ? windows::hostPathFromWide(std::wstring_view(folder).substr(2)) : "/";
    return DriveRoot{std::string(1, letter) + ":", below};
}

Fault HostPlatform::listDirectory(const std::string& hostPath, const EntryVisitor& visit) {
    std::wstring pattern = systemPath(hostPath);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // An empty drive root has no entries at all.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return faultFromError(error);
        return Fault::none;
    }
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        visit(windows::hostNameFromWide(name));
        // The short 8.3 form names the same entry: a DOS user types it.
        const std::wstring_view shortName = entry.cAlternateFileName;
        if (!shortName.empty() && shortName != name) visit(windows::hostNameFromWide(shortName));
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Fault::none : faultFromError(error);
}

namespace {

bool sameLetters(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

// Two names of one folder as the system compares them: letter case aside,
// and nothing else.
bool sameName(std::wstring_view left, std::wstring_view right) {
    return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                                TRUE) == CSTR_EQUAL;
}

// The spellings that the user typed for a component that the OEM code page
// cannot carry: the components of word 0 of the command line, in its own
// UTF-16 characters, whose OEM form is the given name in any letter case.
// Only word 0 is the name: another word's characters never stand in for a
// "?" typed in it. Word 0 runs to the first blank, or, quoted, to the
// closing quote with its blanks (the host's rule, as quotedName takes it).
std::vector<std::wstring> typedFormsOf(std::string_view oemName) {
    std::wstring_view tail = windows::commandTailOf(GetCommandLineW());
    std::vector<std::wstring_view> words;
    std::wstring_view unquoted = tail;
    while (!unquoted.empty() && unquoted.front() == L' ') unquoted.remove_prefix(1);
    words.push_back(unquoted.substr(0, std::min(unquoted.find(L' '), unquoted.size())));
    std::wstring_view quoted = tail;
    while (!quoted.empty() && (quoted.front() == L' ' || quoted.front() == L'\t')) quoted.remove_prefix(1);
    if (!quoted.empty() && quoted.front() == L'"') {
        quoted.remove_prefix(1);
        words.push_back(quoted.substr(0, std::min(quoted.find(L'"'), quoted.size())));
    }
    std::vector<std::wstring> forms;
    for (std::wstring_view word : words) {
        while (!word.empty()) {
            const size_t end = std::min(word.find_first_of(L"\\/:"), word.size());
            const std::wstring_view component = word.substr(0, end);
            if (!component.empty() && !windows::oemCarries(component) &&
                component.find_first_of(L"*?") == std::wstring_view::npos &&
                sameLetters(windows::oemFromWide(component), oemName) &&
                std::find(forms.begin(), forms.end(), component) == forms.end())
                forms.emplace_back(component);
            word.remove_prefix(std::min(end + 1, word.size()));
        }
    }
    return forms;
}

// The system's path to an entry drops trailing dots and blanks from the
// last name (so "d.lst." opens d.lst), and finds an entry by its short name
// too: what it found counts only when one of its names is the one asked
// for, letter case aside.
enum class Match : uint8_t { none, same, other, unknown };

// What the system found at a path: the entry's own name and attributes, or
// the error that says why nothing was found (Match::none).
struct Found {
    Match match = Match::none;
    std::wstring name;
    DWORD attributes = 0;
    DWORD error = ERROR_SUCCESS;
};

Found nothingFound(DWORD error) { return {Match::none, {}, 0, error}; }

// The direct form: the entry opened by its path, for its attributes only
// (which meets no other program's share mode), and its own name read back
// from the handle. Needs no listing of the folder, so a folder that may be
// entered but not listed answers.
Found directMatch(const std::wstring& path, std::wstring_view form) {
    const HANDLE entry = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return nothingFound(GetLastError());
    Found found;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(entry, &information)) found.attributes = information.dwFileAttributes;
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(entry, full.data(), static_cast<DWORD>(full.size()), 0);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFinalPathNameByHandleW(entry, full.data(), static_cast<DWORD>(full.size()), 0);
    }
    CloseHandle(entry);
    // A device (NUL, CON) has no name in a folder.
    if (length == 0 || length >= full.size()) {
        found.match = Match::unknown;
        return found;
    }
    full.resize(length);
    found.name = full.substr(std::min(full.rfind(L'\\') + 1, full.size()));
    found.match = sameName(found.name, form) ? Match::same : Match::other;
    return found;
}

// The listing's answer for one name, without a wildcard: the entry whose
// long or short name is the form.
Found listedMatch(const std::wstring& path, std::wstring_view form) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return nothingFound(GetLastError());
    FindClose(search);
    const bool same = sameName(entry.cFileName, form) || sameName(entry.cAlternateFileName, form);
    return {same ? Match::same : Match::other, entry.cFileName, entry.dwFileAttributes, ERROR_SUCCESS};
}

// What the system drops from the end of a last name.
std::wstring_view withoutTrailingDots(std::wstring_view name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    return name;
}

bool isAbsence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_NO_MORE_FILES;
}

}  // namespace

EntryLookup HostPlatform::lookupEntry(const std::string& folderHostPath, const std::string& name) {
    EntryLookup lookup;
    // The system finds a name in any letter case, and by its short name.
    lookup.ignoresCase = true;
    // No entry holds a wildcard; a "?" that stands for a character the code
    // page lacks is looked up by the form the user typed.
    if (name.find('*') != std::string::npos) return lookup;
    const bool typedForm = name.find('?') != std::string::npos;
    const std::vector<std::wstring> forms = typedForm ? typedFormsOf(name) : std::vector<std::wstring>{windows::wideFromOem(name)};
    std::wstring folder = systemPath(folderHostPath);
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    const auto found = [&](const std::wstring& realName, DWORD attributes) {
        lookup.exists = true;
        lookup.fault = Fault::none;
        lookup.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        lookup.hostName = typedForm ? windows::hostNameFromWide(realName) : name;
    };
    for (const std::wstring& form : forms) {
        const std::wstring path = folder + form;
        const Found direct = directMatch(path, form);
        if (direct.match == Match::same) {
            found(direct.name, direct.attributes);
            return lookup;
        }
        // Nothing by that name, long or short, in any letter case.
        if (direct.match == Match::none && isAbsence(direct.error)) continue;
        // Found under another name (its short one, or the host dropped a
        // trailing dot), or the host could not tell: the listing decides.
        const Found listed = listedMatch(path, form);
        if (listed.match == Match::same) {
            found(listed.name, listed.attributes);
            return lookup;
        }
        if (listed.match != Match::none || isAbsence(listed.error)) continue;
        // Not listed either: an entry whose name is the form less the
        // trailing dots and blanks is another name, anything else unknown.
        if (direct.match == Match::other && sameName(direct.name, withoutTrailingDots(form))) continue;
        lookup.fault = faultFromError(direct.match != Match::none ? listed.error : direct.error);
        if (lookup.fault == Fault::none) lookup.fault = Fault::other;
    }
    return lookup;
}

namespace {

bool sameFile(const BY_HANDLE_FILE_INFORMATION& left, const BY_HANDLE_FILE_INFORMATION& right) {
    return left.dwVolumeSerialNumber == right.dwVolumeSerialNumber && left.nFileIndexHigh == right.nFileIndexHigh &&
           left.nFileIndexLow == right.nFileIndexLow;
}

// A writer's open that meets a sharing conflict with one of the program's
// own handles (the input, named through a link to dirlst.o) is not another
// program's conflict: it is opened sharing the writes, so that the channels'
// same-file test finds it and refuses it before anything is cut.
void* openOwnFileForWriting(const std::wstring& path) {
    // Asking for the attributes only meets no share mode.
    const HANDLE probe = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION wanted{};
    const bool known = GetFileInformationByHandle(probe, &wanted) != 0;
    CloseHandle(probe);
    if (!known) return INVALID_HANDLE_VALUE;
    for (void* own : handles) {
        BY_HANDLE_FILE_INFORMATION held{};
        if (own == nullptr || GetFileType(own) != FILE_TYPE_DISK || !GetFileInformationByHandle(own, &held) ||
            !sameFile(held, wanted))
            continue;
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

OpenResult HostPlatform::openFile(const std::string& hostPath, Access access) {
    const std::wstring path = systemPath(hostPath);
    HANDLE handle = CreateFileW(path.c_str(), desiredAccess(access), shareMode(access), nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION && access == Access::writeOnly) handle = openOwnFileForWriting(path);
        // The console device (CON) opens for reading or for writing, never
        // for both: refused like an access, so that the next try gets it.
        if (error == ERROR_INVALID_PARAMETER && access == Access::readWrite) return {-1, Fault::accessDenied};
        if (handle == INVALID_HANDLE_VALUE) return {-1, faultFromError(error)};
    }
    return {addHandle(handle), Fault::none};
}

// The new file is closed and opened again by the open itself, so that a
// file is only ever written through a handle that the open made.
bool HostPlatform::createOpensForWriting() { return false; }

OpenResult HostPlatform::createFile(const std::string& hostPath) {
    const HANDLE handle = CreateFileW(systemPath(hostPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, faultFromError(GetLastError())};
    return {addHandle(handle), Fault::none};
}

Fault HostPlatform::closeFile(int handle) {
    const HANDLE system = handleOf(handle);
    if (system == INVALID_HANDLE_VALUE) return Fault::other;
    handles[static_cast<size_t>(handle)] = nullptr;
    // The system drops a closed handle's locks only when it gets round to
    // it: given back at once, a run that starts next finds the file free.
    if (GetFileType(system) == FILE_TYPE_DISK) {
        OVERLAPPED whole{};
        UnlockFileEx(system, 0, MAXDWORD, MAXDWORD, &whole);
    }
    return CloseHandle(system) ? Fault::none : faultFromError(GetLastError());
}

namespace {

HandleInfo infoOfHandle(HANDLE system) {
    HandleInfo info;
    SetLastError(ERROR_SUCCESS);
    const DWORD type = GetFileType(system);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
        info.fault = faultFromError(GetLastError());
        return info;
    }
    if (type == FILE_TYPE_CHAR) {
        // NUL, CON, PRN, AUX and COMn: the system resolved the device itself.
        info.isCharacterDevice = true;
        return info;
    }
    if (type != FILE_TYPE_DISK) {
        // A named pipe: bytes stream through it, and it has nothing to cut.
        info.isStream = type == FILE_TYPE_PIPE;
        return info;
    }
    BY_HANDLE_FILE_INFORMATION file{};
    if (!GetFileInformationByHandle(system, &file)) {
        info.fault = faultFromError(GetLastError());
        return info;
    }
    info.isDirectory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The same file, under any name, has the same volume and file index.
    info.device = file.dwVolumeSerialNumber;
    info.inode = (static_cast<uint64_t>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
    return info;
}

}  // namespace

HandleInfo HostPlatform::inspectHandle(int handle) { return infoOfHandle(handleOf(handle)); }

HandleInfo HostPlatform::inspectStandardOutput() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        HandleInfo none;
        none.fault = Fault::other;
        return none;
    }
    return infoOfHandle(output);
}

// A folder's times on Windows are no proof that its entries stayed as
// listed (a file system may keep them lazily): the stamp is never known, and
// a create reads its folder again.
FolderStamp HostPlatform::folderStamp(const std::string&) { return {}; }

// Beside the open's share mode, a lock over the whole file as on POSIX:
// another program's byte-range lock (a board, a file server, a DOS
// emulator locks so) on any part of the file is a sharing conflict, and a
// second run writing the same dirlst.o meets the first one's. The lock is
// the handle's, so the program's own reads and writes pass it, and it lasts
// until the handle is closed. Devices and pipes have no locks, and a file
// system that has none lets everything through.
Fault HostPlatform::holdLock(int handle, bool exclusive) {
    const HANDLE system = handleOf(handle);
    if (GetFileType(system) != FILE_TYPE_DISK) return Fault::none;
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(system, flags, 0, MAXDWORD, MAXDWORD, &whole)) return Fault::none;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION ? Fault::lockConflict : Fault::none;
}

IoResult HostPlatform::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    const HANDLE system = handleOf(handle);
    const bool positioned = GetFileType(system) == FILE_TYPE_DISK;
    IoResult result;
    while (static_cast<size_t>(result.count) < length) {
        const size_t left = length - static_cast<size_t>(result.count);
        const DWORD part = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        OVERLAPPED at{};
        const uint64_t position = static_cast<uint64_t>(offset + result.count);
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        if (!ReadFile(system, area + result.count, part, &read, positioned ? &at : nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
            result.fault = faultFromError(error);
            break;
        }
        if (read == 0) break;
        result.count += read;
    }
    return result;
}

IoResult HostPlatform::writeFile(int handle, const uint8_t* bytes, size_t length) {
    const DWORD part = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(handleOf(handle), bytes, part, &written, nullptr)) return {0, faultFromError(GetLastError())};
    return {written, Fault::none};
}

IoResult HostPlatform::seek(int handle, int64_t offset, Whence whence) {
    const HANDLE system = handleOf(handle);
    // A character device (NUL, CON) stands still at position 0, so that its
    // length is 0 and its dump is empty, as on a DOS disk's devices; a pipe
    // has no position at all.
    const DWORD type = GetFileType(system);
    if (type == FILE_TYPE_CHAR) return {0, Fault::none};
    if (type != FILE_TYPE_DISK) return {0, Fault::badSeek};
    DWORD method = FILE_BEGIN;
    if (whence == Whence::current) method = FILE_CURRENT;
    if (whence == Whence::end) method = FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(system, distance, &position, method)) {
        const DWORD error = GetLastError();
        return {0, error == ERROR_INVALID_PARAMETER ? Fault::badSeek : faultFromError(error)};
    }
    return {position.QuadPart, Fault::none};
}

// Moved to its end and back: a console or a pipe has no size to ask for.
IoResult HostPlatform::fileLength(int handle) { return Files::fileLength(handle); }

Fault HostPlatform::truncateAt(int handle, int64_t) {
    return SetEndOfFile(handleOf(handle)) ? Fault::none : faultFromError(GetLastError());
}

Fault HostPlatform::makeRaw(int handle) {
    const HANDLE system = handleOf(handle);
    DWORD mode = 0;
    // Only a console has a mode to change; NUL, printers and serial ports
    // move their bytes as they are.
    if (!GetConsoleMode(system, &mode)) return Fault::none;
    if (!SetConsoleMode(system, 0)) return faultFromError(GetLastError());
    windows::saveConsoleMode(system, mode);
    return Fault::none;
}

void HostPlatform::restoreDevice(int handle) { windows::restoreConsoleMode(handleOf(handle)); }

}  // namespace rovan::platform
