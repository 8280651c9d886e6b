// After unlocking the protected vector, fetching candidates and locking the
// book, no writable memory of this process holds the raw 32-byte key or the
// decrypted list's text. The program holds the key only as hex and the list
// only inside the sealed envelope, so any hit is a leak of the book.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "passwords/MemoryPasswordStorage.h"
#include "passwords/ReferencePasswordVault.h"
#include "platform/SecureMemory.h"

namespace {

// The sealed vector only: the list's clear text must not be in this program.
const char* const kProtected =
    R"JSON({"version":1,"vaultID":"3C6A9E12-5B7D-4F80-A1C2-D3E4F5061728","salt":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX","payload":"oKGio6Slpqeoqaqrh18+p9rfGoY9hO6BPYpZx9gVhMYqlY5jma7EAoMIIaZsDH/lfFI4BzibN2+6WG8HnUkq0d20Uuc+NDjsy2hMxVWkjUDYnMfFPyCEa+/54K3vniqENu0yvzZj/bpHAFNpcvtKJeckj01nfg5pysKMjYoA2M61CS4Fvs5HoI3xithOsk75aAPXi52GzmF/77F3TINpYF8kjjQCjSOyTQGQ4KeLy1xWKgPGoMf8vnd/Fh5cihA8fEN3sUzlzglhJ6nfnMDWPNfeRbNxmtRH+FV/+Sz1RWVchVEkHIj+CvjwmLLUoicizkrJikv4fsc/R9mQr6iQonw7kfuxdYdm06cmwrurOs+LhbyOnlHqApazNE0zsP9hAF/Rdd5kwODWkOUkyLhmEmUS18/YetHEZ3r0enHKcVa6v2lQxRelFbCfooPYoLWhRdKjTG8nRnZ0HWNFcyhVg7CF6KMWpGrrCHws78AVheQAqdhWU1lJoOvIWaM+UlEd4GLjuEx/M1Rssm9d9AHpmnbIRhHkKdRrmzlMtz2pL+NsOSJWuyGJ9+OfXEsU3DLNXgaEmhSJebeNacX05NyvyGsepZTvWsU2i4OK7jOkEx8Dni+F1FS0exCjqjIZIZZIi7R0sSLFvkqkCVS++dhWqs6uFJ5Hj67WKN219/6gRoMdwyR5IA4q151E3hMVz0ODzwq2CiWqIwTI2j0FbEr6QqqjtJUFDRTB8F4vz9tdpbKGuO/6ej+ahSKb9R65aFZLv+Czk4zp2EAxhMp0Vc10HnowQx+iNeOz280gagfgpeSAJ+wgsQ5R3lOEKRYyOcWRzWdHbeWfjWNccsEtepuzBNeQeWPwby6BACDII+qrGPQyqziJJhBPAk8+kGNHui3RNEk1+Zs02uG72N1Px8Jf9VyYeu68"})JSON";
// 64 hex digits, which main decodes to the 32 bytes it scans for. It belongs to the envelope
// above, so the two have to change together.
const char* const kKeyHex = "6b8928e71cb81b4b32154233f2e98cccbf985554d943810cd0d16e8a5110d32a";

// Half-open: start belongs to the region, end does not, as in the kernel's map listing.
struct Region {
    uintptr_t start, end;
};

// Reads the current mappings of the process. A line that begins "7f10a000-7f10c000 rw-p" gives
// start 0x7f10a000 and end 0x7f10c000.
std::vector<Region> writableRegions() {
    std::vector<Region> regions;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        // Leaves out read-only mappings, where the program's string literals lie; the search text
        // in main would otherwise be found in the program itself.
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
            continue;
        const auto dash = range.find('-');
        regions.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                           std::stoull(range.substr(dash + 1), nullptr, 16)});
    }
    return regions;
}

