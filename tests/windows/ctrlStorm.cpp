// A test-only program for Windows: runs rovan.exe on the console it shares,
// again and again, and sends Ctrl-C and Ctrl-Break to that console every
// few milliseconds from the moment each run is created until it ends. Every
// run must end by itself with exit code 0, having written the whole
// dirlst.o and shown the last record. console-tests runs it on Wine's
// console in tmux.
//
//   ctrl-storm ROVAN.EXE RUNS RESULT-FILE PROGRESS-FILE
//
// The current folder holds DIR.LST. RESULT-FILE gets one line per run and,
// last, "agreed" when every run passed. PROGRESS-FILE is written anew a few
// times a second for as long as the series goes on, so that whoever waits
// for this program sees it at work even while a run shows nothing.
//
// Nothing may keep the verdict from coming. Under Wine, GetProcessTimes
// on another process answers with the caller's own times, so a frozen run
// looked busy for as long as this program looked at it: the run's CPU time
// comes from the host's list of processes instead. Wine's handling of an
// event can freeze or crash the process it reaches (it allocates memory
// inside the interrupted thread), so the events do not reach this program:
// a process of its own in another process group starts each run and sends
// them. No call into the host holds up the verdict either: the window is
// read on a thread of its own, the thread that judges the run makes no
// console call while the run goes on, and the first thread only waits and
// ends the series if the series itself stands still.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/waiting.h"

namespace {

using rovan::testing::ProgressDeadline;
using std::chrono::milliseconds;

// The storm is not this program's: it counts any event that reaches it
// all the same, and goes on.
std::atomic<long> eventsReceived{0};

BOOL WINAPI countEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    ++eventsReceived;
    return TRUE;
}

