#pragma once

// The codesign identity card apart from drawing: looks up the Developer ID Application
// identities each time the card appears and offers them for the host's choice, which it holds
// a copy of. It never chooses by itself: not the only identity found, and not away from a chosen
// one that is no longer listed.

#include "Models/CodesignIdentity.hpp"
#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/ViewModel.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

class CodesignIdentityPickerModel : public ViewModel {
public:
    /// The identities to offer, in the order to offer them; blocks, and throws when the lookup fails.
    using Discover = std::function<std::vector<CodesignIdentity>()>;
    using OnSelect = std::function<void(const CodesignIdentity&)>;
    enum class Content { loading, picker, noCertificates };

    CodesignIdentityPickerModel(OnSelect onSelect, Discover discover, BlockingRunner run);

    /// The card came on screen: a new lookup. It went away: the running one is dropped.
    void appeared();
    void disappeared();

    Content content() const;
    bool isLoading() const { return isLoading_; }
    const std::vector<CodesignIdentity>& availableIdentities() const { return identities_; }
    /// The item shown as chosen: the first listed identity equal to the selection.
    std::optional<std::size_t> selectedIndex() const;

    const std::optional<CodesignIdentity>& selection() const { return selection_; }
    /// The host's value changed.
    void setSelection(const std::optional<CodesignIdentity>& selection);
    /// The user picked the item at `index`: the host gets that identity.
    void choose(std::size_t index);

    const std::exception_ptr& error() const { return error_; }
    void clearError();

private:
    OnSelect onSelect_;
    Discover discover_;
    BlockingRunner run_;
    std::optional<CodesignIdentity> selection_;
    std::vector<CodesignIdentity> identities_;
    bool isLoading_ = true;
    std::exception_ptr error_;
    unsigned long long generation_ = 0;
};

} // namespace tarvo
