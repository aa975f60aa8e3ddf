/*
 * Looks up signing identities through an injected blocking runner and keeps the resulting list
 * beside a selection that both the host and the user can change. Each lookup carries the
 * generation number current when it began, and only a result whose number still matches is stored
 * and announced. Host changes stay inside the model, while a user's pick is also sent out through
 * the callback.
 */
#include "Settings/Codesigning/CodesignIdentityPickerModel.hpp"

#include <memory>

namespace tarvo {

CodesignIdentityPickerModel::CodesignIdentityPickerModel(OnSelect onSelect, Discover discover,
                                                         BlockingRunner run)
    : onSelect_(std::move(onSelect)), discover_(std::move(discover)), run_(std::move(run)) {}

void CodesignIdentityPickerModel::appeared() {
    const unsigned long long generation = ++generation_;
    struct Found {
        std::vector<CodesignIdentity> identities;
        std::exception_ptr error;
    };
    // Shared by both closures, so the result outlives this call; the work closure fills it and the
    // completion reads it.
    auto found = std::make_shared<Found>();
    run_(
        [found, discover = discover_] {
            try {
                found->identities = discover();
            } catch (...) {
                found->error = std::current_exception();
            }
        },
        [this, found, generation] {
            // With two quick appearances the counter goes from 1 to 2, so the answer numbered 1 is
            // dropped and 2 is kept.
            if (generation != generation_)
                return;
            if (found->error)
                error_ = found->error;
            else
                identities_ = std::move(found->identities);
            // The flag never goes back up, so later lookups keep the earlier list on show.
            isLoading_ = false;
            notify();
        });
}

void CodesignIdentityPickerModel::disappeared() { ++generation_; }

CodesignIdentityPickerModel::Content CodesignIdentityPickerModel::content() const {
    if (isLoading_)
        return Content::loading;
    return identities_.empty() ? Content::noCertificates : Content::picker;
}

std::optional<std::size_t> CodesignIdentityPickerModel::selectedIndex() const {
    if (!selection_)
        return std::nullopt;
    for (std::size_t i = 0; i < identities_.size(); ++i)
        if (identities_[i] == *selection_)
            return i;
    return std::nullopt;
}

void CodesignIdentityPickerModel::setSelection(const std::optional<CodesignIdentity>& selection) {
    if (selection == selection_)
        return;
    selection_ = selection;
    notify();
}

void CodesignIdentityPickerModel::choose(std::size_t index) {
    if (index >= identities_.size())
        return;
    selection_ = identities_[index];
    notify();
    if (onSelect_)
        onSelect_(*selection_);
}

void CodesignIdentityPickerModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
