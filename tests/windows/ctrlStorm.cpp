// A test-only program for Windows: runs rovan.exe on the console it shares,
// again and again, and sends Ctrl-C and Ctrl-Break to that console every
// few milliseconds from the moment each run is created until it ends. Every
// run must end by itself with exit code 0, having written the whole
// dirlst.o and shown the last record. console-tests runs it on Wine's
// console in tmux.
//
//   ctrl-storm ROVAN.EXE RUNS RESULT-FILE
//
// The current folder holds DIR.LST. RESULT-FILE gets one line per run and,
// last, "agreed" when every run passed.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// The events reach this program too: it counts them and goes on.
volatile LONG eventsReceived = 0;

BOOL WINAPI countEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedIncrement(&eventsReceived);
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

// What dirlst.o holds after a whole dump of the list.
std::string expectedDirlst(const std::string& list) {
    std::string lines;
    for (size_t at = 0, number = 1; at + 96 <= list.size(); at += 96, ++number)
        lines += " " + std::to_string(number) + "~" + trimmed(list.substr(at, 30)) + "~" +
                 trimmed(list.substr(at + 30, 30)) + "~" + trimmed(list.substr(at + 60, 35)) + "\r\n";
    return lines;
}

// Whether a row of the console's window shows the text (trailing blanks
// aside).
bool windowShows(const std::string& text) {
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    bool found = false;
    if (output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &buffer)) {
        const SHORT width = static_cast<SHORT>(buffer.srWindow.Right - buffer.srWindow.Left + 1);
        for (SHORT row = buffer.srWindow.Top; row <= buffer.srWindow.Bottom && !found; ++row) {
            std::string cells(static_cast<size_t>(width), ' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterA(output, cells.data(), static_cast<DWORD>(width), COORD{buffer.srWindow.Left, row},
                                        &read);
            cells.resize(read);
            found = trimmed(cells) == text;
        }
    }
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return found;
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

ULONGLONG cpuTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

// What the run has shown so far: the window's characters and the length of
// dirlst.o, folded into one number.
ULONGLONG visibleMark() {
    ULONGLONG mark = 1469598103934665603ull;
    const auto fold = [&mark](unsigned char byte) { mark = (mark ^ byte) * 1099511628211ull; };
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &buffer)) {
        const SHORT width = static_cast<SHORT>(buffer.srWindow.Right - buffer.srWindow.Left + 1);
        std::string cells(static_cast<size_t>(width), ' ');
        for (SHORT row = buffer.srWindow.Top; row <= buffer.srWindow.Bottom; ++row) {
            DWORD read = 0;
            ReadConsoleOutputCharacterA(output, cells.data(), static_cast<DWORD>(width), COORD{buffer.srWindow.Left, row},
                                        &read);
            for (DWORD index = 0; index < read; ++index) fold(static_cast<unsigned char>(cells[index]));
        }
    }
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    WIN32_FILE_ATTRIBUTE_DATA dirlst{};
    if (GetFileAttributesExW(L"dirlst.o", GetFileExInfoStandard, &dirlst)) {
        fold(static_cast<unsigned char>(dirlst.nFileSizeLow));
        fold(static_cast<unsigned char>(dirlst.nFileSizeLow >> 8));
        fold(static_cast<unsigned char>(dirlst.nFileSizeLow >> 16));
        fold(1);
    }
    return mark;
}

struct Run {
    bool started = false;
    bool stuck = false;
    // Stuck before it showed anything or wrote dirlst.o.
    bool stuckUnseen = false;
    DWORD exitCode = 0xFFFFFFFF;
    unsigned eventsSent = 0;
};

