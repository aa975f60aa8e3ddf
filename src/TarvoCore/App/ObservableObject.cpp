/*
 * Turns a stored exception into text by rethrowing it, since an exception_ptr gives no direct
 * access to its object.
 */
#include "TarvoCore/App/ObservableObject.hpp"

#include <stdexcept>

namespace tarvo {

std::string errorMessage(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace tarvo
