// rovan.exe as a whole process on Windows: started by CreateProcessW with
// the command line as typed, in a folder of the test's own, standard output
// redirected into a file and standard input from NUL, without a console (so
// the screen is the 80 x 25 grid in memory, as a Linux run without a
// controlling terminal). The test itself is a Windows program so that it can
// make what only Windows has: a file held open without sharing, a read-only
// attribute, short names, the NUL device.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratchFolder.h"
#include "tests/support/dirListFixtures.h"
#include "tests/support/reports.h"
#include "tests/support/usageScreen.h"

namespace {

using namespace std::string_literals;
using rovan::testing::blankTexts;
using rovan::testing::dirlstOf;
using rovan::testing::listingOf;
using rovan::testing::listOf;
using rovan::testing::padded;
using rovan::testing::readFile;
using rovan::testing::record;
using rovan::testing::reportedAddress;
using rovan::testing::ScratchFolder;
namespace fs = std::filesystem;

fs::path testProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

// The build puts rovan.exe one folder above the tests, and the test tools
// beside them.
fs::path rovanProgram() { return testProgramFolder().parent_path() / "rovan.exe"; }
fs::path faultProgram() { return testProgramFolder() / "rovan-fault.exe"; }
fs::path windowlessProgram() { return testProgramFolder() / "windowless-run.exe"; }

// The build copies the test data beside the tests.
fs::path dataFolder() { return testProgramFolder() / "data"; }

// The CPU time that the process has used, in 100 ns units.
ULONGLONG cpuTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

// Waits until the process ends or, when given, until the condition holds,
// for as long as the process works: it counts as stuck only once it has used
// no CPU for a minute. How long a run takes under Wine depends on the
// machine; a fixed deadline would fail a slow one. False when stuck.
template <typename Condition>
bool waitWhileWorking(HANDLE process, Condition condition) {
    ULONGLONG lastCpu = ~0ull;
    ULONGLONG stillSince = GetTickCount64();
    for (;;) {
        if (condition()) return true;
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return condition();
        const ULONGLONG cpu = cpuTimeOf(process);
        if (cpu != lastCpu) {
            lastCpu = cpu;
            stillSince = GetTickCount64();
        } else if (GetTickCount64() - stillSince > 60000) {
            return false;
        }
    }
}

bool waitWhileWorking(HANDLE process) {
    return waitWhileWorking(process, [] { return false; }) || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

struct Outcome {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
    std::string errorOutput;
};

enum class OutputKind { file, refusing };

// Starts rovan.exe with the command tail exactly as given (blanks and quotes
// included) and waits for it. Extra environment entries come before the
// test's own. Standard output is a file, or one that refuses every write (a
// handle open for reading only); standard error a file of its own.
Outcome runProgram(const fs::path& program, const ScratchFolder& folder, const std::wstring& tail,
                   const std::wstring& extraEnvironment = {}, OutputKind outputKind = OutputKind::file) {
    static const ScratchFolder outputFolder;
    const fs::path outputPath = outputFolder / "stdout.bin";
    const fs::path errorPath = outputFolder / "stderr.bin";
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto openOutput = [&inherited](const fs::path& path, DWORD access) {
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE output = openOutput(outputPath, outputKind == OutputKind::file ? GENERIC_WRITE : GENERIC_READ);
    const HANDLE error = openOutput(errorPath, GENERIC_WRITE);
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, 0, nullptr);
    Outcome run;
    if (output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) return run;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    std::wstring commandLine = L"\"" + program.wstring() + L"\"" + tail;

    std::wstring environment;
    if (!extraEnvironment.empty()) {
        environment = extraEnvironment;
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
            environment += std::wstring(entry) + L'\0';
        FreeEnvironmentStringsW(block);
        environment += L'\0';
    }

    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
        environment.empty() ? nullptr : environment.data(), folder.path().c_str(), &startup, &process);
    CloseHandle(output);
    CloseHandle(error);
    CloseHandle(input);
    if (!started) return run;
    if (!waitWhileWorking(process.hProcess)) TerminateProcess(process.hProcess, 0xFFFFFFFF);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.output = readFile(outputPath);
    run.errorOutput = readFile(errorPath);
    return run;
}

// A tail of bytes, each the character of that value.
std::wstring wideTail(const std::string& tail) {
    std::wstring wide;
    for (char byte : tail) wide += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return wide;
}

Outcome runRovan(const ScratchFolder& folder, const std::string& tail, const std::wstring& extraEnvironment = {},
                 OutputKind outputKind = OutputKind::file) {
    return runProgram(rovanProgram(), folder, wideTail(tail), extraEnvironment, outputKind);
}

Outcome runRovan(const ScratchFolder& folder, const std::wstring& tail) { return runProgram(rovanProgram(), folder, tail); }

std::string blankRecords(int count) { return listOf(count, blankTexts); }
std::string blankLines(int from, int to) { return dirlstOf(from, to, blankTexts); }
std::string blankScreenLines(int from, int to) { return listingOf(from, to, blankTexts); }

// --- Dumps, byte for byte ---------------------------------------------------------

// The expected bytes are the Linux build's dump of examples/DIR.LST, its
// redirected output and its dirlst.o (data/example.screen and
// data/example.dirlst), made again whenever the example changes.
TEST(Dump, TheExampleListGivesTheSameBytesAsOnLinux) {
    ScratchFolder folder;
    folder.write("DIR.LST", readFile(dataFolder() / "example.lst"));
    const Outcome run = runRovan(folder, " DIR.LST");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, readFile(dataFolder() / "example.screen"));
    EXPECT_EQ(folder.read("dirlst.o"), readFile(dataFolder() / "example.dirlst"));
}

