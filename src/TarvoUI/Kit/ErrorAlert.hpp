#pragma once

// The one way a view shows a failed operation: while it holds an error, an alert titled "Error"
// shows the error's text with one "OK" button; however the alert closes, the error is emptied,
// and the same error stored again shows it again.

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

class QMessageBox;
class QWidget;

namespace tarvo {

class ErrorAlert : public QObject {
    Q_OBJECT
public:
    /// `window` is the window the alert belongs to; with none (headless tests) nothing is shown
    /// on screen, but the state is kept all the same.
    explicit ErrorAlert(QWidget* window);

    void present(std::exception_ptr error);
    void present(const QString& message);
    /// Empties the error and closes the alert.
    void dismiss();

    bool isPresented() const { return message_.has_value(); }
    /// The alert itself: "Error" in bold over the message, one "OK" button.
    static QMessageBox* makeBox(const QString& message, QWidget* parent);
    /// The message shown, while presented.
    const std::optional<QString>& message() const { return message_; }

Q_SIGNALS:
    void changed();

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> box_;
    std::optional<QString> message_;
};

/// Puts a view on the raised card (corner radius 6, dark fill, dark outer stroke, inner border
/// and soft shadow), 6 points outside it on every side.
QWidget* highBackground(QWidget* content);

} // namespace tarvo
