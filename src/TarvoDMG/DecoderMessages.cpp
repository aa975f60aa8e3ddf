/*
 * Routes Qt's messages to the innermost living object of the thread that emits them: one
 * process-wide handler looks up a thread-local pointer, and outer_ links the objects into a stack,
 * so each must go on the thread that made it, in reverse order.
 */
#include "TarvoDMG/DecoderMessages.hpp"

#include "Platform/Log.hpp"

#include <QString>
#include <QtGlobal>

#include <mutex>

namespace tarvo {

namespace {

thread_local DecoderMessages* current = nullptr;
QtMessageHandler previous = nullptr;

} // namespace

struct DecoderMessagesHandler {
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (current == nullptr) {
            if (previous)
                previous(type, context, text);
            return;
        }
        const std::string line = text.toStdString();
        Log("image").info("the picture reader said: {}", line);
        current->messages_.push_back(line);
    }
};

DecoderMessages::DecoderMessages() : outer_(current) {
    // Installed once, for good: installing and restoring per use would race with other threads.
    static std::once_flag installed;
    std::call_once(installed, [] { previous = qInstallMessageHandler(DecoderMessagesHandler::handle); });
    current = this;
}

DecoderMessages::~DecoderMessages() {
    // The outer object heard nothing while this one lived, so appending keeps its list in order of
    // time.
    if (outer_)
        outer_->messages_.insert(outer_->messages_.end(), messages_.begin(), messages_.end());
    current = outer_;
}

} // namespace tarvo
