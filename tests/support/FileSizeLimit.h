#pragma once
// A full disk, as far as this process sees it: while a ScopedFileSizeLimit
// lives, no file of the process may grow past ABytes. A write beyond it fails
// with EFBIG (SIGXFSZ is ignored meanwhile), as a write on a full file
// system fails with ENOSPC: the same paths of the program run, with no
// file system to fill and no right needed. The soft limit only is lowered,
// so it can always be raised back.
//
// Every thread of the process is held by it: keep the scope to the writes
// under test (pipes and sockets are not limited).

#include <csignal>
#include <sys/resource.h>

namespace testenv {

class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t ABytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = FOld;
        lowered.rlim_cur = ABytes;
        FActive = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

    // False when the limit could not be set (the test then proves nothing).
    bool Active() const { return FActive; }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
    bool FActive = false;
};

} // namespace testenv