std::string readWhole(const char* name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Appends to a file, opened anew each time: both the series and the first
// thread write the result file.
void appendTo(const std::string& name, const std::string& text) {
    const HANDLE file = CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

void writeAnew(const std::string& name, const std::string& text) {
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// What dirlst.o holds after a whole dump of the list.
std::string expectedDirlst(const std::string& list) {
    std::string lines;
    for (size_t at = 0, number = 1; at + 96 <= list.size(); at += 96, ++number)
        lines += " " + std::to_string(number) + "~" + trimmed(list.substr(at, 30)) + "~" +
                 trimmed(list.substr(at + 30, 30)) + "~" + trimmed(list.substr(at + 60, 35)) + "\r\n";
    return lines;
}

// Calls the function with each row of the console's window, trailing
// blanks aside, until it returns true.
template <typename Row>
void forEachWindowRow(Row row) {
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (GetConsoleScreenBufferInfo(output, &buffer)) {
        const SHORT width = static_cast<SHORT>(buffer.srWindow.Right - buffer.srWindow.Left + 1);
        for (SHORT at = buffer.srWindow.Top; at <= buffer.srWindow.Bottom; ++at) {
            std::string cells(static_cast<size_t>(width), ' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterA(output, cells.data(), static_cast<DWORD>(width),
                                        COORD{buffer.srWindow.Left, at}, &read);
            cells.resize(read);
            if (row(trimmed(cells))) break;
        }
    }
    CloseHandle(output);
}

bool windowShows(const std::string& text) {
    bool found = false;
    forEachWindowRow([&](const std::string& row) { return found = row == text; });
    return found;
}

// What the window shows, folded into one number.
ULONGLONG windowMark() {
    ULONGLONG mark = 1469598103934665603ull;
    forEachWindowRow([&](const std::string& row) {
        for (const unsigned char byte : row + "\n") mark = (mark ^ byte) * 1099511628211ull;
        return false;
    });
    return mark;
}

// So that what the window shows after a run is that run's own.
void clearWindow() {
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &buffer)) {
        DWORD written = 0;
        const DWORD cells = static_cast<DWORD>(buffer.dwSize.X) * static_cast<DWORD>(buffer.dwSize.Y);
        FillConsoleOutputCharacterA(output, ' ', cells, COORD{0, 0}, &written);
        SetConsoleCursorPosition(output, COORD{0, 0});
    }
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
}

// The CPU time that the process's threads have used, from the host's list
// of processes: under Wine, GetProcessTimes on another process answers with
// the caller's own times, which would make this program's own looking
// count as the run's work.
ULONGLONG cpuTimeOf(DWORD processId) {
    using QueryFunction = LONG(NTAPI*)(int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    // The start of each entry of the list (SystemProcessInformation).
    struct ProcessEntry {
        ULONG nextEntryOffset;
        ULONG numberOfThreads;
        LARGE_INTEGER unused[3];
        LARGE_INTEGER createTime;
        LARGE_INTEGER userTime;
        LARGE_INTEGER kernelTime;
        BYTE unused2[16];
        LONG basePriority;
        HANDLE uniqueProcessId;
    };
    constexpr int systemProcessInformation = 5;
    static std::vector<unsigned char> list(1 << 16);
    if (query == nullptr) return 0;
    ULONG needed = 0;
    LONG status = 0;
    while ((status = query(systemProcessInformation, list.data(), static_cast<ULONG>(list.size()), &needed)) ==
           static_cast<LONG>(0xC0000004))
        list.resize(std::max<size_t>(list.size() * 2, needed));
    if (status != 0) return 0;
    for (size_t at = 0;;) {
        ProcessEntry entry;
        std::memcpy(&entry, list.data() + at, sizeof(entry));
        if (reinterpret_cast<ULONG_PTR>(entry.uniqueProcessId) == processId)
            return static_cast<ULONGLONG>(entry.userTime.QuadPart + entry.kernelTime.QuadPart);
        if (entry.nextEntryOffset == 0) return 0;
        at += entry.nextEntryOffset;
    }
}

// The length of dirlst.o, or none.
std::string dirlstSize() {
    WIN32_FILE_ATTRIBUTE_DATA dirlst{};
    if (!GetFileAttributesExW(L"dirlst.o", GetFileExInfoStandard, &dirlst)) return "none";
    return std::to_string(dirlst.nFileSizeLow);
}

// The window as the looker last read it, and how often it has read it.
struct Looker {
    std::atomic<ULONGLONG> mark{0};
    std::atomic<unsigned long> looks{0};
    std::atomic<bool> done{false};
};

DWORD WINAPI lookAtWindow(void* context) {
    Looker& looker = *static_cast<Looker*>(context);
    while (!looker.done) {
        looker.mark = windowMark();
        ++looker.looks;
        Sleep(50);
    }
    return 0;
}

// The storm comes from a process of its own, in a process group of its
// own, which starts each run: Wine sends an event to the sender's process
// group only, so the events reach the two of them and not this program,
// which Wine's handling of an event could otherwise freeze too. (Windows
// sends them to every process on the console, this one included.) It sends while its "go" event is set; what it counts, and the
// run it started, it tells through shared memory.
struct StormShared {
    volatile LONG interruptsSent;
    volatile LONG breaksSent;
    volatile LONG interruptsRefused;
    volatile LONG breaksRefused;
    volatile LONG received;
    volatile LONG runsStarted;
    volatile LONG startError;
    volatile LONG processId;
    volatile LONG64 process;
};

StormShared* hostShared = nullptr;

BOOL WINAPI countInHost(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedIncrement(&hostShared->received);
    return TRUE;
}

// ctrl-storm --storm ROVAN.EXE START GO QUIT SHARED JUDGE, the handles
// inherited. It ends when told to, or when the program that started it has
// ended.
int hostStorm(char** argv) {
    const auto handle = [](const char* text) { return reinterpret_cast<HANDLE>(std::strtoull(text, nullptr, 10)); };
    const std::string program = argv[2];
    const HANDLE start = handle(argv[3]);
    const HANDLE go = handle(argv[4]);
    const HANDLE quit = handle(argv[5]);
    hostShared = static_cast<StormShared*>(MapViewOfFile(handle(argv[6]), FILE_MAP_WRITE, 0, 0, sizeof(StormShared)));
    const HANDLE judge = handle(argv[7]);
    if (hostShared == nullptr) return 2;
    // A new process group starts with Ctrl-C ignored, and its processes
    // inherit whether it is.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(countInHost, TRUE);
    PROCESS_INFORMATION run{};
    const HANDLE waits[4] = {quit, judge, start, go};
    for (unsigned number = 0;;) {
        const DWORD which = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0 + 2) {
            if (run.hProcess != nullptr) CloseHandle(run.hProcess);
            if (run.hThread != nullptr) CloseHandle(run.hThread);
            run = PROCESS_INFORMATION{};
            std::string commandLine = "\"" + program + "\" dir.lst";
            STARTUPINFOA startup{};
            startup.cb = sizeof(startup);
            const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                                nullptr, &startup, &run) != 0;
            hostShared->startError = started ? 0 : static_cast<LONG>(GetLastError());
            hostShared->process = reinterpret_cast<LONG64>(run.hProcess);
            hostShared->processId = static_cast<LONG>(run.dwProcessId);
            if (started) SetEvent(go);
            InterlockedIncrement(&hostShared->runsStarted);
        } else if (which == WAIT_OBJECT_0 + 3) {
            const bool interrupt = number++ % 2 == 0;
            if (GenerateConsoleCtrlEvent(interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0))
                InterlockedIncrement(interrupt ? &hostShared->interruptsSent : &hostShared->breaksSent);
            else
                InterlockedIncrement(interrupt ? &hostShared->interruptsRefused : &hostShared->breaksRefused);
            Sleep(3);
        } else {
            return 0;
        }
    }
}