struct DumpCase {
    const char* name;
    std::string file;
    std::string dirlst;
    std::string screenEnd;  // the last bytes of the redirected output
};

// Named by their case in the test list, not by their bytes.
void PrintTo(const DumpCase& dumpCase, std::ostream* out) { *out << dumpCase.name; }

class DumpTable : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpTable, RedirectedOutputAndDirlstHoldExactlyTheListings) {
    ScratchFolder folder;
    folder.write("DIR.LST", GetParam().file);
    const Outcome run = runRovan(folder, " dir.lst");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(folder.read("dirlst.o"), GetParam().dirlst);
    const std::string& end = GetParam().screenEnd;
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end);
}

std::string everyByteFile() {
    std::string file;
    for (int r = 0; r < 3; ++r) {
        std::string texts[3];
        for (int t = 0; t < 3; ++t) {
            const size_t width = t == 2 ? 35 : 30;
            for (size_t i = 0; i < width; ++i) texts[t] += static_cast<char>((r * 95 + t * 32 + i) % 256);
            texts[t].back() = 'E';
        }
        file += texts[0] + texts[1] + texts[2] + '\xff';
    }
    return file;
}

std::string everyByteDirlst() {
    const std::string file = everyByteFile();
    std::string lines;
    for (int r = 0; r < 3; ++r) {
        const std::string bytes = file.substr(static_cast<size_t>(r) * 96, 96);
        lines += " " + std::to_string(r + 1) + "~" + bytes.substr(0, 30) + "~" + bytes.substr(30, 30) + "~" +
                 bytes.substr(60, 35) + "\r\n";
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DumpTable,
    ::testing::Values(
        DumpCase{"seventhRecord", blankRecords(6) + record("ALPHA", "BRAVO TWO", "Charlie  three"),
                 blankLines(1, 6) + " 7~ALPHA~BRAVO TWO~Charlie  three\r\n",
                 "      7           Charlie  three                     \r\n"},
        DumpCase{"allBlank", blankRecords(204), blankLines(1, 204), blankScreenLines(203, 204)},
        DumpCase{"fiveDigitsAndAZeroByte",
                 blankRecords(12344) + std::string(30, ' ') + "X\0"s + std::string(28, ' ') +
                     "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI" + '\x02',
                 blankLines(1, 12344) + " 12345~~X\0~ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI\r\n"s,
                 "      12345           ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI\r\n"},
        DumpCase{"tabAndTildes", blankRecords(2) + record("A B", "x~y", "P\tQ"),
                 blankLines(1, 2) + " 3~A B~x~y~P\tQ\r\n",
                 "      3           P\tQ" + std::string(32, ' ') + "\r\n"},
        DumpCase{"shortLastRecord", padded("ONE", 30) + padded("TWO", 19),
                 " 1~ONE~TWO" + std::string(16, ' ') + std::string(11, '\0') + "~" + std::string(35, '\0') + "\r\n",
                 "      1           \r\n"},
        DumpCase{"everyByteValue", everyByteFile(), everyByteDirlst(), ""},
        DumpCase{"largestCount", blankRecords(32767), blankLines(1, 32767), blankScreenLines(32766, 32767)}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

TEST(Dump, AnEmptyListGivesAnEmptyDirlstAndNoLines) {
    ScratchFolder folder;
    folder.write("DIR.LST", "");
    folder.write("dirlst.o", "old content");
    const Outcome run = runRovan(folder, " dir.lst");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folder.read("dirlst.o"), "");
}

TEST(Dump, AListTooLongToCountReportsOverflowAndLeavesDirlstEmpty) {
    ScratchFolder folder;
    folder.write("DIR.LST", std::string(3'145'680, ' '));
    folder.write("dirlst.o", "old content");
    const Outcome run = runRovan(folder, " dir.lst");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(reportedAddress(run.output, "Overflow"), "") << run.output;
    EXPECT_EQ(folder.read("dirlst.o"), "");
}

TEST(Dump, AReadOnlyListIsDumped) {
    ScratchFolder folder;
    folder.write("DIR.LST", record("A", "B", "C"));
    ASSERT_TRUE(SetFileAttributesW((folder / "DIR.LST").c_str(), FILE_ATTRIBUTE_READONLY));
    const Outcome run = runRovan(folder, " dir.lst");
    SetFileAttributesW((folder / "DIR.LST").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.output, "      1           C" + std::string(34, ' ') + "\r\n");
    EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~C\r\n");
}

// NUL is the device wherever it stands, as on DOS: it has no length, so the
// dump is empty and ends normally.
TEST(Dump, NulAsTheInputIsTheDeviceAndGivesAnEmptyDump) {
    ScratchFolder folder;
    const Outcome run = runRovan(folder, " nul");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folder.read("dirlst.o"), "");
    EXPECT_FALSE(folder.exists("nul"));
}

// --- Names: the command line as typed, letter case, short and long names -----

TEST(Names, TheListIsFoundByAnyLetterCaseByItsShortNameAndByItsLongName) {
    ScratchFolder folder;
    fs::create_directories(folder / "Board Files");
    folder.write("Board Files/my-board-dir.lst", record("A", "B", "C"));
    std::wstring shortFolder(MAX_PATH, L'\0');
    shortFolder.resize(GetShortPathNameW((folder / "Board Files").c_str(), shortFolder.data(), MAX_PATH));
    const std::string shortName = fs::path(shortFolder).filename().string();
    ASSERT_FALSE(shortName.empty());
    ASSERT_EQ(shortName.find(' '), std::string::npos) << shortName;

    const Outcome run = runRovan(folder, " " + shortName + "\\MY-BOARD-DIR.LST");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "      1           C" + std::string(34, ' ') + "\r\n");
    EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~C\r\n");
}

