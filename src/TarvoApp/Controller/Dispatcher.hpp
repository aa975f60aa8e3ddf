#pragma once

#include "TarvoCore/Extensions/Dispatcher.hpp"

namespace tarvo {

/// Qt's thread pool for the work and the application's event loop for the outcome.
class QtDispatcher final : public Dispatcher {
public:
    void background(std::function<void()> work, std::function<void(std::exception_ptr)> done) override;
    void finish(std::function<void()> work, std::function<void(std::exception_ptr)> done) override;
    void onMainThread(std::function<void()> task) override;
    MainThreadPost mainThreadPost() override;
};

} // namespace tarvo
