#pragma once

// What the API keys page shows and does, apart from drawing: which of the four key areas is on
// screen, the New Key button, the hand-off from the new-key sheet to the one-time token sheet,
// and the delete confirmation. Every change of the account goes through the controller.

#include "Settings/ViewModel.hpp"
#include "TarvoCore/App/APIKeysControllerProtocol.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// Runs `work` (a blocking controller call) somewhere and then `done` on the UI thread.
using BlockingRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;

class APIKeysPageModel : public ViewModel {
public:
    enum class KeyArea { signedOut, table, loading, empty };
    struct DeleteConfirmation {
        std::string title;
        std::string deleteButton;
        std::string message;
    };

    APIKeysPageModel(APIKeysControllerProtocol& controller, BlockingRunner run);

    APIKeysControllerProtocol& controller() const { return controller_; }

    /// The first that holds: signed out, keys to list, a load running, nothing.
    KeyArea keyArea() const;
    bool newKeyEnabled() const { return !controller_.requiresAuthentication(); }

    /// The page came on screen, or "Try Again" was pressed.
    void fetch();

    void newKey();
    bool isCreating() const { return isCreating_; }
    /// The new-key sheet's hand-off: held until that sheet has closed; shown at once when the
    /// sheet closed before the creation it started came back.
    void keyCreated(CreatedAPIKey created);
    /// The new-key sheet has closed (created, cancelled or otherwise).
    void creationSheetClosed();
    const std::optional<CreatedAPIKey>& pendingReveal() const { return pendingReveal_; }
    const std::optional<CreatedAPIKey>& revealedKey() const { return revealedKey_; }
    void tokenSheetClosed();

    /// The key the context menu concerns for the rows it was opened on: the first identifier
    /// that still names a listed key; nothing gives a menu without items.
    std::optional<APIKey> menuKey(const std::vector<Uuid>& rows) const;

    void requestDelete(const APIKey& key);
    const std::optional<APIKey>& keyToDelete() const { return keyToDelete_; }
    std::optional<DeleteConfirmation> confirmation() const;
    /// Closes the confirmation at once; the row goes with the controller's reload.
    void confirmDelete();
    void cancelDelete();

    /// "Never", or how long ago the key was last used, in words.
    static std::string lastUsedText(const APIKey& key, std::chrono::system_clock::time_point now);

private:
    APIKeysControllerProtocol& controller_;
    BlockingRunner run_;
    bool isCreating_ = false;
    std::optional<CreatedAPIKey> revealedKey_;
    std::optional<CreatedAPIKey> pendingReveal_;
    std::optional<APIKey> keyToDelete_;
};

/// A time relative to `now` in words with named days and weeks: "today", "yesterday",
/// "3 days ago", "last week", "in 2 hours".
std::string relativeDateText(std::chrono::system_clock::time_point date,
                             std::chrono::system_clock::time_point now);

} // namespace tarvo