// The places where `needle` occurs in writable memory, except inside `skip`
// (the needle's own copy and the read buffer).
int countHits(const unsigned char* needle, std::size_t size, const std::vector<Region>& skip) {
    // Reading through this file makes an unreadable page a failed pread instead of a crash. The -1
    // below cannot pass for a clean result: main wants at least 1 from the control scan and
    // exactly 0 from the others.
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0) return -1;
    const std::size_t chunk = 1 << 20;
    // A mapping of its own keeps the copies of scanned memory off the heap, and munmap takes them
    // away before the next scan.
    auto* buffer = static_cast<unsigned char*>(
        mmap(nullptr, chunk + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::vector<Region> skipped = skip;
    // The buffer is writable memory too and holds whatever was read last, so a match would show up
    // again inside it.
    skipped.push_back({uintptr_t(buffer), uintptr_t(buffer) + chunk + size});
    int hits = 0;
    for (const Region& region : writableRegions()) {
        for (uintptr_t at = region.start; at < region.end; at += chunk) {
            // Reads size - 1 bytes beyond the chunk, so a match across the border is seen whole.
            // For 32 bytes that is 1048576 + 31, and the last start tested is 1048575; the next
            // chunk begins at 1048576, so no match is counted twice.
            const std::size_t want = std::min<std::size_t>(chunk + size - 1, region.end - at);
            const ssize_t got = pread(mem, buffer, want, off_t(at));
            // An unreadable stretch ends this region only; the scan goes on with the next one.
            if (got <= 0) break;
            for (ssize_t i = 0; i + ssize_t(size) <= got; ++i) {
                // The first byte is compared before memcmp because this runs for nearly every byte
                // of writable memory.
                if (buffer[i] != needle[0] || std::memcmp(buffer + i, needle, size) != 0) continue;
                const uintptr_t where = at + uintptr_t(i);
                bool own = false;
                // The start address alone decides whether a match lies in a skipped region.
                for (const Region& s : skipped) own = own || (where >= s.start && where < s.end);
                if (own) continue;
                ++hits;
                std::fprintf(stderr, "hit at %#lx\n", static_cast<unsigned long>(where));
            }
        }
    }
    munmap(buffer, chunk + size);
    close(mem);
    return hits;
}

}  // namespace

// Returns 0 when nothing was found, 1 on a hit or a scan that could not run, and 2 when the
// preparation failed and the result would say nothing.
int main(int argc, char** argv) {
    QTemporaryDir home;
    // Set before any Qt or book code runs, so that settings go to the temporary folder and not to
    // the user's own.
    setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    {
        auto storage = std::make_shared<halvern::MemoryPasswordStorage>(QByteArray(kProtected));
        auto vault = std::make_unique<halvern::ReferencePasswordVault>(storage, QStringLiteral("svc"), false);
        vault->unlock(QStringLiteral("Book-密码-1"));
        // Proves that the list was really decrypted; a book that never opened would leave nothing
        // to find and pass.
        std::vector<QString> candidates = vault->candidates(QStringLiteral("/tmp/acc/secret.zip"), true);
        if (candidates.size() != 4 || candidates[0] != QStringLiteral("p-match")) {
            std::fprintf(stderr, "the book did not open\n");
            return 2;
        }
        for (QString& c : candidates) halvern::wipeString(c);  // the caller's own copies
        // The vault and its storage stay alive during the scans, so it is the locking that is
        // tested and not their destructors.
        vault->lockVault();
        if (!vault->state().locked) return 2;

        // The needles, made only now, in memory that is skipped.
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        // A whole page can be skipped as one range. The key lies at offset 0 and takes 32 bytes,
        // the text begins at 64.
        auto* needles = static_cast<unsigned char*>(
            mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        QByteArray key = QByteArray::fromHex(kKeyHex);
        std::memcpy(needles, key.constData(), 32);
        // The decoded key was on the heap, where the scan would count it as a hit.
        halvern::wipeBytes(key);
        // Field name and value together, 20 bytes as they stand in the decrypted JSON, so a lone
        // "p-match" is not counted.
        const char* text = "\"password\":\"p-match\"";
        std::memcpy(needles + 64, text, std::strlen(text));
        const std::vector<Region> skip = {{uintptr_t(needles), uintptr_t(needles) + page}};
        // The scan itself finds a copy left on the heap.
        {
            // Zero hits is also what a broken scan would report, so it first has to find a copy
            // planted on purpose.
            auto* control = new char[64];
            std::memcpy(control, needles + 64, std::strlen(text));
            const int found = countHits(needles + 64, std::strlen(text), skip);
            // Wiped before it is freed, or the text scan below would find the planted copy again.
            halvern::wipeMemory(control, 64);
            delete[] control;
            if (found < 1) {
                std::fprintf(stderr, "the scan found no planted copy\n");
                return 2;
            }
        }
        const int keyHits = countHits(needles, 32, skip);
        const int textHits = countHits(needles + 64, std::strlen(text), skip);
        std::printf("key found %d times, decrypted text found %d times\n", keyHits, textHits);
        if (keyHits != 0 || textHits != 0) return 1;
    }
    return 0;
}