struct Storm {
    PROCESS_INFORMATION host{};
    HANDLE start = nullptr;
    HANDLE go = nullptr;
    HANDLE quit = nullptr;
    StormShared* shared = nullptr;
};

Storm startStorm(const std::string& self, const std::string& program) {
    Storm storm;
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    storm.start = CreateEventW(&inherited, FALSE, FALSE, nullptr);
    storm.go = CreateEventW(&inherited, TRUE, FALSE, nullptr);
    storm.quit = CreateEventW(&inherited, TRUE, FALSE, nullptr);
    const HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0, sizeof(StormShared), nullptr);
    HANDLE judge = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &judge, SYNCHRONIZE, TRUE, 0);
    if (storm.start == nullptr || storm.go == nullptr || storm.quit == nullptr || mapping == nullptr ||
        judge == nullptr)
        return storm;
    storm.shared = static_cast<StormShared*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(StormShared)));
    const auto value = [](HANDLE handle) { return " " + std::to_string(reinterpret_cast<uintptr_t>(handle)); };
    std::string commandLine = "\"" + self + "\" --storm \"" + program + "\"" + value(storm.start) + value(storm.go) +
                              value(storm.quit) + value(mapping) + value(judge);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &startup, &storm.host))
        storm.host = PROCESS_INFORMATION{};
    return storm;
}

void endStorm(const Storm& storm) {
    if (storm.quit != nullptr) SetEvent(storm.quit);
    if (storm.host.hProcess != nullptr) WaitForSingleObject(storm.host.hProcess, 10000);
}

bool stormRuns(const Storm& storm) {
    return storm.shared != nullptr && storm.host.hProcess != nullptr &&
           WaitForSingleObject(storm.host.hProcess, 0) == WAIT_TIMEOUT;
}

// The series' heartbeat, which the first thread watches, and the run under
// way, which it ends if the series stands still.
std::atomic<unsigned long> seriesSteps{0};
std::atomic<HANDLE> runUnderWay{nullptr};

struct Run {
    bool started = false;
    bool stuck = false;
    // Stuck before it showed anything or wrote dirlst.o.
    bool stuckUnseen = false;
    bool endedWhenTerminated = true;
    // The storm's process had ended.
    bool stormGone = false;
    DWORD startError = 0;
    DWORD exitCode = 0xFFFFFFFF;
    ULONGLONG cpu = 0;
    unsigned interrupts = 0;
    unsigned breaks = 0;
    unsigned interruptsRefused = 0;
    unsigned breaksRefused = 0;
};

struct Series {
    std::string program;
    int runs = 0;
    std::string resultFile;
    std::string progressFile;
    Looker* looker = nullptr;
    Storm storm;
    std::atomic<int> failed{0};
    std::atomic<int> done{0};
    // Over all runs, as each run's line tells them.
    unsigned interrupts = 0;
    unsigned breaks = 0;
    unsigned interruptsRefused = 0;
    unsigned breaksRefused = 0;
};

