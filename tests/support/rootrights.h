#pragma once

#include <unistd.h>

#include <QtGlobal>

namespace lavena::test {

// Root may read and write any file, so the checks of a file the user must not touch run, when
// started as root (as CI is), with the rights of an ordinary user (the saved id keeps the way back).
class WithoutRootRights {
public:
    WithoutRootRights() {
#ifdef Q_OS_LINUX
        const uid_t nobody = 65534;
        if (geteuid() == 0)
            dropped_ = setresuid(nobody, nobody, 0) == 0;
#endif
    }
    ~WithoutRootRights() {
#ifdef Q_OS_LINUX
        if (dropped_ && setresuid(0, 0, 0) != 0)
            qFatal("cannot take back root rights");
#endif
    }
    WithoutRootRights(const WithoutRootRights&) = delete;
    WithoutRootRights& operator=(const WithoutRootRights&) = delete;

private:
    bool dropped_ = false;
};

}  // namespace lavena::test
