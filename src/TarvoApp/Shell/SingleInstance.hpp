#pragma once

// One running application per user. A later start hands its URLs to the running one over a
// local socket in the user's private runtime folder and ends; the running one handles them as if
// it had been started with them.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tarvo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// The socket's file name inside the runtime folder.
    static constexpr const char* socketName = "tarvo-instance";
    /// "<the user's runtime folder>/tarvo-instance": per user, in a folder only that user can
    /// enter.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    const QString& socketPath() const { return socketPath_; }

    /// Hands `urls` to the running instance and waits until it has taken them. False when no
    /// instance answers (none runs, or its socket was left behind by a crash).
    bool sendToRunning(const QStringList& urls, int timeoutMs = 5000) const;

    /// Starts answering later starts. A socket that nobody answers on is left over from an
    /// instance that ended without removing it, and is replaced. False when another instance
    /// is listening (it won a race of two starts) or the socket cannot be made.
    bool listen();

    /// The arguments of a start as URLs: text with a scheme ("tarvo:", "file:") as it is, any
    /// other text as the path of a file relative to `workingDirectory`.
    static QStringList urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);

Q_SIGNALS:
    /// URLs handed over by a later start, in its order.
    void received(const QStringList& urls);

private:
    void accept();

    QString socketPath_;
    QLocalServer server_;
};

} // namespace tarvo