// One run under the storm. The storm itself wakes the run's threads, so
// its CPU time tells nothing while the events come: when the run has shown
// nothing new for 5 s, the storm pauses, and the run counts as stuck once
// it has then used no CPU and shown nothing new for 20 s. A slow machine is
// no failure.
Run stormedRun(const Series& series, int number) {
    Run run;
    // The window as the run finds it (the looker may not have read it since
    // it was cleared).
    const std::string blank = std::to_string(windowMark()) + "|" + dirlstSize();
    const Storm& storm = series.storm;
    const StormShared before = *storm.shared;
    SetEvent(storm.start);
    // The storm's process starts the run and the storm with it. (A storm's
    // process that never does holds the series still.)
    while (storm.shared->runsStarted == before.runsStarted && stormRuns(storm)) Sleep(1);
    HANDLE process = nullptr;
    run.started = storm.shared->runsStarted != before.runsStarted && storm.shared->process != 0 &&
                  DuplicateHandle(storm.host.hProcess, reinterpret_cast<HANDLE>(storm.shared->process),
                                  GetCurrentProcess(), &process, 0, FALSE, DUPLICATE_SAME_ACCESS);
    if (!run.started) {
        run.startError = static_cast<DWORD>(storm.shared->startError);
        run.stormGone = !stormRuns(storm);
        ResetEvent(storm.go);
        return run;
    }
    const DWORD processId = static_cast<DWORD>(storm.shared->processId);
    runUnderWay = process;

    const auto shown = [&] { return std::to_string(series.looker->mark) + "|" + dirlstSize(); };
    std::string lastShown = shown();
    ULONGLONG lastCpu = cpuTimeOf(processId);
    ProgressDeadline showing{milliseconds(5000)};
    ProgressDeadline working{milliseconds(20000)};
    bool paused = false;
    const ULONGLONG startedAt = GetTickCount64();
    ULONGLONG writtenAt = 0;
    while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT) {
        ++seriesSteps;
        const std::string mark = shown();
        const ULONGLONG cpu = cpuTimeOf(processId);
        if (!stormRuns(storm)) {
            run.stormGone = true;
            TerminateProcess(process, 0xFFFFFFFF);
            WaitForSingleObject(process, 10000);
            break;
        }
        if (mark != lastShown) {
            lastShown = mark;
            showing.progressed();
            if (paused) SetEvent(storm.go);
            paused = false;
        } else if (!paused && showing.passed()) {
            ResetEvent(storm.go);
            paused = true;
            working.progressed();
        } else if (paused && cpu != lastCpu) {
            // At work without showing it yet: the wait starts again, still
            // without events.
            working.progressed();
        } else if (paused && working.passed()) {
            run.stuck = true;
            run.stuckUnseen = mark == blank;
            TerminateProcess(process, 0xFFFFFFFF);
            // A process frozen inside the host may take a moment to end.
            run.endedWhenTerminated = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
            break;
        }
        if (cpu != 0) lastCpu = cpu;
        const ULONGLONG now = GetTickCount64();
        if (now - writtenAt >= 250) {
            writtenAt = now;
            std::ostringstream progress;
            progress << "run " << number << " at " << now - startedAt << " ms: "
                     << storm.shared->interruptsSent + storm.shared->breaksSent - before.interruptsSent -
                            before.breaksSent
                     << " events" << (paused ? ", paused" : "") << ", window read " << series.looker->looks
                     << " times, cpu " << cpu / 10000 << " ms\n";
            writeAnew(series.progressFile, progress.str());
        }
    }
    ResetEvent(storm.go);
    runUnderWay = nullptr;
    run.interrupts = static_cast<unsigned>(storm.shared->interruptsSent - before.interruptsSent);
    run.breaks = static_cast<unsigned>(storm.shared->breaksSent - before.breaksSent);
    run.interruptsRefused = static_cast<unsigned>(storm.shared->interruptsRefused - before.interruptsRefused);
    run.breaksRefused = static_cast<unsigned>(storm.shared->breaksRefused - before.breaksRefused);
    run.cpu = lastCpu;
    GetExitCodeProcess(process, &run.exitCode);
    CloseHandle(process);
    return run;
}

