/*
 * Turns a captured exception into display text by rethrowing it and letting the first matching
 * handler choose the words; no exception and a cancellation both give an empty text.
 */
#include "filebox/BoxFailure.h"

#include <system_error>

#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "foundation/WorkerText.h"
#include "protocol/Cancellation.h"

namespace halvern {

QString boxErrorText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const tessiva::CancellationError&) {
        return {};
    } catch (const std::system_error& failure) {
        // Caught before std::exception, its base, which would otherwise hide the code.
        return systemErrorText(failure.code().value());
    } catch (const std::exception& failure) {
        return errorDescription(failure);
    } catch (...) {
        return halvernText(QStringLiteral("未知错误"));
    }
}

}  // namespace halvern
