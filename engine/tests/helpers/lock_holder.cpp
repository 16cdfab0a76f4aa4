// pv_lock_holder FILE: takes an exclusive flock on FILE (created when
// missing), prints "locked" and holds it until its standard input ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = ::open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
    std::puts("locked");
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof(buf)) > 0) {
    }
    return 0;
}