// One run under the storm. The storm itself wakes the run's threads, so
// its CPU time tells nothing while the events come: when the run has shown
// nothing new for 5 s, the storm pauses, and the run counts as stuck only
// once it has then used no CPU and shown nothing new for 30 s. A slow
// machine is no failure.
Run stormedRun(const std::string& program) {
    Run run;
    std::string commandLine = "\"" + program + "\" dir.lst";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    run.started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process) != 0;
    if (!run.started) return run;
    const ULONGLONG blankMark = visibleMark();
    ULONGLONG lastMark = blankMark;
    ULONGLONG lastCpu = cpuTimeOf(process.hProcess);
    ULONGLONG stillSince = GetTickCount64();
    bool paused = false;
    ULONGLONG lookedAt = stillSince;
    while (WaitForSingleObject(process.hProcess, paused ? 100 : 0) == WAIT_TIMEOUT) {
        if (!paused) {
            GenerateConsoleCtrlEvent(run.eventsSent % 2 == 0 ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0);
            ++run.eventsSent;
            Sleep(3);
        }
        // Looking costs time that the storm would lose: a few times a second.
        const ULONGLONG now = GetTickCount64();
        if (!paused && now - lookedAt < 250) continue;
        lookedAt = now;
        const ULONGLONG mark = visibleMark();
        const ULONGLONG cpu = cpuTimeOf(process.hProcess);
        if (mark != lastMark) {
            lastMark = mark;
            stillSince = now;
            paused = false;
        } else if (paused && cpu != lastCpu) {
            // At work without showing it yet: the wait starts again, still
            // without events.
            stillSince = now;
        } else if (!paused && now - stillSince > 5000) {
            paused = true;
            stillSince = now;
        } else if (paused && now - stillSince > 30000) {
            run.stuck = true;
            run.stuckUnseen = mark == blankMark;
            // A thread frozen inside Wine may keep the process from ending
            // at once: the verdict does not wait for it.
            TerminateProcess(process.hProcess, 0xFFFFFFFF);
            WaitForSingleObject(process.hProcess, 10000);
            break;
        }
        lastCpu = cpu;
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string program = argv[1];
    const int runs = std::atoi(argv[2]);
    std::ofstream result(argv[3], std::ios::binary);
    SetConsoleCtrlHandler(countEvent, TRUE);

    const std::string list = readWhole("DIR.LST");
    const std::string expected = expectedDirlst(list);
    const size_t count = list.size() / 96;
    const std::string lastLine =
        "      " + std::to_string(count) + "           " + trimmed(list.substr((count - 1) * 96 + 60, 35));
    int failed = 0;
    int unseen = 0;
    for (int number = 1; number <= runs; ++number) {
        DeleteFileW(L"dirlst.o");
        clearWindow();
        const Run run = stormedRun(program);
        const bool wholeDirlst = readWhole("dirlst.o") == expected;
        const bool lastShown = windowShows(lastLine);
        const bool passed = run.started && !run.stuck && run.exitCode == 0 && wholeDirlst && lastShown;
        std::ostringstream line;
        line << "run " << number << (passed ? " passed" : " FAILED") << ": " << run.eventsSent << " events, "
             << (run.started ? "" : "not started, ") << (run.stuck ? "stuck, " : "") << "exit code " << run.exitCode
             << (wholeDirlst ? ", whole dirlst.o" : ", dirlst.o not whole")
             << (lastShown ? ", last record shown" : ", last record not shown") << "\n";
        result << line.str() << std::flush;
        // Under Wine a run under the storm now and then freezes before it
        // has shown anything (seen about once in thirty runs while the
        // program still loaded the window system's library at start): the
        // process is left with one thread, inside Wine's handler of the
        // event, waiting on the C library's heap lock that the code it
        // interrupted held. No step of the program is on that thread, so
        // such a run is run again, twice at most in the series; any other
        // failure, or a third such run, fails.
        if (!passed && run.stuckUnseen && unseen < 2) {
            ++unseen;
            --number;
            continue;
        }
        if (!passed) ++failed;
    }
    result << failed << " of " << runs << " runs failed; this program received " << eventsReceived << " events\n";
    // No event, no test.
    result << (failed == 0 && eventsReceived > 0 ? "agreed" : "disagreed") << "\n";
    return 0;
}
