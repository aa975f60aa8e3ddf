/*
 * Counts the waits for the settings lock on the UI thread and shows a notice while there are some.
 * tellDuring installs a callback around a worker's job; the callback posts the start and end of
 * each wait to the UI thread, where count adjusts the total and emits changed, which the label
 * follows.
 */
#include "TarvoUI/Support/SettingsLockWait.hpp"

#include "Platform/PreferencesSuite.hpp"
#include "TarvoUI/Kit/Cards.hpp"

#include <QCoreApplication>

namespace tarvo {

SettingsLockWait& SettingsLockWait::instance() {
    // Never destroyed: a worker's late notice may reach it while the program quits.
    static auto* made = new SettingsLockWait;
    return *made;
}

void SettingsLockWait::count(bool waiting) {
    const bool before = this->waiting();
    waits_ += waiting ? 1 : -1;
    // Only the step between no waits and some is announced: going from 1 to 2 changes the total
    // but emits nothing.
    if (this->waiting() != before)
        Q_EMIT changed();
}

void SettingsLockWait::tellDuring(const std::function<void()>& work) {
    struct Telling {
        bool told = false;
        static void post(bool waiting) {
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application, [waiting] { instance().count(waiting); }, Qt::QueuedConnection);
        }
        // Also runs when `work` throws. The callback refers to this object, so it is removed
        // first; a wait still told is then taken off the count.
        ~Telling() {
            PreferencesSuite::setLockWaitNotice({});
            if (told)
                post(false);
        }
    } telling;
    PreferencesSuite::setLockWaitNotice([&telling](bool waiting) {
        telling.told = waiting;
        Telling::post(waiting);
    });
    work();
}

SettingsLockWaitNotice::SettingsLockWaitNotice(QWidget* parent) : QLabel(parent) {
    setObjectName("settingsLockWaitNotice");
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(PreferencesSuite::lockWaitText);
    QPalette shade = palette();
    shade.setColor(QPalette::WindowText, secondaryText());
    setPalette(shade);
    // Shown only inside a window: a label without a parent that is shown becomes a window itself.
    auto follow = [this] {
        const bool waiting = SettingsLockWait::instance().waiting();
        if (!waiting)
            hide();
        else if (parentWidget())
            show();
    };
    if (!SettingsLockWait::instance().waiting())
        hide();
    connect(&SettingsLockWait::instance(), &SettingsLockWait::changed, this, follow);
}

} // namespace tarvo
