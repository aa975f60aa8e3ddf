#include "TarvoUI/Kit/AppIcon.hpp"

#include "Platform/CurlHttpClient.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QCache>
#include <QImage>

namespace tarvo {

namespace {

/// The picture behind a file or web address; a null image when it cannot be had.
QImage loadImage(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    if (url.isLocalFile())
        return QImage(url.toLocalFile());
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https")
        return {};
    CurlHttpClient client;
    HttpRequest request;
    request.url = address;
    request.timeout = std::chrono::seconds(20);
    HttpResponse response = client.send(request);
    if (response.status < 200 || response.status > 299)
        return {};
    return QImage::fromData(QByteArray::fromStdString(response.body));
}

/// Pictures already loaded, by address, so that a view built again (the sidebar is rebuilt on
/// every change) shows its icon at once instead of asking for it again. UI thread only.
QCache<QString, QImage>& loaded() {
    static QCache<QString, QImage> cache(64);
    return cache;
}

} // namespace

AppIcon::AppIcon(const std::optional<Url>& url, int size, QWidget* parent) : QLabel(parent), size_(size) {
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    setPixmap(Symbols::icon("app.fill").pixmap(size, size));
    if (!url)
        return;
    const std::string address = url->text();
    if (const QImage* known = loaded().object(QString::fromStdString(address))) {
        show(*known);
        return;
    }
    loader_.run<QImage>([address] { return loadImage(address); },
                        [this, address](QImage image) {
                            if (!image.isNull())
                                loaded().insert(QString::fromStdString(address), new QImage(image));
                            show(image);
                        });
}

void AppIcon::show(const QImage& image) {
    if (image.isNull())
        return;
    showsPicture_ = true;
    setPixmap(
        QPixmap::fromImage(image.scaled(size_, size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

} // namespace tarvo
