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
// comes from the host's list of processes instead. No call into the host,
// however long it takes, holds up the verdict either: the events go from a
// thread of their own, the window is read on another, and the thread that
// judges the run makes no console call while the run goes on. The first
// thread only waits, and ends the series if the series itself stands
// still: Wine delivers each event by interrupting a process's first
// thread, and its handling of the event deadlocks a thread interrupted in
// the middle of the host's own memory allocation, which a waiting thread
// never is.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/waiting.h"

namespace {

using rovan::testing::ProgressDeadline;
using std::chrono::milliseconds;

// The events reach this program too: it counts them and goes on.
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

// One run's storm. The sender may be held inside the host by a run that
// froze, so the run does not wait for it: whichever of the two lets go of
// the storm last frees it.
struct Storm {
    std::atomic<bool> paused{false};
    std::atomic<bool> stop{false};
    // Sent, and refused by the host (Wine refuses Ctrl-Break).
    std::atomic<unsigned> interruptsSent{0};
    std::atomic<unsigned> breaksSent{0};
    std::atomic<unsigned> interruptsRefused{0};
    std::atomic<unsigned> breaksRefused{0};
};

DWORD WINAPI sendEvents(void* context) {
    const std::unique_ptr<std::shared_ptr<Storm>> held(static_cast<std::shared_ptr<Storm>*>(context));
    Storm& storm = **held;
    for (unsigned number = 0; !storm.stop; ++number) {
        if (!storm.paused) {
            const bool interrupt = number % 2 == 0;
            if (GenerateConsoleCtrlEvent(interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0))
                ++(interrupt ? storm.interruptsSent : storm.breaksSent);
            else
                ++(interrupt ? storm.interruptsRefused : storm.breaksRefused);
        }
        Sleep(3);
    }
    return 0;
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
    std::string commandLine = "\"" + series.program + "\" dir.lst";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    run.started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process) != 0;
    if (!run.started) {
        run.startError = GetLastError();
        return run;
    }
    runUnderWay = process.hProcess;
    const auto storm = std::make_shared<Storm>();
    const HANDLE sender = CreateThread(nullptr, 0, sendEvents, new std::shared_ptr<Storm>(storm), 0, nullptr);
    if (sender != nullptr) CloseHandle(sender);

    const auto shown = [&] { return std::to_string(series.looker->mark) + "|" + dirlstSize(); };
    std::string lastShown = shown();
    ULONGLONG lastCpu = cpuTimeOf(process.dwProcessId);
    ProgressDeadline showing{milliseconds(5000)};
    ProgressDeadline working{milliseconds(20000)};
    const ULONGLONG startedAt = GetTickCount64();
    ULONGLONG writtenAt = 0;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        ++seriesSteps;
        const std::string mark = shown();
        const ULONGLONG cpu = cpuTimeOf(process.dwProcessId);
        if (mark != lastShown) {
            lastShown = mark;
            showing.progressed();
            storm->paused = false;
        } else if (!storm->paused && showing.passed()) {
            storm->paused = true;
            working.progressed();
        } else if (storm->paused && cpu != lastCpu) {
            // At work without showing it yet: the wait starts again, still
            // without events.
            working.progressed();
        } else if (storm->paused && working.passed()) {
            run.stuck = true;
            run.stuckUnseen = mark == blank;
            TerminateProcess(process.hProcess, 0xFFFFFFFF);
            // A process frozen inside the host may take a moment to end.
            run.endedWhenTerminated = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
            break;
        }
        if (cpu != 0) lastCpu = cpu;
        const ULONGLONG now = GetTickCount64();
        if (now - writtenAt >= 250) {
            writtenAt = now;
            std::ostringstream progress;
            progress << "run " << number << " at " << now - startedAt << " ms: "
                     << storm->interruptsSent + storm->breaksSent << " events" << (storm->paused ? ", paused" : "")
                     << ", window read " << series.looker->looks << " times, cpu " << cpu / 10000 << " ms\n";
            writeAnew(series.progressFile, progress.str());
        }
    }
    storm->stop = true;
    runUnderWay = nullptr;
    run.interrupts = storm->interruptsSent;
    run.breaks = storm->breaksSent;
    run.interruptsRefused = storm->interruptsRefused;
    run.breaksRefused = storm->breaksRefused;
    run.cpu = lastCpu;
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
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
        const bool passed = run.started && !run.stuck && run.exitCode == 0 && wholeDirlst && lastShown;
        std::ostringstream line;
        line << "run " << number << (passed ? " passed" : " FAILED") << ": Ctrl-C " << run.interrupts << " sent, "
             << run.interruptsRefused << " refused; Ctrl-Break " << run.breaks << " sent, " << run.breaksRefused
             << " refused; "
             << (run.started ? "" : "not started (error " + std::to_string(run.startError) + "), ")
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
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    SetConsoleCtrlHandler(countEvent, TRUE);
    Looker looker;
    Series series{argv[1], std::atoi(argv[2]), argv[3], argv[4], &looker};
    DeleteFileA(series.resultFile.c_str());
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
            appendTo(series.resultFile, "the series stood still for a minute inside a call to the host after " +
                                            std::to_string(series.done) + " of " + std::to_string(series.runs) +
                                            " runs\ndisagreed\n");
            const HANDLE run = runUnderWay;
            if (run != nullptr) TerminateProcess(run, 0xFFFFFFFF);
            ExitProcess(1);
        }
    }
    looker.done = true;
    std::ostringstream end;
    end << series.failed << " of " << series.runs << " runs failed; Ctrl-C " << series.interrupts << " sent, "
        << series.interruptsRefused << " refused; Ctrl-Break " << series.breaks << " sent, " << series.breaksRefused
        << " refused; this program received " << eventsReceived << " events\n"
        // No event, no test.
        << (series.failed == 0 && eventsReceived > 0 ? "agreed" : "disagreed") << "\n";
    appendTo(series.resultFile, end.str());
    return 0;
}
