// libFuzzer target: the Java ZIP reader on arbitrary bytes, then what the
// catalog does with each entry (read it, parse it when it is a class file).
// The only outcomes allowed are results and JavaFailure.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "java/JavaArchive.h"
#include "java/JavaClass.h"
#include "java/JavaRole.h"

using halvern::JavaArchive;
using halvern::JavaClass;
using halvern::JavaFailure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("java-archive-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const JavaArchive archive(path);
        JavaArchive::Handle handle = archive.open();
        for (const auto& [name, entry] : archive.entries()) {
            try {
                const std::string bytes = archive.data(name, JavaArchive::defaultLimit, &handle);
                if (name.size() > 6 && name.compare(name.size() - 6, 6, ".class") == 0) {
                    const JavaClass parsed = JavaClass::parse(bytes);
                    (void)halvern::JavaRole::resolve(parsed, {});
                }
            } catch (const JavaFailure&) {
            }
        }
    } catch (const JavaFailure&) {
    }
    ::close(fd);
    return 0;
}
