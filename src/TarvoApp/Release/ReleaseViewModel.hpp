#pragma once

// The rules of the release page: the edited copy of one release against the stored one, the
// previous release for the size comparison, the rows of the information card, the Save button's
// state with its confirmation, and the deletion with its confirmation.

#include "Models/Release.hpp"
#include "Platform/Url.hpp"
#include "TarvoApp/Controller/MainViewDelegate.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

class ReleaseViewModel : public QObject {
    Q_OBJECT
public:
    /// Gets the release as the page read it and as the user edited it, and what to tell of a
    /// wait for another writer of the appcast.
    using OnSave = std::function<void(const Release&, const Release&, MainViewDelegate::Reply<Release>,
                                      MainViewDelegate::LockWait)>;
    using OnDelete = std::function<void(const Release&, MainViewDelegate::Done, MainViewDelegate::LockWait)>;

    ReleaseViewModel(Release release, std::vector<Release> releases, Url appcastURL, OnSave onSave,
                     OnDelete onDelete, Clock& clock = Clock::system());

    const Release& release() const { return release_; }
    const Release& originalRelease() const { return originalRelease_; }
    const Url& appcastURL() const { return appcastURL_; }
    /// The next lower release by bundle version in the app's list; none for the lowest one and
    /// for a release that is not in the list.
    std::optional<Release> previousRelease() const;

    /// The information card's rows after the size, in order: "Channel", "Created", "Updated",
    /// each only when the release has it.
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> optionalRows() const;

    bool isChanged() const { return release_ != originalRelease_; }
    bool canSave() const { return isChanged() && buttonState_ == HeaderButton::State::idle; }
    HeaderButton::State buttonState() const { return buttonState_; }
    QString saveToolTip() const;
    QString saveConfirmationMessage() const;

    void setPublished(bool on);
    void setReleaseNotes(const std::string& notes);
    /// On: the channel becomes "beta"; off: the channel is cleared, whatever it was.
    void setBeta(bool on);
    void setPhasedRollout(bool on);
    void setCritical(bool on);

    /// Save (or Command-S): opens the confirmation when there is something to save.
    void requestSave();
    bool isSaveConfirmationPresented() const { return saveConfirmation_; }
    void confirmSave();
    void cancelSave();

    void requestDelete();
    bool isDeleteConfirmationPresented() const { return deleteConfirmation_; }
    void confirmDelete();
    void cancelDelete();

    const std::exception_ptr& error() const { return error_; }
    void clearError();

    /// While a save or the deletion waits for another release or edit of the appcast to finish:
    /// the page says so. Empty otherwise.
    QString lockWaitText() const;

Q_SIGNALS:
    void changed();

private:
    void edit(const std::function<void(Release&)>& change);
    void save();
    void fail(std::exception_ptr error);
    /// The wait notice for the save or delete under way, which ends with its outcome.
    MainViewDelegate::LockWait lockWait();
    void setWaitingForLock(bool waiting);

    Release release_;
    Release originalRelease_;
    std::vector<Release> releases_;
    Url appcastURL_;
    OnSave onSave_;
    OnDelete onDelete_;
    Clock& clock_;
    HeaderButton::State buttonState_ = HeaderButton::State::idle;
    bool saveConfirmation_ = false;
    bool deleteConfirmation_ = false;
    bool waitingForLock_ = false;
    std::exception_ptr error_;
};

} // namespace tarvo
