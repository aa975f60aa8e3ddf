#include "TarvoApp/Shell/SingleInstance.hpp"

#include "Platform/Url.hpp"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tarvo {

namespace {

constexpr quint32 messageMagic = 0x54525631; // "TRV1"
// Only the user's own programs can reach the socket; the bound still keeps a broken sender from
// making the running instance hold on to an endless message.
constexpr qint64 maximumMessageBytes = 1 << 20;
constexpr char accepted = 1;

} // namespace

QString SingleInstance::defaultSocketPath() {
    // Qt makes sure the folder exists, belongs to the user and is theirs alone (mode 0700).
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + socketName;
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
    // No socket options: with them Qt renames a new socket over whatever is at the path, live
    // instance or not. The runtime folder already keeps other users out.
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(const QStringList& urls, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << messageMagic << urls;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has the whole message; without that answer the URLs
    // may be lost, and this start must not pretend they arrived.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == accepted;
}

bool SingleInstance::listen() {
    if (server_.listen(socketPath_))
        return true;
    if (server_.serverError() != QAbstractSocket::AddressInUseError)
        return false;
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    if (probe.waitForConnected(1000))
        return false; // a live instance answers there
    QLocalServer::removeServer(socketPath_);
    return server_.listen(socketPath_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        auto read = [this, guard] {
            if (!guard)
                return;
            if (guard->bytesAvailable() > maximumMessageBytes) {
                guard->abort();
                return;
            }
            QDataStream in(guard.data());
            in.setVersion(QDataStream::Qt_6_0);
            in.startTransaction();
            quint32 magic = 0;
            QStringList urls;
            in >> magic >> urls;
            if (!in.commitTransaction())
                return; // more bytes to come
            if (magic != messageMagic) {
                guard->abort();
                return;
            }
            guard->write(&accepted, 1);
            guard->flush();
            guard->disconnectFromServer();
            Q_EMIT received(urls);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

QStringList SingleInstance::urlsFromArguments(const QStringList& arguments, const QString& workingDirectory) {
    static const QRegularExpression scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    QStringList urls;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (!argument.startsWith('/') && scheme.match(argument).hasMatch())
            urls.push_back(argument);
        else
            urls.push_back(QString::fromStdString(
                Url::fromFilePath(QDir::cleanPath(base.absoluteFilePath(argument)).toStdString()).text()));
    }
    return urls;
}

} // namespace tarvo
