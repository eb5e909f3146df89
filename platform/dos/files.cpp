// The DOS host's files: handles, drives and their current folders, and the
// lookups and listings that the resolution of names asks for. Host paths
// are DOS paths written with "/" ("C:/PCB/DIR.LST"), as the resolution
// builds them; each call gets them with "\".
#include <array>

#include "platform/dos/dosCalls.h"
#include "platform/dos/internal.h"
#include "platform/hostPlatform.h"

namespace rovan::platform {

namespace {

using dos::Registers;

constexpr uint16_t denyNone = 0x40;
constexpr uint16_t denyWrite = 0x20;

// A name for DOS: "\" for "/", ended by a zero byte.
std::string dosName(const std::string& hostPath) {
    std::string name = hostPath;
    for (char& byte : name)
        if (byte == '/') byte = '\\';
    return name;
}

// The result of a call whose failure is mapped.
Registers callMapped(Registers in) {
    dos::clearCriticalFault();
    return dos::callDos(in);
}

Fault faultOf(const Registers& out) { return out.carry ? dos::faultOfDosError(dos::low16(out.ax)) : Fault::none; }

// An identity of each open file for the same-file test: DOS keeps none of
// its own, so the resolved name stands for the file.
// DOS hands out handles below its FILES= setting, at most 255; the program
// holds a handful, so 64 slots are plenty (a higher handle shares a slot,
// which only weakens the same-file test for it).
constexpr size_t handleSlots = 64;
std::array<uint32_t, handleSlots> nameHashes{};

uint32_t hashOf(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (const char byte : name) {
        const auto upper = static_cast<uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
        hash = (hash ^ upper) * 16777619u;
    }
    return hash;
}

IoResult seekHandle(int handle, int64_t offset, uint8_t method) {
    if (offset < INT32_MIN || offset > UINT32_MAX) return {0, Fault::badSeek};
    const auto position = static_cast<uint32_t>(offset);
    Registers in;
    in.ax = 0x4200u | method;
    in.bx = static_cast<uint32_t>(handle);
    in.cx = position >> 16;
    in.dx = position & 0xFFFF;
    const Registers out = callMapped(in);
    if (out.carry) return {0, faultOf(out)};
    return {static_cast<int64_t>((out.dx & 0xFFFF) << 16 | (out.ax & 0xFFFF)), Fault::none};
}

}  // namespace

std::optional<std::string> HostPlatform::workingDirectory() {
    const std::optional<DriveRoot> current = drive(currentDrive());
    if (!current || !current->workingDirectory) return std::nullopt;
    return current->hostRoot + *current->workingDirectory;
}

char HostPlatform::currentDrive() {
    Registers in;
    in.ax = 0x1900;
    return static_cast<char>('A' + (dos::callDos(in).ax & 0xFF));
}

std::optional<DriveRoot> HostPlatform::drive(char letter) {
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    char folder[64] = {};
    Registers in;
    in.ax = 0x4700;
    in.dx = static_cast<uint32_t>(letter - 'A' + 1);
    in.si = dos::offsetOf(folder);
    const Registers out = callMapped(in);
    DriveRoot root{std::string(1, letter) + ":", std::nullopt};
    if (out.carry) {
        // A drive that DOS does not have; one that did not answer (a floppy
        // drive without a disk) is still a drive.
        if (dos::low16(out.ax) == 0x0F && dos::faultOfDosError(0x0F) == Fault::noDevice) return std::nullopt;
        return root;
    }
    std::string path = "/";
    for (size_t index = 0; index < sizeof folder && folder[index] != '\0'; ++index)
        path += folder[index] == '\\' ? '/' : folder[index];
    root.workingDirectory = path;
    return root;
}

// DOS resolves DOS names itself: the resolved DOS path is what DOS opens.
bool HostPlatform::systemResolvesNames() { return true; }

// The program keeps one 64 KB data segment for all its data, the screen's
// model and the renderer's rows included (rovan.ld): 4 KiB large writes
// (standard output's block, a file's, and the queue's entries for them) and
// a read-ahead of 32 records (3 KB of DIR.LST) leave them room.
size_t HostPlatform::outputBlockBytes() { return 4 * 1024; }
int64_t HostPlatform::readAheadRecords() { return 32; }

// Nothing looks for host names in DOS's folders while DOS resolves the
// names (systemResolvesNames): a host without that search has no folder
// stamps, listings or entry lookups to give, and says so as a failure
// rather than as an empty folder. The code segment has no room to spare.
FolderStamp HostPlatform::folderStamp(const std::string&) { return {}; }
Fault HostPlatform::listDirectory(const std::string&, const EntryVisitor&) { return Fault::other; }
EntryLookup HostPlatform::lookupEntry(const std::string&, const std::string&) {
    EntryLookup lookup;
    lookup.fault = Fault::other;
    return lookup;
}

OpenResult HostPlatform::openFile(const std::string& hostPath, Access access) {
    const std::string name = dosName(hostPath);
    Registers in;
    switch (access) {
        case Access::readOnly: in.ax = 0x3D00u | denyNone; break;
        case Access::writeOnly: in.ax = 0x3D01u | denyWrite; break;
        case Access::readWrite: in.ax = 0x3D02u | denyNone; break;
    }
    in.dx = dos::offsetOf(name.c_str());
    const Registers out = callMapped(in);
    if (out.carry) return {-1, faultOf(out)};
    const auto handle = static_cast<int>(out.ax & 0xFFFF);
    nameHashes[static_cast<size_t>(handle) % handleSlots] = hashOf(name);
    return {handle, Fault::none};
}

// DOS creates in compatibility mode, not with the sharing mode of the
// open: the new file is closed, and opened as an existing one.
bool HostPlatform::createOpensForWriting() { return false; }

OpenResult HostPlatform::createFile(const std::string& hostPath) {
    const std::string name = dosName(hostPath);
    Registers in;
    in.ax = 0x5B00;  // create a new file: an existing one is refused
    in.dx = dos::offsetOf(name.c_str());
    const Registers out = callMapped(in);
    if (out.carry) return {-1, faultOf(out)};
    return {static_cast<int>(out.ax & 0xFFFF), Fault::none};
}

Fault HostPlatform::closeFile(int handle) {
    Registers in;
    in.ax = 0x3E00;
    in.bx = static_cast<uint32_t>(handle);
    return faultOf(callMapped(in));
}

HandleInfo HostPlatform::inspectHandle(int handle) {
    HandleInfo info;
    Registers in;
    in.ax = 0x4400;
    in.bx = static_cast<uint32_t>(handle);
    const Registers out = callMapped(in);
    if (out.carry) {
        info.fault = faultOf(out);
        return info;
    }
    const uint16_t bits = dos::low16(out.dx);
    info.isCharacterDevice = (bits & 0x80) != 0;
    info.device = info.isCharacterDevice ? 0xFFFF : (bits & 0x3F);
    info.inode = nameHashes[static_cast<size_t>(handle) % handleSlots];
    return info;
}

// The sharing mode of the open keeps other programs out, as SHARE enforces
// it; there is nothing more to hold.
Fault HostPlatform::holdLock(int, bool) { return Fault::none; }

IoResult HostPlatform::readAt(int handle, int64_t offset, uint8_t* area, size_t length) {
    const IoResult moved = seekHandle(handle, offset, 0);
    if (moved.fault != Fault::none) return moved;
    size_t total = 0;
    while (total < length) {
        const size_t part = std::min<size_t>(length - total, 0x8000);
        Registers in;
        in.ax = 0x3F00;
        in.bx = static_cast<uint32_t>(handle);
        in.cx = part;
        in.dx = dos::offsetOf(area + total);
        const Registers out = callMapped(in);
        if (out.carry) return {static_cast<int64_t>(total), faultOf(out)};
        const uint16_t read = dos::low16(out.ax);
        total += read;
        if (read < part) break;
    }
    return {static_cast<int64_t>(total), Fault::none};
}

IoResult HostPlatform::writeFile(int handle, const uint8_t* bytes, size_t length) {
    if (length > 0xFFFF) length = 0xFFFF;
    Registers in;
    in.ax = 0x4000;
    in.bx = static_cast<uint32_t>(handle);
    in.cx = length;
    in.dx = dos::offsetOf(bytes);
    const Registers out = callMapped(in);
    if (out.carry) return {0, faultOf(out)};
    // A full disk takes less than it was given, with no error of its own.
    return {static_cast<int64_t>(out.ax & 0xFFFF), Fault::none};
}

IoResult HostPlatform::seek(int handle, int64_t offset, Whence whence) {
    const uint8_t method = whence == Whence::start ? 0 : whence == Whence::current ? 1 : 2;
    return seekHandle(handle, offset, method);
}

// Moved to its end and back, as DOS itself tells a length.
IoResult HostPlatform::fileLength(int handle) { return Files::fileLength(handle); }

// A write of no bytes sets the file's length to the position it stands at.
Fault HostPlatform::truncateAt(int handle, int64_t) {
    Registers in;
    in.ax = 0x4000;
    in.bx = static_cast<uint32_t>(handle);
    in.cx = 0;
    in.dx = 0;
    return faultOf(callMapped(in));
}

namespace {
std::array<uint16_t, handleSlots> deviceBitsBeforeRaw{};
std::array<bool, handleSlots> madeRaw{};
}  // namespace

Fault HostPlatform::makeRaw(int handle) {
    Registers in;
    in.ax = 0x4400;
    in.bx = static_cast<uint32_t>(handle);
    Registers out = callMapped(in);
    if (out.carry) return faultOf(out);
    const auto slot = static_cast<size_t>(handle) % handleSlots;
    deviceBitsBeforeRaw[slot] = dos::low16(out.dx) & 0xFF;
    in.ax = 0x4401;
    in.dx = deviceBitsBeforeRaw[slot] | 0x20;
    out = callMapped(in);
    if (out.carry) return faultOf(out);
    madeRaw[slot] = true;
    return Fault::none;
}

void HostPlatform::restoreDevice(int handle) {
    const auto slot = static_cast<size_t>(handle) % handleSlots;
    if (!madeRaw[slot]) return;
    madeRaw[slot] = false;
    Registers in;
    in.ax = 0x4401;
    in.bx = static_cast<uint32_t>(handle);
    in.dx = deviceBitsBeforeRaw[slot];
    (void)dos::callDos(in);
}

}  // namespace rovan::platform
