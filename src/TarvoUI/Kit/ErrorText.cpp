#include "TarvoUI/Kit/ErrorText.hpp"

#include <QCoreApplication>

#include <stdexcept>

namespace tarvo {

QString errorMessage(std::exception_ptr error) {
    const QString general = QCoreApplication::translate("Tarvo", "The operation couldn’t be completed.");
    if (!error)
        return general;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        QString text = QString::fromUtf8(failure.what());
        return text.isEmpty() ? general : text;
    } catch (...) {
        return general;
    }
}

} // namespace tarvo