TEST(Names, AQuotedFirstWordIsTheNameWhenItIsThereElseItIsCutAtItsBlanks) {
    ScratchFolder folder;
    fs::create_directories(folder / "Ann Lee" / "PCB");
    folder.write("Ann Lee/PCB/DIR.LST", record("A", "B", "C"));
    const std::string listing = "      1           C" + std::string(34, ' ') + "\r\n";
    const std::string whole = (folder / "Ann Lee" / "PCB" / "DIR.LST").string();
    for (const std::string& tail : std::vector<std::string>{" \"" + whole + "\"", "  \"ann lee\\pcb\\dir.lst\" extra", " \"Ann Lee\\PCB\\DIR.LST"}) {
        const Outcome run = runRovan(folder, tail);
        EXPECT_EQ(run.output, listing) << tail;
        EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~C\r\n") << tail;
        fs::remove(folder / "dirlst.o");
    }
    // Not there: the quotes were the host's quoting, as a POSIX shell's are,
    // and the tail is cut at its blanks as on Linux: "Ann" and "dir.lst"
    // are missing, and "dirlst.o " is dirlst.o, already open as the input.
    for (const std::string tail : {" \"Ann Lee\\PCB\\NOSUCH.LST\"", " \"dir.lst\""}) {
        EXPECT_NE(reportedAddress(runRovan(folder, tail).output, "File not found"), "") << tail;
        EXPECT_FALSE(folder.exists("dirlst.o")) << tail;
    }
    folder.write("dirlst.o", record("A", "B", "C"));
    EXPECT_NE(reportedAddress(runRovan(folder, " \"dirlst.o \"").output, "File already open"), "");
    fs::remove(folder / "dirlst.o");
    // Unquoted, the first word is the name.
    EXPECT_NE(reportedAddress(runRovan(folder, " Ann Lee\\PCB\\DIR.LST").output, "File not found"), "");
    // Blanks before the name are skipped; words after it are not looked at.
    folder.write("DIR.LST", record("A", "B", "C"));
    const Outcome run = runRovan(folder, "   dir.lst   extra words");
    EXPECT_EQ(run.output, listing);
}

TEST(Names, ANameOutsideTheCodePageIsFoundByTheFormTyped) {
    for (const std::wstring name : {L"zdj\u0119cia", L"\u65e5\u672c", L"\u65e5\u672c-\u0119-very-long-name"}) {
        ScratchFolder folder;
        ASSERT_TRUE(CreateDirectoryW((folder.path() / name).c_str(), nullptr));
        const std::string list = record("A", "B", "C");
        const HANDLE file = CreateFileW((folder.path() / name / L"dir.lst").c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, list.data(), static_cast<DWORD>(list.size()), &written, nullptr);
        CloseHandle(file);

        for (const std::wstring& tail : std::vector<std::wstring>{L" " + name + L"\\dir.lst", L" .\\" + name + L"\\DIR.LST",
                                         L" \"" + (folder.path() / name / L"dir.lst").wstring() + L"\""}) {
            const Outcome run = runRovan(folder, tail);
            EXPECT_EQ(run.output, "      1           C" + std::string(34, ' ') + "\r\n");
            EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~C\r\n");
            fs::remove(folder / "dirlst.o");
        }
        // Missing, the report is the one it always was.
        const Outcome missing = runRovan(folder, L" " + name + L"x\\dir.lst");
        EXPECT_NE(reportedAddress(missing.output, "Path not found"), "") << missing.output;
        const Outcome missingFile = runRovan(folder, L" " + name + L"\\none.lst");
        EXPECT_NE(reportedAddress(missingFile.output, "File not found"), "") << missingFile.output;
        EXPECT_FALSE(folder.exists("dirlst.o"));
    }
}

