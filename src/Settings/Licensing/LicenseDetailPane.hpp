#pragma once

// The licence inspector: the status badge, the details card, the key with its copy action and the
// devices, with the two revoke requests handed to the host. It holds no state of its own.

#include "Settings/Licensing/LicensePresentation.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QWidget>

class QPainter;

#include <functional>
#include <optional>

namespace tarvo {

/// The coloured word of a licence's display status in a tinted capsule.
class StatusBadge : public QWidget {
public:
    explicit StatusBadge(const License& license, QWidget* parent = nullptr);
    const StatusBadgeLook& look() const { return look_; }
    QSize sizeHint() const override;
    static QColor color(BadgeColor color);
    /// Draws a badge into `area`, centred, in `font`; also the table's Status cells.
    static void paint(QPainter& painter, const QRect& area, const StatusBadgeLook& look, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusBadgeLook look_;
};

class LicenseDetailPane : public QWidget {
public:
    struct Actions {
        std::function<void(const License&, const LicenseActivation&)> onRevokeActivation;
        std::function<void(const License&)> onRevokeLicense;
    };

    LicenseDetailPane(const std::optional<License>& license, Actions actions,
                      Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system(),
                      QWidget* parent = nullptr);
};

} // namespace tarvo
