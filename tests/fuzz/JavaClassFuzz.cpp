// libFuzzer target: the class-file reader on arbitrary bytes, with the role
// table and every member's captions and signature. The only outcomes allowed
// are results and JavaFailure.
#include <cstdint>
#include <span>

#include "java/JavaClass.h"
#include "java/JavaFailure.h"
#include "java/JavaRole.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const halvern::JavaClass parsed = halvern::JavaClass::parse(std::span<const uint8_t>(data, size));
        const auto role = halvern::JavaRole::resolve(
            parsed, [&](const std::string& name) { return name == parsed.name ? &parsed : nullptr; });
        for (const halvern::JavaMember& m : parsed.members) {
            (void)m.signature();
            if (role) (void)role->event(m);
        }
        (void)parsed.version();
        (void)parsed.hasMain();
    } catch (const halvern::JavaFailure&) {
    }
    return 0;
}
