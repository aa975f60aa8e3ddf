/*
 * Checks a domain's CNAME record in a timer chain: a restart waits, a tick hands the lookup to the
 * blocking runner, and the answer sets the state and books the next tick. One generation counter
 * holds the chain together, since each timer and each answer carries the number it started with
 * and does nothing once the counter has moved on. The lookup works on copies and touches no
 * member, so the runner may execute it away from the model.
 */
#include "Settings/General/CustomDomainModel.hpp"

#include "Platform/DnsResolver.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <memory>

namespace tarvo {

namespace {

using namespace std::chrono_literals;

// Folds only ASCII letters and strips dots at both ends, so "CDN.Example.com." becomes
// "cdn.example.com". Text made of dots alone becomes empty.
std::string normalised(const std::string& name) {
    std::string text = name;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    const auto begin = text.find_first_not_of('.');
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of('.') - begin + 1);
}

} // namespace

CustomDomainModel::CustomDomainModel(std::string domain, std::optional<std::string> expectedCNAME,
                                     Lookup lookup, BlockingRunner run, Clock& clock)
    : domain_(std::move(domain)), expected_(std::move(expectedCNAME)), lookup_(std::move(lookup)),
      run_(std::move(run)), clock_(clock) {}

void CustomDomainModel::setDomain(const std::string& domain) {
    if (domain == domain_)
        return;
    domain_ = domain;
    // Off screen only the text is stored; the next appearance starts the check for it.
    if (visible_)
        restart();
    notify();
}

void CustomDomainModel::appeared() {
    visible_ = true;
    restart();
}

void CustomDomainModel::disappeared() {
    visible_ = false;
    // Outdates any waiting timer and running lookup without having to reach them.
    ++generation_;
}

bool CustomDomainModel::showsStatus() const {
    return expected_ && !domain_.empty() && state_ != VerificationState::idle;
}

std::string CustomDomainModel::description() const {
    std::string text =
        "Using a custom domain for your appcast and download links keeps you independent. Your "
        "users will fetch updates from your domain, not Tarvo's.";
    if (expected_)
        text += "\n\n**Setup**: Create a CNAME record in your DNS settings that points to `" + *expected_ +
                "`, then enter your domain below.";
    return text;
}

bool CustomDomainModel::matches(const std::string& answer, const std::string& expected) {
    return normalised(answer) == normalised(expected);
}

CustomDomainModel::Lookup CustomDomainModel::systemLookup() {
    return [](const std::string& name) { return DnsResolver().cname(name); };
}

void CustomDomainModel::restart() {
    const unsigned long long generation = ++generation_;
    // No other path starts the chain, so a tick can count on an expected name being there.
    if (!expected_)
        return;
    clock_.after(1s, &timers_, [this, generation] {
        if (generation == generation_)
            tick(generation);
    });
}

void CustomDomainModel::tick(unsigned long long generation) {
    // Only the lookup gets the trimmed text; the stored domain stays as typed.
    const std::string domain = trimmingWhitespaceAndNewlines(domain_);
    if (domain.empty()) {
        state_ = VerificationState::idle;
        notify();
        scheduleNext(generation);
        return;
    }
    state_ = VerificationState::loading;
    notify();
    struct Answer {
        std::optional<std::string> target;
        bool failed = false;
    };
    // Shared by both callbacks: the work fills it in and the completion reads it afterwards.
    auto answer = std::make_shared<Answer>();
    run_(
        [answer, lookup = lookup_, domain] {
            // A throwing lookup is turned into a flag, so the completion still gets an answer to
            // judge.
            try {
                answer->target = lookup(domain);
            } catch (...) {
                answer->failed = true;
            }
        },
        [this, answer, generation] {
            // A check that was dropped while its lookup ran leaves the state to the next one.
            if (generation != generation_)
                return;
            // A failed lookup, a name without a CNAME and a different target all end as failure.
            const bool matched = !answer->failed && answer->target && matches(*answer->target, *expected_);
            state_ = matched ? VerificationState::success : VerificationState::failure;
            notify();
            // Booked only after the answer, so a slow lookup delays the next one instead of
            // overlapping it.
            scheduleNext(generation);
        });
}

void CustomDomainModel::scheduleNext(unsigned long long generation) {
    clock_.after(10s, &timers_, [this, generation] {
        if (generation == generation_)
            tick(generation);
    });
}

} // namespace tarvo
