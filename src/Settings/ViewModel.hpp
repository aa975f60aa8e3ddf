#pragma once

#include <functional>

namespace tarvo {

/// What the settings models share: one callback, run after each change of their state, through
/// which the widget over a model redraws itself.
class ViewModel {
public:
    std::function<void()> changed;

protected:
    void notify() {
        if (changed)
            changed();
    }
};

} // namespace tarvo
