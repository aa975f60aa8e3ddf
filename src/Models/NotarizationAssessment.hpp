#pragma once

namespace tarvo {

/// What a release run does, or has found, about notarization.
enum class NotarizationAssessment { willNotarize, alreadyNotarized, notNotarized };

/// Only a package that goes out without notarization needs the user's confirmation.
inline bool requiresConfirmation(NotarizationAssessment assessment) {
    return assessment == NotarizationAssessment::notNotarized;
}

} // namespace tarvo
