/*
 * Turns an exception into alert text through errorMessage(), with a translated general sentence
 * when that comes back empty.
 */
#include "TarvoUI/Kit/ErrorText.hpp"

#include "TarvoCore/App/ObservableObject.hpp"

#include <QCoreApplication>

namespace tarvo {

QString alertMessage(const std::exception_ptr& error) {
    const QString text = QString::fromStdString(errorMessage(error));
    return text.isEmpty() ? QCoreApplication::translate("Tarvo", "The operation couldn’t be completed.") : text;
}

} // namespace tarvo
