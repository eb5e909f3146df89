// A test-only program for Windows, started by the whole-process tests with
// CREATE_NO_WINDOW: a console without a window, as a launcher, a service or
// a scheduled task gives. It runs rovan.exe on that console with the given
// command tail, waits for it while it works, and writes what it found to
// RESULT-FILE: whether the console has a window, whether the standard
// streams are the console, how the run ended, and the console's rows.
//
//   windowless-run RESULT-FILE ROVAN.EXE TAIL
#include <windows.h>

#include <fstream>
#include <string>

namespace {

bool isConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

ULONGLONG cpuTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::ofstream result(argv[1], std::ios::binary);
    result << "window: " << (GetConsoleWindow() == nullptr ? "none" : "present") << "\n";
    result << "input: " << (isConsole(STD_INPUT_HANDLE) ? "console" : "other") << "\n";
    result << "output: " << (isConsole(STD_OUTPUT_HANDLE) ? "console" : "other") << "\n";

    std::string commandLine = "\"" + std::string(argv[2]) + "\" " + argv[3];
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        result << "not started\n";
        return 0;
    }
    // A run waiting for a key that nobody can press uses no CPU: stuck once
    // it has used none for 20 s.
    ULONGLONG lastCpu = ~0ull;
    ULONGLONG stillSince = GetTickCount64();
    bool stuck = false;
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        const ULONGLONG cpu = cpuTimeOf(process.hProcess);
        if (cpu != lastCpu) {
            lastCpu = cpu;
            stillSince = GetTickCount64();
        } else if (GetTickCount64() - stillSince > 20000) {
            stuck = true;
            TerminateProcess(process.hProcess, 0xFFFFFFFF);
            WaitForSingleObject(process.hProcess, 10000);
            break;
        }
    }
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &exitCode);
    result << "ended: " << (stuck ? "stuck" : "by itself") << ", exit code " << exitCode << "\n";

    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    if (output != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(output, &buffer)) {
        const SHORT width = buffer.dwSize.X;
        for (SHORT row = 0; row <= buffer.dwCursorPosition.Y && row < buffer.dwSize.Y; ++row) {
            std::string cells(static_cast<size_t>(width), ' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterA(output, cells.data(), static_cast<DWORD>(width), COORD{0, row}, &read);
            cells.resize(read);
            while (!cells.empty() && cells.back() == ' ') cells.pop_back();
            result << "row: " << cells << "\n";
        }
    }
    return 0;
}
