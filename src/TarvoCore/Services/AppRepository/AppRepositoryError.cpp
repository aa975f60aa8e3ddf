/*
 * Builds the repository's errors, each pairing a kind with its text prefix. The constructor takes
 * no id, so appNotFound sets it afterwards; the other two kinds leave it default-constructed.
 */
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"

namespace tarvo {

AppRepositoryError AppRepositoryError::appNotFound(const Uuid& id) {
    AppRepositoryError error(Kind::appNotFound, "App not found: " + id.toString());
    error.id_ = id;
    return error;
}

AppRepositoryError AppRepositoryError::networkError(const std::exception& error) {
    return AppRepositoryError(Kind::networkError, std::string("Network error: ") + error.what());
}

AppRepositoryError AppRepositoryError::storageError(const std::string& message) {
    return AppRepositoryError(Kind::storageError, "Storage error: " + message);
}

} // namespace tarvo
