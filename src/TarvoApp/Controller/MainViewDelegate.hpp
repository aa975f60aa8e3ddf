#pragma once

// What the main window asks of its owner: every change that must reach the service, the settings
// store or the app list. Each operation reports its outcome once, on the UI thread, to the page
// that asked, which shows a failure itself.

#include "Models/App.hpp"
#include "Models/LocalApp.hpp"
#include "Models/Release.hpp"
#include "Models/ServerApp.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"

#include <exception>
#include <functional>
#include <optional>

namespace tarvo {

/// A value, or the error that came instead.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

class MainViewDelegate {
public:
    using Done = std::function<void(std::exception_ptr)>;
    template <class T> using Reply = std::function<void(Outcome<T>)>;
    /// Told on the UI thread when a change has waited a while for another release or edit of the
    /// same appcast (true), and when it goes on after all (false).
    using LockWait = std::function<void(bool waiting)>;

    virtual ~MainViewDelegate() = default;
    virtual void deleteApp(const App& app, Done done) = 0;
    virtual void deleteRelease(const Release& release, const App& app, Done done, LockWait lockWait) = 0;
    virtual void refresh(Done done) = 0;
    /// Lets `edit` change the self-hosted app with this id as it is stored at that moment and
    /// stores it, in one step: a change of another member made meanwhile (by the command line,
    /// say) stays. Replies with the app as stored.
    virtual void changeLocalApp(const Uuid& id, std::function<void(LocalApp&)> edit,
                                Reply<LocalApp> reply) = 0;
    /// Stores only the values `edit` sets on the release as it was `read`, so that a change of
    /// another value made meanwhile (by another program, say) stays. Replies with the release as
    /// stored.
    virtual void updateRelease(const Release& read, const ReleaseEdit& edit, const App& app,
                               Reply<Release> reply, LockWait lockWait) = 0;
    virtual void updateServerApp(const ServerApp& app, Reply<ServerApp> reply) = 0;
};

} // namespace tarvo
