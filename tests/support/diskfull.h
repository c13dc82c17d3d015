#pragma once

#include <sys/resource.h>
#include <csignal>

namespace lavena::test {

// While it lives, no file of this process grows past `bytes`: a write past it fails as on a full
// disk (EFBIG, with SIGXFSZ ignored). No root and no small file system needed.
class DiskFullAt {
public:
    explicit DiskFullAt(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFullAt() { setrlimit(RLIMIT_FSIZE, &saved_); }
    DiskFullAt(const DiskFullAt&) = delete;
    DiskFullAt& operator=(const DiskFullAt&) = delete;

private:
    rlimit saved_{};
};

}  // namespace lavena::test
