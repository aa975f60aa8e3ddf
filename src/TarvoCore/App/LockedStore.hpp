#pragma once

#include <mutex>

namespace tarvo {

/// Stores `value` into `field` under `lock`, unless it equals what is there (with `always`, on
/// every write); says whether it stored. For controllers whose state is written by workers and
/// read on the UI thread: they notify after the lock is released.
template <class T> bool storeLocked(std::mutex& lock, T& field, T value, bool always = false) {
    std::lock_guard guard(lock);
    if (!always && field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace tarvo
