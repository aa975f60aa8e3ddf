#pragma once

// The custom domain box apart from drawing: the domain text that belongs to the general page,
// and the check, while the box is on screen, that the domain's CNAME record points to the
// service. A check runs one second after the box appears or the text last changed, then every
// ten seconds while the text stays the same; a change of text or the box going away drops the
// running check, whose late answer then changes nothing.

#include "Settings/APIKeys/APIKeysPageModel.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace tarvo {

class CustomDomainModel : public ViewModel {
public:
    enum class VerificationState { failure, idle, loading, success };
    /// The CNAME target of a name, nothing when it has none; blocks, and throws when no resolver
    /// can be made or the lookup fails.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    /// `expectedCNAME` absent (the service's address has no host) means there is nothing to
    /// check against: no check runs and no status shows.
    CustomDomainModel(std::string domain, std::optional<std::string> expectedCNAME, Lookup lookup,
                      BlockingRunner run, Clock& clock);

    const std::string& domain() const { return domain_; }
    void setDomain(const std::string& domain);
    const std::optional<std::string>& expectedCNAME() const { return expected_; }

    /// The box came on screen, or went away.
    void appeared();
    void disappeared();

    VerificationState state() const { return state_; }
    /// The status icon shows: a target to check against, a domain typed, a check begun.
    bool showsStatus() const;
    /// The box's Markdown description.
    std::string description() const;

    /// Letter case and leading or trailing dots do not count.
    static bool matches(const std::string& answer, const std::string& expected);
    /// Looks up through the system's resolver configuration.
    static Lookup systemLookup();

private:
    void restart();
    void tick(unsigned long long generation);
    void scheduleNext(unsigned long long generation);

    std::string domain_;
    std::optional<std::string> expected_;
    Lookup lookup_;
    BlockingRunner run_;
    Clock& clock_;
    QObject timers_;
    VerificationState state_ = VerificationState::idle;
    unsigned long long generation_ = 0;
    bool visible_ = false;
};

} // namespace tarvo
