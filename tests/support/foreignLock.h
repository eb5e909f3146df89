// A lock of any kind that another process holds on a file, for as long as
// the test keeps the holder: the process that a conflict is met with, as a
// DOS emulator, a file server or a database would hold it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace rovan::testing {

enum class LockKind {
    flockShared,
    flockExclusive,
    recordRead,   // fcntl F_SETLK, as lockf takes it: the process's own
    recordWrite,
    descriptionRead,  // F_OFD_SETLK: the open file description's
    descriptionWrite,
};

inline const char* lockKindName(LockKind kind) {
    switch (kind) {
        case LockKind::flockShared: return "flock shared";
        case LockKind::flockExclusive: return "flock exclusive";
        case LockKind::recordRead: return "fcntl read lock";
        case LockKind::recordWrite: return "fcntl write lock";
        case LockKind::descriptionRead: return "OFD read lock";
        case LockKind::descriptionWrite: return "OFD write lock";
    }
    return "?";
}

class ForeignLock {
public:
    ForeignLock(const std::string& path, LockKind kind) {
        int ready[2], release[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        if (pipe2(release, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        holder_ = fork();
        if (holder_ == 0) {
            // Nothing of the test's open files stays open here: an open
            // file description the child shared would keep the test's own
            // locks alive after the test closed it.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != release[0]) close(fd);
            const bool reads = kind == LockKind::flockShared || kind == LockKind::recordRead ||
                               kind == LockKind::descriptionRead;
            const int fd = open(path.c_str(), reads ? O_RDONLY : O_RDWR);
            if (fd < 0 || !take(fd, kind)) _exit(1);
            (void)!write(ready[1], "r", 1);
            // Held until the test closes its end.
            char byte;
            while (read(release[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char byte;
        held_ = holder_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~ForeignLock() {
        if (release_ >= 0) close(release_);
        if (holder_ > 0) waitpid(holder_, nullptr, 0);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool held() const { return held_; }

private:
    static bool take(int fd, LockKind kind) {
        switch (kind) {
            case LockKind::flockShared: return flock(fd, LOCK_SH | LOCK_NB) == 0;
            case LockKind::flockExclusive: return flock(fd, LOCK_EX | LOCK_NB) == 0;
            default: break;
        }
        struct flock whole {};
        whole.l_whence = SEEK_SET;
        const bool reads = kind == LockKind::recordRead || kind == LockKind::descriptionRead;
        whole.l_type = static_cast<short>(reads ? F_RDLCK : F_WRLCK);
        const bool ofd = kind == LockKind::descriptionRead || kind == LockKind::descriptionWrite;
        return fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &whole) == 0;
    }

    pid_t holder_ = -1;
    int release_ = -1;
    bool held_ = false;
};

}  // namespace rovan::testing
