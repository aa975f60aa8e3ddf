#pragma once

#include "TarvoCore/App/AnalyticsControllerProtocol.hpp"

namespace tarvo {

/// Figures held in memory, for previews of the analytics page: loading changes nothing.
class MockAnalyticsController : public AnalyticsControllerProtocol {
public:
    const std::vector<DailyDownload>& dailyDownloads() const override { return days; }
    const std::exception_ptr& error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = std::move(error); }
    bool isLoading() const override { return false; }
    std::int64_t totalDownloads() const override { return total; }
    void fetchDownloads() override {}

    std::vector<DailyDownload> days;
    std::int64_t total = 0;
    std::exception_ptr failure;
};

} // namespace tarvo
