/*
 * Builds the function that sends a view's keychain writes to the pool quit waits for and its reads
 * to the view's task runner.
 */
#include "TarvoUI/Support/KeychainRunner.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"

#include <QObject>
#include <QPointer>

namespace tarvo {

KeychainRunner keychainRunner(TaskRunner& reads, QObject* view, std::shared_ptr<void> keep) {
    // `reads` is captured by reference and must outlive the runner.
    return [&reads, guard = QPointer<QObject>(view),
            keep = std::move(keep)](std::function<void()> work, std::function<void()> done, bool write) {
        // Bundling `keep` with the work keeps it alive until the call ends, even if the view goes
        // first.
        auto held = [keep, work = std::move(work)] { work(); };
        if (write) {
            FinishBeforeQuit::run(std::move(held), [guard, done = std::move(done)] {
                // Checked when the answer arrives: the write itself runs whether or not the view
                // still exists.
                if (guard && done)
                    done();
            });
            return;
        }
        reads.run<bool>(
            [held = std::move(held)] {
                held();
                return true;
            },
            [done = std::move(done)](bool) {
                if (done)
                    done();
            });
    };
}

void runKeychain(const KeychainRunner& runner, std::function<void()> work, std::function<void()> done,
                 bool write) {
    if (runner) {
        runner(std::move(work), std::move(done), write);
        return;
    }
    work();
    if (done)
        done();
}

} // namespace tarvo
