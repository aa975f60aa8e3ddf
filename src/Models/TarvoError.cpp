/*
 * Gives each error kind its fixed message and passes it to the base class, while the kind itself
 * is kept for comparison.
 */
#include "Models/TarvoError.hpp"

namespace tarvo {

namespace {
const char* text(TarvoError::Kind kind) {
    switch (kind) {
    case TarvoError::Kind::missingReleaseSettings:
        return "Tarvo is currently not properly setup for this project. Please go to settings and define a "
               "codesign identity and keychain profile and try again.";
    case TarvoError::Kind::archivedAppRequiresDMG:
        // Leaves the switch for the return below it, which also serves a value outside the
        // enumerators.
        break;
    }
    return "Xcode archives require DMG format to be enabled. Archives need to be exported and codesigned, "
           "which "
           "is only supported with DMG packaging. Please enable DMG in your release settings.";
}
} // namespace

TarvoError::TarvoError(Kind kind) : Error(text(kind)), kind_(kind) {}

} // namespace tarvo
