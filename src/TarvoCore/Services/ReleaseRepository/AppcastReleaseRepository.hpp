#pragma once

#include "Appcast/AppcastEditor.hpp"
#include "Models/App.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// The releases of a self-hosted app, whose appcast is their only record. A release is found
/// by its build number and version text; its identifier is derived from them (AppcastReleaseID).
/// Every operation reads the appcast anew; updates and deletions write it back whole.
class AppcastReleaseRepository final : public ReleaseRepository {
public:
    /// `publicBaseURL` is the storage's public base address, the one its package URLs start with.
    AppcastReleaseRepository(App app, std::shared_ptr<AppcastStorageProvider> storage, Url publicBaseURL);

    /// The appcast's items in document order; empty when there is no appcast yet.
    std::vector<Release> list() override;
    /// Rewrites the matching item with the release's title, notes, minimum system version,
    /// channel and flags; its date, package, length and signature stay. Throws
    /// ReleaseRepositoryError::releaseNotFound when no item matches.
    Release update(const Release& release) override;
    /// Removes the matching item, then the package it names when that lies in this storage;
    /// a package elsewhere stays, and the log says so.
    void remove(const Release& release) override;

    /// The storage key of a package address: a file URL's file name, or the text after the
    /// public base address without any query, percent-decoded. Absent for an address elsewhere:
    /// another scheme, host or port, or a path that only begins with the base's text (the rest
    /// must be empty or start with "/"), and for an address that names no object below the base.
    static std::optional<std::string> extractBinaryKey(const Url& packageURL, const Url& publicBaseURL);

    /// The release an item stands for, with the identifier derived from it.
    static Release releaseFrom(const AppcastItem& item);

private:
    struct Found {
        std::string feed;
        /// The first item with the release's build number and version text.
        std::optional<AppcastItem> matched;
    };

    AppcastEditor makeEditor() const;
    /// The appcast and the release's item in it; releaseNotFound when there is no appcast.
    Found find(const AppcastEditor& editor, const Release& release);
    void writeAppcast(const std::string& xml);

    App app_;
    Url publicBaseURL_;
    std::shared_ptr<AppcastStorageProvider> storage_;
};

} // namespace tarvo
