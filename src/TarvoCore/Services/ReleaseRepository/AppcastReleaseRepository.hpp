#pragma once

#include "Appcast/AppcastEditor.hpp"
#include "Models/App.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// The releases of a self-hosted app, whose appcast is their only record. A release is found
/// by its build number and version text; its identifier is derived from them (AppcastReleaseID).
/// Every operation reads the appcast anew; updates and deletions write it back whole, as one
/// step against other writers (AppcastStorageProvider::updateAppcast).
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
    /// Removes the first matching item, one item however often the feed must be written again,
    /// then the package it names when that lies in this storage and no item left names it; a
    /// package elsewhere is reported as left in place.
    ReleaseRemoval remove(const Release& release) override;

    /// The storage key of a package address under the public base address (same scheme, host
    /// and port): the path after the base (which must end there or at a "/"), without query or
    /// fragment, percent-decoded.
    /// Absent for any other address, a file URL among them, so that no unrelated object of the
    /// bucket is ever taken for the package.
    static std::optional<std::string> extractBinaryKey(const Url& packageURL, const Url& publicBaseURL);

    /// The release an item stands for, with the identifier derived from it.
    static Release releaseFrom(const AppcastItem& item);

private:
    AppcastEditor makeEditor() const;
    /// The appcast parsed; releaseNotFound when there is no appcast.
    static AppcastEditor::Parsed parse(const AppcastEditor& editor, const std::optional<std::string>& feed,
                                       const Release& release);
    /// The storage's read–change–write of the feed (AppcastStorageProvider::updateAppcast), with
    /// the written text checked to be UTF-8.
    void writeAppcast(const std::function<std::string(const std::optional<std::string>&)>& change,
                      const std::function<bool(const std::string&)>& holds);

    App app_;
    Url publicBaseURL_;
    std::shared_ptr<AppcastStorageProvider> storage_;
};

} // namespace tarvo
