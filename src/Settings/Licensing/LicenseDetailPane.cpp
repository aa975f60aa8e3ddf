/*
 * Shows one licence in a narrow scrolling column: its details, its key to copy, and a card for
 * each activated device, or a placeholder when no licence is given. The constructor fills the pane
 * from the licence as it is at that moment. The pane changes no licence itself; the revoke buttons
 * call the functions in Actions. StatusBadge draws the status as a coloured capsule, and its
 * paint() works from its arguments alone, without the badge's own fields.
 */
#include "Settings/Licensing/LicenseDetailPane.hpp"

#include "Settings/SheetSupport.hpp"

#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace tarvo {

namespace {

/// One line in the pane's narrow column: a long e-mail, product or device name gives way with an
/// ellipsis rather than push the Revoke buttons out of the window.
QLabel* styledLabel(const QString& text, const QColor& color, qreal scale = 1.0,
                    QFont::Weight weight = QFont::Normal) {
    auto* label = new ElidedLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    // scale works on the label's default font, so the sizes follow it: 0.85 of 10 points gives
    // 8.5.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

QPushButton* destructiveButton(const QString& title, const QString& objectName) {
    auto* button = new QPushButton(title);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { color: #ff453a; border: none; padding: 2px 4px; }");
    return button;
}

QWidget* unavailable() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    // This stretch and the one at the end hold picture and title in the vertical middle.
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::icon("person.text.rectangle").pixmap(40, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title = styledLabel("No license selected", secondaryText(), 1.2, QFont::DemiBold);
    title->setObjectName("noLicense");
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

// The look is worked out once, from the status at construction. The smaller font is set on the
// widget itself, as both sizeHint() and paintEvent() measure with font().
StatusBadge::StatusBadge(const License& license, QWidget* parent)
    : QWidget(parent), look_(statusBadge(license.displayStatus())) {
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    setFont(caption);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted rather than held in a label, so a screen reader gets it from the
    // accessible name.
    setAccessibleName(look_.text);
}

QColor StatusBadge::color(BadgeColor color) {
    switch (color) {
    case BadgeColor::green:
        return QColor(0x30, 0xd1, 0x58);
    case BadgeColor::orange:
        return QColor(0xff, 0x9f, 0x0a);
    case BadgeColor::yellow:
        return QColor(0xff, 0xd6, 0x0a);
    case BadgeColor::red:
        return QColor(0xff, 0x45, 0x3a);
    }
    // Each case above returns, so grey is left for a value not listed.
    return Qt::gray;
}

// Room for the text plus 8 pixels at each side and 2 above and below. paint() works out the same
// size, and the two must change together or the capsule no longer fits its widget.
QSize StatusBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(look_.text) + 16, metrics.height() + 4);
}

// Centres the capsule in area, which may be larger than it. Text 40 wide and 16 high makes a
// capsule of 56 by 20; in an area of 100 by 30 it starts 22 from the left and 5 from the top, its
// ends rounded with a radius of 10.
void StatusBadge::paint(QPainter& painter, const QRect& area, const StatusBadgeLook& look,
                        const QFont& font) {
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(look.text) + 16, metrics.height() + 4);
    const QRectF capsule(area.x() + (area.width() - size.width()) / 2.0,
                         area.y() + (area.height() - size.height()) / 2.0, size.width(), size.height());
    // The painter belongs to the caller, so pen, brush, font and antialiasing are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor full = color(look.color);
    QColor tint = full;
    tint.setAlphaF(0.2f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(font);
    painter.setPen(full);
    painter.drawText(capsule, Qt::AlignCenter, look.text);
    painter.restore();
}

void StatusBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), look_, font());
}

LicenseDetailPane::LicenseDetailPane(const std::optional<License>& license, Actions actions,
                                     Clipboard& clipboard, Clock& clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName("licenseDetail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // After this early return the code below can rely on a licence being there.
    if (!license) {
        layout->addWidget(unavailable());
        return;
    }
    auto* scroll = new QScrollArea;
    // Tab goes straight to the controls inside, which it scrolls into view: the area itself
    // would be a stop that shows nothing.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The body follows the width of the viewport, so with the horizontal bar off long labels are
    // squeezed and elide.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setSpacing(16);
    column->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(body);
    layout->addWidget(scroll);

    const auto now = std::chrono::system_clock::now();
    auto* details = new QWidget;
    auto* rows = new QVBoxLayout(details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(new StatusBadge(*license));
    QWidget* items[] = {new TextRow("Customer", customerText(*license)),
                        new TextRow("Product", QString::fromStdString(license->product.name)),
                        new TextRow("Status", status), new TextRow("Expires", expiryText(*license, now)),
                        new TextRow("Created", dateText(license->createdAt))};
    // Dividers go between rows only: five rows get four.
    for (std::size_t i = 0; i < std::size(items); ++i) {
        if (i > 0)
            rows->addWidget(new CrackDivider);
        rows->addWidget(items[i]);
    }
    column->addWidget(fullWidthBox("Details", details));
    column->addWidget(new TextCopyBox("License Key", std::nullopt, QString::fromStdString(license->key),
                                      false, clipboard, clock));

    auto* header = new QHBoxLayout;
    QLabel* devices =
        styledLabel(("Devices " + devicesText(*license)).toUpper(), tertiaryText(), 0.9, QFont::Medium);
    devices->setObjectName("devicesHeader");
    header->addWidget(devices);
    header->addStretch(1);
    QPushButton* revokeLicense = destructiveButton("Revoke License", "revokeLicense");
    // The click comes after the constructor has returned, so the licence and the actions are
    // captured by copy; what the references point to may be gone by then.
    connect(revokeLicense, &QPushButton::clicked, this, [license = *license, actions] {
        if (actions.onRevokeLicense)
            actions.onRevokeLicense(license);
    });
    header->addWidget(revokeLicense);
    column->addLayout(header);

    if (license->activations.empty())
        column->addWidget(styledLabel("No active devices", secondaryText()));
    for (const LicenseActivation& activation : license->activations) {
        auto* card = new QWidget;
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(styledLabel(deviceName(activation), palette().color(QPalette::WindowText)));
        QLabel* hardware = styledLabel(hardwareIdPrefix(activation), secondaryText(), 0.85);
        // The fixed-width font starts at its own size, so the scaled size is read back from the
        // label and put on it.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(hardware->font().pointSizeF());
        hardware->setFont(mono);
        lines->addWidget(hardware);
        // A device without a last-seen text simply gets two lines.
        if (std::optional<QString> seen = lastSeenText(activation))
            lines->addWidget(styledLabel(*seen, tertiaryText(), 0.8));
        row->addLayout(lines);
        row->addStretch(1);
        QPushButton* revoke = destructiveButton("Revoke", "revokeDevice");
        // Each button keeps its own copy of the activation, so it reports the device on its own
        // card.
        connect(revoke, &QPushButton::clicked, this, [license = *license, activation, actions] {
            if (actions.onRevokeActivation)
                actions.onRevokeActivation(license, activation);
        });
        row->addWidget(revoke);
        auto* box = new BoxBackground(nullptr);
        box->column()->addWidget(card);
        column->addWidget(box);
    }
    // Takes up the height left over, which keeps the cards together at the top.
    column->addStretch(1);
}

} // namespace tarvo