// A file of the test's own under a name of any characters, in folders made
// on the way.
void writeWide(const ScratchFolder& folder, const std::wstring& name, const std::string& bytes) {
    const fs::path path = folder.path() / name;
    fs::create_directories(path.parent_path());
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.string();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

struct TypedNameCase {
    const char* name;
    std::wstring tail;
    // The list whose dump is expected ("" for the report below), by its
    // third text.
    std::string dumped;
    std::string message;
};

void PrintTo(const TypedNameCase& nameCase, std::ostream* out) { *out << nameCase.name; }

class TypedNames : public ::testing::TestWithParam<TypedNameCase> {};

// The folder holds lists under names that the code page carries and names
// that it lacks, with blanks among them, each list with its own third text.
// A name is the one typed, character for character: the characters of
// another word never stand in for a "?", and the host's habit of dropping
// trailing dots and blanks finds no other file.
TEST_P(TypedNames, EachNameDumpsItsOwnListOrIsRefusedLeavingDirlstAlone) {
    ScratchFolder folder;
    const struct {
        std::wstring name;
        const char* text3;
    } lists[] = {
        {L"d.lst", "plain"},
        {L"\u017c.lst", "z with dot"},
        {L"\u017c \u017a.lst", "two with a blank"},
        {L"\u65e5\u672c \u8a9e.lst", "cjk with a blank"},
        {L"\u017c b\\d.lst", "in a folder with a blank"},
        {L"\u017c\\a.lst", "in the folder z"},
    };
    for (const auto& list : lists) writeWide(folder, list.name, record("A", "B", list.text3));
    folder.write("dirlst.o", "keep me");

    const Outcome run = runRovan(folder, GetParam().tail);
    EXPECT_EQ(run.exitCode, 0u);
    if (GetParam().dumped.empty()) {
        EXPECT_NE(reportedAddress(run.output, GetParam().message), "") << run.output;
        EXPECT_EQ(folder.read("dirlst.o"), "keep me");
    } else {
        EXPECT_EQ(run.output, "      1           " + padded(GetParam().dumped, 35) + "\r\n");
        EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~" + GetParam().dumped + "\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedNames,
    ::testing::Values(
        TypedNameCase{"plain", L" d.lst", "plain", ""},
        TypedNameCase{"outsideTheCodePage", L" \u017c.lst", "z with dot", ""},
        // A "?" typed in word 0 is a wildcard, whatever another word holds.
        TypedNameCase{"questionMarkAlone", L" ?.lst", "", "Bad file name"},
        TypedNameCase{"questionMarkBesideAWordItsCodePageFormMatches", L" ?.lst \u017c.lst", "", "Bad file name"},
        TypedNameCase{"questionMarkFolderBesideAWord", L" ?\\a.lst \u017c", "", "Path not found"},
        // Quoted, blanks and characters outside the code page stay together.
        TypedNameCase{"quotedWithABlank", L" \"\u017c \u017a.lst\"", "two with a blank", ""},
        TypedNameCase{"quotedCjkWithABlank", L" \"\u65e5\u672c \u8a9e.lst\"", "cjk with a blank", ""},
        TypedNameCase{"quotedFolderWithABlank", L" \"\u017c b\\d.lst\"", "in a folder with a blank", ""},
        // Trailing dots: a second dot, or a quote once the quoted name is
        // found nowhere, as on Linux.
        TypedNameCase{"trailingDot", L" d.lst.", "", "Bad file name"},
        TypedNameCase{"trailingDots", L" d.lst...", "", "Bad file name"},
        TypedNameCase{"trailingDotOutsideTheCodePage", L" \u017c.lst.", "", "Bad file name"},
        TypedNameCase{"quotedTrailingDot", L" \"d.lst.\"", "", "Bad file name"},
        // A blank is no character that the host drops here: it is the
        // fourth of the extension, which keeps three, as on Linux.
        TypedNameCase{"quotedTrailingBlank", L" \"d.lst \"", "plain", ""}),
    [](const ::testing::TestParamInfo<TypedNameCase>& info) { return std::string(info.param.name); });

// A working folder far below the drive's root: its DOS form is longer than
// the 128 characters of a path, which a DOS current folder never was. The
// list in it is still dumped, and what is typed keeps the limit.
TEST(Names, AListInAWorkingFolderDeeperThanAnyDosPathIsDumped) {
    ScratchFolder folder;
    fs::path deep = folder.path();
    for (int level = 1; level <= 12; ++level) deep /= "folder" + std::to_string(10 + level);
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 140u);
    std::ofstream(deep / "DIR.LST", std::ios::binary) << record("A", "B", "C");

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    const ScratchFolder place;
    const fs::path output = place / "out.txt";
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = out;
    const auto runIn = [&](const std::wstring& tail) {
        std::wstring line = L"\"" + rovanProgram().wstring() + L"\"" + tail;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, deep.c_str(),
                            &startup, &process))
            return false;
        if (!waitWhileWorking(process.hProcess)) TerminateProcess(process.hProcess, 0xFFFFFFFF);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    };
    ASSERT_TRUE(runIn(L" dir.lst"));
    EXPECT_EQ(readFile(deep / "dirlst.o"), " 1~A~B~C\r\n");
    fs::remove(deep / "dirlst.o");
    // Typed, a path of more than 128 characters is a bad name, deep or not.
    std::wstring longName = L" ";
    for (int part = 0; part < 70; ++part) longName += L"a\\";
    ASSERT_TRUE(runIn(longName + L"x.lst"));
    CloseHandle(out);
    EXPECT_NE(reportedAddress(readFile(output), "Bad file name"), "") << readFile(output);
    EXPECT_FALSE(fs::exists(deep / "dirlst.o"));
}

