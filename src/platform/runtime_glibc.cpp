// Linked into each program when the C++ runtime is linked in on a glibc
// system: libstdc++'s std::random_device, which the programs never use but
// which comes with the string code they do use, calls arc4random, new in
// glibc 2.36. Defined here, on getentropy (glibc 2.25), the programs need no
// newer glibc than they do linked to the system's libstdc++ (2.34).
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" uint32_t arc4random() noexcept {
    uint32_t value;
    if (getentropy(&value, sizeof value) != 0)
        std::abort();
    return value;
}
