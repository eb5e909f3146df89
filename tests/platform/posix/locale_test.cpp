// Whether the screen takes UTF-8, judged from the locale the same way
// whatever C library the program is linked to. The GNU library knows only
// the locales installed, and a name it does not know is judged by its
// spelling; musl takes every name but "C" and "POSIX" for UTF-8, installed
// or not, so a static program would send UTF-8 to a Latin-1 terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/posix/internal.h"

namespace rovan::platform {
namespace {

struct LocaleCase {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
};

// The screen's judgement of the locale, in a child of a session of its own whose
// controlling terminal, a new pty, is its standard streams, with only the
// given locale variables: 1 for UTF-8, 0 for not, -1 if the child failed.
int utf8Judged(const LocaleCase& locale) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        setsid();
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(2);
        const int terminal = open(ptsname(master), O_RDWR);
        if (terminal < 0) _exit(3);
        for (int stream = 0; stream < 3; ++stream) dup2(terminal, stream);
        for (const auto& [name, value] : {std::pair{"LC_ALL", locale.lcAll}, std::pair{"LC_CTYPE", locale.lcCtype},
                                          std::pair{"LANG", locale.lang}}) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        const char answer = localeIsUtf8() ? '1' : '0';
        _exit(write(ends[1], &answer, 1) == 1 ? 0 : 1);
    }
    close(ends[1]);
    char answer = 0;
    const bool read = ::read(ends[0], &answer, 1) == 1;
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return answer == '1' ? 1 : 0;
}

TEST(Locale, UsesUtf8OnlyWhereTheLocaleNamesIt) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "", false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "C.utf8", true},
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
        {nullptr, nullptr, "de_DE@euro", false},
        {nullptr, nullptr, "xx_YY", false},
        {"C", nullptr, "C.UTF-8", false},
        {nullptr, "C.UTF-8", "C", true},
        {nullptr, "C", "C.UTF-8", false},
    };
    for (const LocaleCase& locale : cases) {
        const std::string shown = std::string("LC_ALL=") + (locale.lcAll ? locale.lcAll : "(unset)") +
                                  " LC_CTYPE=" + (locale.lcCtype ? locale.lcCtype : "(unset)") +
                                  " LANG=" + (locale.lang ? locale.lang : "(unset)");
        EXPECT_EQ(utf8Judged(locale), locale.utf8 ? 1 : 0) << shown;
    }
}

}  // namespace
}  // namespace rovan::platform
