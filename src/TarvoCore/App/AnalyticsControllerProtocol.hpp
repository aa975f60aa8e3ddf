#pragma once

#include "TarvoCore/App/DailyDownload.hpp"
#include "TarvoCore/App/ObservableObject.hpp"

#include <exception>
#include <optional>
#include <vector>

namespace tarvo {

/// The download figures of one service-hosted app. Observed properties: "dailyDownloads",
/// "error", "isLoading", "totalDownloads". fetchDownloads() never throws.
class AnalyticsControllerProtocol : public ObservableObject {
public:
    virtual const std::vector<DailyDownload>& dailyDownloads() const = 0;
    virtual const std::exception_ptr& error() const = 0;
    virtual void setError(std::exception_ptr error) = 0;
    virtual bool isLoading() const = 0;
    virtual std::int64_t totalDownloads() const = 0;
    virtual void fetchDownloads() = 0;

    /// The mean of the daily counts once there are at least seven days; nothing for fewer days
    /// or when nothing was downloaded.
    std::optional<double> averageDownloads() const;
};

} // namespace tarvo