DWORD WINAPI runSeries(void* context) {
    Series& series = *static_cast<Series*>(context);
    const std::string list = readWhole("DIR.LST");
    const std::string expected = expectedDirlst(list);
    const size_t count = list.size() / 96;
    const std::string lastLine =
        "      " + std::to_string(count) + "           " + trimmed(list.substr((count - 1) * 96 + 60, 35));
    for (int number = 1; number <= series.runs; ++number) {
        ++seriesSteps;
        DeleteFileW(L"dirlst.o");
        clearWindow();
        const Run run = stormedRun(series, number);
        const bool wholeDirlst = readWhole("dirlst.o") == expected;
        const bool lastShown = windowShows(lastLine);
        const bool passed =
            run.started && !run.stormGone && !run.stuck && run.exitCode == 0 && wholeDirlst && lastShown;
        std::ostringstream line;
        line << "run " << number << (passed ? " passed" : " FAILED") << ": Ctrl-C " << run.interrupts << " sent, "
             << run.interruptsRefused << " refused; Ctrl-Break " << run.breaks << " sent, " << run.breaksRefused
             << " refused; "
             << (run.started ? "" : "not started (error " + std::to_string(run.startError) + "), ")
             << (run.stormGone ? "the storm's process had ended, " : "")
             << (run.stuck ? (run.stuckUnseen ? "stuck before it showed anything, " : "stuck, ") : "")
             << (run.endedWhenTerminated ? "" : "not ended when terminated, ") << "exit code " << run.exitCode
             << ", cpu " << run.cpu / 10000 << " ms" << (wholeDirlst ? ", whole dirlst.o" : ", dirlst.o not whole")
             << (lastShown ? ", last record shown" : ", last record not shown") << "\n";
        appendTo(series.resultFile, line.str());
        series.interrupts += run.interrupts;
        series.breaks += run.breaks;
        series.interruptsRefused += run.interruptsRefused;
        series.breaksRefused += run.breaksRefused;
        if (!passed) ++series.failed;
        ++series.done;
        if (!stormRuns(series.storm)) {
            appendTo(series.resultFile, "the storm's process has ended\n");
            series.failed += series.runs - number;
            break;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "--storm") return hostStorm(argv);
    if (argc != 5) return 2;
    SetConsoleCtrlHandler(countEvent, TRUE);
    Looker looker;
    Series series{argv[1], std::atoi(argv[2]), argv[3], argv[4], &looker, {}};
    DeleteFileA(series.resultFile.c_str());
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    series.storm = startStorm(self, series.program);
    if (!stormRuns(series.storm)) {
        appendTo(series.resultFile, "the storm's process did not start\ndisagreed\n");
        return 0;
    }
    const HANDLE lookerThread = CreateThread(nullptr, 0, lookAtWindow, &looker, 0, nullptr);
    const HANDLE seriesThread = CreateThread(nullptr, 0, runSeries, &series, 0, nullptr);
    if (lookerThread == nullptr || seriesThread == nullptr) return 2;
    // Each step of the series is one short look at the run or one call
    // between runs: a series that has taken none for a minute is held
    // inside the host, and what it has found so far is all there is.
    ProgressDeadline stepping{milliseconds(60000)};
    unsigned long lastSteps = seriesSteps;
    while (WaitForSingleObject(seriesThread, 250) == WAIT_TIMEOUT) {
        if (seriesSteps != lastSteps) {
            lastSteps = seriesSteps;
            stepping.progressed();
        } else if (stepping.passed()) {
            appendTo(series.resultFile, "the series stood still for a minute after " +
                                            std::to_string(series.done) + " of " + std::to_string(series.runs) +
                                            " runs\ndisagreed\n");
            const HANDLE run = runUnderWay;
            if (run != nullptr) TerminateProcess(run, 0xFFFFFFFF);
            TerminateProcess(series.storm.host.hProcess, 0xFFFFFFFF);
            ExitProcess(1);
        }
    }
    looker.done = true;
    endStorm(series.storm);
    const LONG received = series.storm.shared->received;
    std::ostringstream end;
    end << series.failed << " of " << series.runs << " runs failed; Ctrl-C " << series.interrupts << " sent, "
        << series.interruptsRefused << " refused; Ctrl-Break " << series.breaks << " sent, " << series.breaksRefused
        << " refused; the storm's process received " << received << " events, this program " << eventsReceived
        << "\n"
        // No event, no test.
        << (series.failed == 0 && received > 0 ? "agreed" : "disagreed") << "\n";
    appendTo(series.resultFile, end.str());
    return 0;
}
