/*
 * Holds the download figures of one app, from which views read and which fetchDownloads() refills.
 * The list and the error are handed out as references to the fields, so a caller that needs a
 * lasting value has to copy it.
 */
#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/AnalyticsControllerProtocol.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tarvo {

class AnalyticsController : public AnalyticsControllerProtocol {
public:
    AnalyticsController(std::shared_ptr<APIClient> apiClient, Uuid appID)
        : apiClient_(std::move(apiClient)), appID_(appID) {}

    const Uuid& appID() const { return appID_; }

    const std::vector<DailyDownload>& dailyDownloads() const override { return dailyDownloads_; }
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr error) override { writeAlways(error_, std::move(error), "error"); }
    bool isLoading() const override { return isLoading_; }
    std::int64_t totalDownloads() const override { return totalDownloads_; }
    void fetchDownloads() override;

    /// Midnight of a "yyyy-MM-dd" day in the user's time zone; nothing for any other text.
    static std::optional<std::chrono::system_clock::time_point> readDay(std::string_view text);

private:
    std::shared_ptr<APIClient> apiClient_;
    // Set at construction and used for every fetch; figures of another app need another
    // controller.
    Uuid appID_;
    std::vector<DailyDownload> dailyDownloads_;
    std::exception_ptr error_;
    // True before the first fetch, which tells the initial zero total from a real one.
    bool isLoading_ = true;
    std::int64_t totalDownloads_ = 0;
};

} // namespace tarvo
