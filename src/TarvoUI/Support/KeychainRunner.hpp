#pragma once

// Where a view's keychain calls run: never on the UI thread, since a keychain that is locked or
// slow to answer would freeze the window. Reads come back only while the view exists and only the
// latest; writes are finished at quit, their outcome delivered while the view still exists.

#include "TarvoUI/Support/TaskRunner.hpp"

#include <functional>
#include <memory>

class QObject;

namespace tarvo {

/// Runs `work` (a blocking keychain call) away from the UI thread and then `done` on the UI
/// thread; `write` for a change, which quit lets finish. An empty runner runs both at once, where
/// they are asked for (tests).
using KeychainRunner =
    std::function<void(std::function<void()> work, std::function<void()> done, bool write)>;

/// The runner of a view: reads through `reads`, writes through FinishBeforeQuit with `done` only
/// while `view` exists. Every call holds `keep` (the keychain store) until it has ended.
KeychainRunner keychainRunner(TaskRunner& reads, QObject* view, std::shared_ptr<void> keep);

/// Runs through `runner`, or at once when it is empty.
void runKeychain(const KeychainRunner& runner, std::function<void()> work, std::function<void()> done,
                 bool write = false);

} // namespace tarvo