TEST(Names, NoNameShowsTheUsageScreen) {
    ScratchFolder folder;
    const Outcome run = runRovan(folder, "");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(rovan::testing::usageScreenDifference(run.output), "");
    EXPECT_FALSE(folder.exists("dirlst.o"));
}

// --- Reports --------------------------------------------------------------------

struct ReportCase {
    const char* name;
    std::string tail;
    std::string message;
};

void PrintTo(const ReportCase& reportCase, std::ostream* out) { *out << reportCase.name; }

class ReportTable : public ::testing::TestWithParam<ReportCase> {};

// Every one of these is raised by the open of the input: the same call of
// the flow, so the same address; an existing dirlst.o is left as it was.
TEST_P(ReportTable, TheOpenOfTheInputReportsAndLeavesDirlstAlone) {
    ScratchFolder folder;
    folder.write("dirlst.o", "keep me");
    const Outcome run = runRovan(folder, GetParam().tail);
    EXPECT_EQ(run.exitCode, 0u);
    const std::string address = reportedAddress(run.output, GetParam().message);
    ASSERT_NE(address, "") << run.output;
    EXPECT_EQ(address, reportedAddress(runRovan(folder, " missing.lst").output, "File not found"));
    EXPECT_EQ(folder.read("dirlst.o"), "keep me");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReportTable,
    ::testing::Values(ReportCase{"missingFile", " missing.lst", "File not found"},
                      ReportCase{"missingFolder", " nowhere\\dir.lst", "Path not found"},
                      ReportCase{"forbiddenCharacter", " a+b.lst", "Bad file name"},
                      ReportCase{"deviceName", " LPT1:dir.lst", "Device unavailable"},
                      ReportCase{"driveWithoutRoot", " q:\\dir.lst", "Device unavailable"},
                      ReportCase{"driveLetterOutOfRange", " 1:dir.lst", "Device unavailable"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(Reports, AMissingInputIsNotCreated) {
    ScratchFolder folder;
    const Outcome run = runRovan(folder, " new.lst");
    EXPECT_NE(reportedAddress(run.output, "File not found"), "") << run.output;
    EXPECT_FALSE(folder.exists("new.lst"));
    EXPECT_FALSE(folder.exists("dirlst.o"));
}

// A handle of another process that shares nothing: every try of the open
// meets a sharing violation.
HANDLE holdWithoutSharing(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(Reports, AListHeldOpenWithoutSharingIsPermissionDenied) {
    ScratchFolder folder;
    folder.write("DIR.LST", record("A", "B", "C"));
    const HANDLE held = holdWithoutSharing(folder / "DIR.LST");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome run = runRovan(folder, " dir.lst");
    CloseHandle(held);
    EXPECT_NE(reportedAddress(run.output, "Permission denied"), "") << run.output;
}

// Another program writing dirlst.o, even one that would let others write
// too: rovan denies other writers, so it cannot share the file with one.
TEST(Reports, ADirlstThatAnotherProgramWritesIsPermissionDeniedAndKeepsItsBytes) {
    ScratchFolder folder;
    folder.write("DIR.LST", record("A", "B", "C"));
    folder.write("dirlst.o", "the other run's");
    const HANDLE held = CreateFileW((folder / "dirlst.o").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Outcome run = runRovan(folder, " dir.lst");
    CloseHandle(held);
    EXPECT_NE(reportedAddress(run.output, "Permission denied"), "") << run.output;
    EXPECT_EQ(folder.read("dirlst.o"), "the other run's");
}

struct LockCase {
    const char* name;
    const char* file;  // the file that another program locks
    bool exclusive;
    bool wholeFile;  // else record 50 alone
    bool dumps;      // else Permission denied
};

void PrintTo(const LockCase& lockCase, std::ostream* out) { *out << lockCase.name; }

class OtherProgramsLocks : public ::testing::TestWithParam<LockCase> {};

// Another program holds a byte-range lock (LockFileEx) on the list or on
// dirlst.o, over the whole file or over record 50, through a handle that
// reads and shares everything. The list is read under a shared lock and dirlst.o written
// under an exclusive one: what conflicts is Permission denied, with both
// files as they were; what does not is dumped.
TEST_P(OtherProgramsLocks, ConflictIsPermissionDeniedAndTouchesNothing) {
    ScratchFolder folder;
    const auto textsOf = [](int number) {
        return rovan::testing::Texts{"ONE", "TWO", "Record " + std::to_string(number)};
    };
    const std::string list = listOf(60, textsOf);
    folder.write("DIR.LST", list);
    folder.write("dirlst.o", "keep me");
    // Open for reading only, so that no share mode stands in the way: the
    // lock alone decides.
    const HANDLE held = CreateFileW((folder / GetParam().file).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OVERLAPPED where{};
    where.Offset = GetParam().wholeFile ? 0 : 49 * 96;
    const DWORD length = GetParam().wholeFile ? MAXDWORD : 96;
    ASSERT_TRUE(LockFileEx(held, (GetParam().exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           length, GetParam().wholeFile ? MAXDWORD : 0, &where));
    const Outcome run = runRovan(folder, " dir.lst");
    UnlockFileEx(held, 0, length, GetParam().wholeFile ? MAXDWORD : 0, &where);
    CloseHandle(held);

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(folder.read("DIR.LST"), list);
    if (GetParam().dumps) {
        EXPECT_EQ(folder.read("dirlst.o"), dirlstOf(1, 60, textsOf));
    } else {
        EXPECT_NE(reportedAddress(run.output, "Permission denied"), "") << run.output;
        EXPECT_EQ(folder.read("dirlst.o"), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, OtherProgramsLocks,
    ::testing::Values(LockCase{"listSharedWhole", "DIR.LST", false, true, true},
                      LockCase{"listSharedRecord", "DIR.LST", false, false, true},
                      LockCase{"listExclusiveWhole", "DIR.LST", true, true, false},
                      LockCase{"listExclusiveRecord", "DIR.LST", true, false, false},
                      LockCase{"dirlstSharedWhole", "dirlst.o", false, true, false},
                      LockCase{"dirlstSharedRecord", "dirlst.o", false, false, false},
                      LockCase{"dirlstExclusiveWhole", "dirlst.o", true, true, false},
                      LockCase{"dirlstExclusiveRecord", "dirlst.o", true, false, false}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// A first run whose standard output is a pipe that nobody reads yet: it
// stops at its first block of listing, with dirlst.o open.
class BlockedRun {
public:
    BlockedRun(const ScratchFolder& folder, const std::string& tail) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE writeEnd = INVALID_HANDLE_VALUE;
        if (!CreatePipe(&readEnd_, &writeEnd, &inherited, 4096)) return;
        SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = writeEnd;  // never read: the run is redirected
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        std::wstring commandLine = L"\"" + rovanProgram().wstring() + L"\"";
        for (char byte : tail) commandLine += static_cast<wchar_t>(static_cast<unsigned char>(byte));
        started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                  folder.path().c_str(), &startup, &process_) != 0;
        CloseHandle(writeEnd);
    }
    ~BlockedRun() {
        if (started_) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (readEnd_ != INVALID_HANDLE_VALUE) CloseHandle(readEnd_);
    }
    BlockedRun(const BlockedRun&) = delete;
    BlockedRun& operator=(const BlockedRun&) = delete;

    bool started() const { return started_; }
    // Waits, while the run works, until the condition holds.
    template <typename Condition>
    bool waitFor(Condition condition) const {
        return waitWhileWorking(process_.hProcess, condition);
    }
    // Reads everything the run writes until it ends; its exit code.
    DWORD finish() {
        char block[4096];
        DWORD read = 0;
        while (ReadFile(readEnd_, block, sizeof(block), &read, nullptr) && read > 0) {
        }
        if (!waitWhileWorking(process_.hProcess)) TerminateProcess(process_.hProcess, 0xFFFFFFFF);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    HANDLE readEnd_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Whether another program has the file open in a way that denies writers.
bool deniesWriters(const fs::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

TEST(Reports, ASecondRunWritingTheSameDirlstIsPermissionDenied) {
    ScratchFolder folder;
    folder.write("DIR.LST", blankRecords(5000));
    folder.write("dirlst.o", "");
    BlockedRun first(folder, " dir.lst");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitFor([&] { return deniesWriters(folder / "dirlst.o"); }))
        << "the first run never held dirlst.o";

    ScratchFolder elsewhere;
    elsewhere.write("DIR.LST", record("A", "B", "C"));
    const std::string sameDirlst = " ..\\" + elsewhere.path().filename().string() + "\\DIR.LST";
    // The second run reads its own list but writes the same dirlst.o.
    const Outcome second = runRovan(folder, sameDirlst);
    EXPECT_NE(reportedAddress(second.output, "Permission denied"), "") << second.output;

    EXPECT_EQ(first.finish(), 0u);
    EXPECT_EQ(folder.read("dirlst.o"), blankLines(1, 5000));
}

TEST(Reports, TwoRunsMayReadTheSameListAtOnce) {
    ScratchFolder folder;
    ScratchFolder other;
    folder.write("DIR.LST", record("A", "B", "C"));
    // An open of the list for reading and writing, sharing everything, as a
    // run that reads it holds it.
    const HANDLE reading = CreateFileW((folder / "DIR.LST").c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    const Outcome run = runRovan(other, " ..\\" + folder.path().filename().string() + "\\DIR.LST");
    CloseHandle(reading);
    EXPECT_EQ(other.read("dirlst.o"), " 1~A~B~C\r\n") << run.output;
}

// Windows refuses to open a read-only file for writing. Wine keeps the
// attribute as the file's Unix modes, which do not stop root: there the
// refusal cannot be shown.
bool readOnlyRefusesWriting(const fs::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    CloseHandle(handle);
    return false;
}

// The input is dirlst.o under another name: it must not be cut and
// overwritten while it is read.
TEST(Reports, AHardLinkToDirlstAsTheInputIsFileAlreadyOpen) {
    ScratchFolder folder;
    folder.write("dirlst.o", record("A", "B", "C"));
    ASSERT_TRUE(CreateHardLinkW((folder / "link.lst").c_str(), (folder / "dirlst.o").c_str(), nullptr));
    const Outcome run = runRovan(folder, " link.lst");
    EXPECT_NE(reportedAddress(run.output, "File already open"), "") << run.output;
    EXPECT_EQ(folder.read("dirlst.o"), record("A", "B", "C"));
}

TEST(Reports, AReadOnlyDirlstIsAnAccessError) {
    ScratchFolder folder;
    folder.write("DIR.LST", record("A", "B", "C"));
    folder.write("dirlst.o", "old");
    ASSERT_TRUE(SetFileAttributesW((folder / "dirlst.o").c_str(), FILE_ATTRIBUTE_READONLY));
    if (!readOnlyRefusesWriting(folder / "dirlst.o")) {
        SetFileAttributesW((folder / "dirlst.o").c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system lets a read-only file be opened for writing (Wine as root)";
    }
    const Outcome run = runRovan(folder, " dir.lst");
    SetFileAttributesW((folder / "dirlst.o").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(reportedAddress(run.output, "Path/File access error"), "") << run.output;
    EXPECT_EQ(folder.read("dirlst.o"), "old");
}

TEST(Reports, TheAddressIsTheSameOnEveryRunAndNamesTheFlowsCall) {
    ScratchFolder folder;
    folder.write("DIR.LST", std::string(3'145'680, ' '));
    const std::string overflow = reportedAddress(runRovan(folder, " dir.lst").output, "Overflow");
    const std::string again = reportedAddress(runRovan(folder, " dir.lst").output, "Overflow");
    const std::string open = reportedAddress(runRovan(folder, " missing.lst").output, "File not found");
    ASSERT_NE(overflow, "");
    EXPECT_EQ(overflow, again);
    // A later call of the flow than the open of the input, and both within
    // the program's image.
    EXPECT_NE(overflow, open);
    EXPECT_EQ(overflow.substr(0, 2), "00");
}

// --- Drives ---------------------------------------------------------------------

// A folder of the test's own on another fixed drive than the scratch
// folders' (Wine's Z:, say), removed at the end; no path when the machine
// has no other drive to write on.
class FolderOnAnotherDrive {
public:
    explicit FolderOnAnotherDrive(wchar_t busyDrive) {
        const DWORD drives = GetLogicalDrives();
        for (wchar_t letter = L'C'; letter <= L'Z' && path_.empty(); ++letter) {
            if (towupper(busyDrive) == letter || (drives & (1u << (letter - L'A'))) == 0) continue;
            const std::wstring root = std::wstring(1, letter) + L":\\";
            if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
            for (const std::wstring& parent : {root + L"tmp\\", root}) {
                const fs::path candidate = parent + L"rovan-drive-" + std::to_wstring(GetCurrentProcessId());
                if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                    path_ = candidate;
                    break;
                }
            }
        }
    }
    ~FolderOnAnotherDrive() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    FolderOnAnotherDrive(const FolderOnAnotherDrive&) = delete;
    FolderOnAnotherDrive& operator=(const FolderOnAnotherDrive&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(Drives, AnotherDriveIsReachedByItsLetterFromItsRootOrItsOwnCurrentFolder) {
    ScratchFolder folder;
    const FolderOnAnotherDrive board(folder.path().wstring().front());
    if (board.path().empty()) GTEST_SKIP() << "no other fixed drive to write on";
    fs::create_directories(board.path() / "pcb");
    {
        std::ofstream list(board.path() / "pcb" / "DIR.LST", std::ios::binary);
        list << record("A", "B", "C");
    }
    const std::string drive = board.path().string().substr(0, 2);
    const std::string below = board.path().string().substr(2);
    const std::string line = "      1           C" + std::string(34, ' ') + "\r\n";

    EXPECT_EQ(runRovan(folder, " " + drive + below + "\\pcb\\dir.lst").output, line);
    EXPECT_EQ(folder.read("dirlst.o"), " 1~A~B~C\r\n");
    // The drive's own current folder, as the command prompt keeps it for
    // its children in the "=X:" entry: a name after the bare letter starts
    // there.
    const std::wstring current = L"=" + board.path().wstring().substr(0, 2) + L"=" + (board.path() / "pcb").wstring();
    EXPECT_EQ(runRovan(folder, " " + drive + "dir.lst", current + L'\0').output, line);
    EXPECT_NE(reportedAddress(runRovan(folder, " " + drive + "\\nowhere\\dir.lst").output, "Path not found"), "");
}

// The drive letter and the current folder are part of the resolved name:
// the input written with them is still the dirlst.o that the dump writes.
TEST(Drives, TheInputNamedWithTheCurrentDriveIsStillDirlst) {
    ScratchFolder folder;
    folder.write("dirlst.o", record("A", "B", "C"));
    const std::string letter = folder.path().string().substr(0, 1);
    ASSERT_EQ(folder.path().string().substr(1, 1), ":");
    EXPECT_NE(reportedAddress(runRovan(folder, " " + letter + ":dirlst.o").output, "File already open"), "");
}

TEST(Reports, AReportThatStandardOutputRefusesGoesToStandardError) {
    ScratchFolder folder;
    const Outcome refused = runRovan(folder, " missing.lst", {}, OutputKind::refusing);
    EXPECT_EQ(refused.exitCode, 0u);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(reportedAddress(refused.errorOutput, "File not found"), "") << refused.errorOutput;
    // Taken by standard output, it is not written twice.
    const Outcome taken = runRovan(folder, " missing.lst");
    EXPECT_NE(reportedAddress(taken.output, "File not found"), "");
    EXPECT_EQ(taken.errorOutput, "");
}

// A console without a window (CREATE_NO_WINDOW: a launcher, a service, a
// scheduled task) has no key that anyone could press: the report is shown
// and the run ends at once, with no prompt. windowless-run is started so and
// runs rovan.exe on its console, both standard streams on it.
TEST(Reports, AConsoleWithoutAWindowGetsTheReportAndNoKeyPrompt) {
    ScratchFolder folder;
    folder.write("dirlst.o", "keep me");
    const std::wstring commandLine = L"\"" + windowlessProgram().wstring() + L"\" found.txt \"" +
                                     rovanProgram().wstring() + L"\" missing.lst";
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               folder.path().c_str(), &startup, &process));
    if (!waitWhileWorking(process.hProcess)) TerminateProcess(process.hProcess, 0xFFFFFFFF);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const std::string found = folder.read("found.txt");
    ASSERT_NE(found.find("window: none\ninput: console\noutput: console\n"), std::string::npos) << found;
    EXPECT_NE(found.find("ended: by itself, exit code 0\n"), std::string::npos) << found;
    EXPECT_NE(found.find("\nrow: File not found in module ROVAN    at address "), std::string::npos) << found;
    EXPECT_EQ(found.find("Hit any key"), std::string::npos) << found;
    EXPECT_EQ(folder.read("dirlst.o"), "keep me");
}

// --- Arithmetic faults --------------------------------------------------------

struct FaultCase {
    const char* action;
    const char* message;
};

void PrintTo(const FaultCase& faultCase, std::ostream* out) { *out << faultCase.action; }

class ArithmeticFault : public ::testing::TestWithParam<FaultCase> {};

// The unit's own exception, caught by the vectored handler, ends the run
// with its report after what was printed before it.
TEST_P(ArithmeticFault, BecomesItsReport) {
    ScratchFolder folder;
    const Outcome run = runProgram(faultProgram(), folder, wideTail(" "s + GetParam().action));
    EXPECT_EQ(run.exitCode, 0u);
    const std::string line = "rovan-fault line\r\n";
    ASSERT_EQ(run.output.substr(0, line.size()), line) << run.output;
    EXPECT_NE(reportedAddress(run.output.substr(line.size()), GetParam().message), "") << run.output;
}

INSTANTIATE_TEST_SUITE_P(Faults, ArithmeticFault,
                         ::testing::Values(FaultCase{"divide", "Division by zero"},
                                           FaultCase{"integer-divide", "Division by zero"},
                                           FaultCase{"overflow", "Overflow"}, FaultCase{"invalid", "Overflow"}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             std::string name = info.param.action;
                             std::erase(name, '-');
                             return name;
                         });

TEST(Environment, TheNo87EntryIsEchoedFirst) {
    ScratchFolder folder;
    folder.write("DIR.LST", record("A", "B", "C"));
    const Outcome run = runRovan(folder, " dir.lst", L"NO87=   no coprocessor here"s + L'\0');
    EXPECT_EQ(run.output.substr(0, 21), "no coprocessor here\r\n");
}

}  // namespace
