/*
 * Offers two setup paths as cards and hands the chosen one to the controller. Each card is a
 * checkable button registered in cards_ with its path; a click runs select(), which records the
 * path in selection_ and updates the checked state of the cards, and that state shows or hides the
 * ring. Continue reads selection_ only when pressed. The cards must be built before select() is
 * first called, because it marks only those already registered.
 */
#include "Onboarding/ForkStep.hpp"

#include "Onboarding/StepKit.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tarvo {

namespace {

/// The orange ring over a chosen card, drawn above the card's own painting.
class SelectionRing : public QWidget {
public:
    explicit SelectionRing(QWidget* parent) : QWidget(parent) {
        // The ring covers the whole card, so without this it would take the clicks meant for the
        // button beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(onboarding::orange(), 2));
        // A pen 2 wide is centred on its path, so the inset of 1 keeps the outer half inside the
        // widget: at a width of 100 the path runs from 1 to 99 and the stroke covers 0 to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
};

/// A card that is a button: its content on the standard card, ringed in orange while chosen.
class CardButton : public QAbstractButton {
public:
    explicit CardButton(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* card = onboarding::fullCard(content);
        // Mouse events pass through the card and its children to the button, so a click on a label
        // counts as a click on the card.
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(card);
        // Made after the card and kept out of the layout, so that it can lie over it;
        // resizeEvent() sizes it.
        ring_ = new SelectionRing(this);
        ring_->hide();
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        makeKeyboardCard(this, 8);
        // A new button is unchecked and the ring starts hidden, so the two agree before the first
        // toggle.
        connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
            ring_->setVisible(checked);
            ring_->raise();
        });
    }

protected:
    // QAbstractButton leaves this pure virtual; the card inside does the painting, so nothing is
    // drawn here.
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override { ring_->setGeometry(rect()); }

private:
    SelectionRing* ring_;
};

} // namespace

ForkStep::ForkStep(OnboardingController& controller, App app, QWidget* parent) : QWidget(parent) {
    setObjectName("forkStep");
    auto* column = onboarding::pageColumn(this);
    column->addWidget(onboarding::secondaryText("Both paths keep Sparkle auto-updates. With Quick Setup you "
                                                "handle signing and notarization yourself and "
                                                "ship a ZIP. Full Setup lets Tarvo sign, notarize, and "
                                                "package a DMG for you, and shipping becomes a single "
                                                "command."));
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // Equal stretch gives both cards the same share of the width, and top alignment lets each keep
    // its own height.
    cards->addWidget(setupCard("Full Setup", QString("Recommended"), "Unlocks the full release pipeline",
                               {{"checkmark.seal.fill", "Signing & notarization", onboarding::green()},
                                {"shippingbox.fill", "DMG with drag-to-install", onboarding::green()},
                                {"terminal.fill", "Ship via `tarvo release`", onboarding::green()},
                                {"hammer.fill", "Release from Xcode", onboarding::green()}},
                               Setup::full),
                     1, Qt::AlignTop);
    cards->addWidget(
        setupCard("Quick Setup", std::nullopt, "Up and running in a minute",
                  {{"arrow.triangle.2.circlepath", "Sparkle auto-updates", onboarding::green()},
                   {"shippingbox", "Ships as a ZIP", onboarding::gray()},
                   {"wrench.and.screwdriver", "Manual signing & notarization", onboarding::gray()}},
                  Setup::quick),
        1, Qt::AlignTop);
    column->addLayout(cards);
    auto* later = onboarding::secondaryText("You can run the full setup anytime later from Settings.");
    column->addWidget(later);
    auto* next = onboarding::actionButton("Continue", onboarding::orange(), "continueButton");
    next->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(next, &QPushButton::clicked, this, [this, &controller, app = std::move(app)] {
        if (selection_ == Setup::quick)
            controller.selectQuickSetup(app);
        else
            controller.selectFullSetup(app);
    });
    column->addWidget(next);
    column->addStretch();
    select(Setup::full);
}

QAbstractButton* ForkStep::setupCard(const QString& title, const std::optional<QString>& badge,
                                     const QString& subtitle, const std::vector<Feature>& features,
                                     Setup setup) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* titleLabel = new QLabel(title);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    if (badge) {
        auto* badgeLabel = new QLabel(*badge);
        badgeLabel->setObjectName("badge");
        badgeLabel->setStyleSheet(
            "QLabel { color: #ff9f0a; background: rgba(255, 159, 10, 51); border-radius: 7px;"
            " padding: 1px 6px; font-size: 9pt; font-weight: 600; }");
        titleRow->addWidget(badgeLabel, 0, Qt::AlignTop);
    }
    auto* headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(2);
    headingBlock->addLayout(titleRow);
    headingBlock->addWidget(onboarding::secondaryText(subtitle));
    column->addLayout(headingBlock);
    auto* list = new QVBoxLayout;
    list->setSpacing(8);
    for (const Feature& feature : features) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(onboarding::symbol(feature.icon, 14, feature.tint), 0, Qt::AlignTop);
        // Shown as typed: the backticks of a command stay.
        row->addWidget(onboarding::secondaryText(feature.text), 1);
        list->addLayout(row);
    }
    column->addLayout(list);
    column->addStretch();
    auto* card = new CardButton(content);
    card->setObjectName(setup == Setup::full ? "fullSetupCard" : "quickSetupCard");
    card->setAccessibleName(title);
    // Connected to clicked, which setChecked() does not emit, so select() does not call itself
    // through the cards it changes.
    connect(card, &QAbstractButton::clicked, this, [this, setup] { select(setup); });
    cards_.emplace_back(setup, card);
    return card;
}

// A click toggles a checkable button before clicked is emitted, so pressing the chosen card first
// unchecks it and the loop checks it again: one card stays chosen. Pressing quick while full is
// chosen unchecks full in the same pass.
void ForkStep::select(Setup setup) {
    selection_ = setup;
    for (auto& [kind, card] : cards_)
        card->setChecked(kind == setup);
}

} // namespace tarvo
