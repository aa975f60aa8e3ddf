#pragma once

#include <QString>

#include <exception>

namespace tarvo {

/// The message of the "Error" alert for a failed operation: the error's own user-facing text,
/// or, when it has none, a general text, so the alert is never empty.
QString alertMessage(const std::exception_ptr& error);

} // namespace tarvo
