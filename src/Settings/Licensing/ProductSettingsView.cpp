/*
 * Builds the product page from widgets and keeps it in step with a ProductSettingsModel that it
 * creates itself. Control runs in a circle: a button or an edit calls the model, the model changes
 * its state and calls back, and refresh() copies the title, the Save state, the Stripe marks, the
 * error and the delete question to the widgets. Once the page is built, the field texts travel
 * only from the widgets to the model. The callback is installed after the widgets exist and
 * removed when the page is destroyed.
 */
#include "Settings/Licensing/ProductSettingsView.hpp"

#include "Settings/Licensing/LicensePresentation.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/Confirmation.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QToolButton>

namespace tarvo {

namespace {

using State = ProductSettingsModel::StripeFieldState;

QPixmap tinted(const QString& symbol, const QColor& color) { return Symbols::tinted(symbol, 16, color); }

/// The 16-point mark beside a Stripe field.
void showMark(QLabel* mark, State state) {
    mark->setProperty("state", int(state));
    switch (state) {
    case State::idle:
        mark->clear();
        break;
    case State::loading:
        mark->setPixmap(Symbols::icon("circle.dashed").pixmap(16, 16));
        break;
    case State::valid:
        mark->setPixmap(tinted("checkmark.seal", QColor(0x30, 0xd1, 0x58)));
        break;
    case State::invalid:
        mark->setPixmap(tinted("exclamationmark.triangle", QColor(0xff, 0x45, 0x3a)));
        break;
    }
}

QLabel* newMark(const QString& objectName) {
    auto* mark = new QLabel;
    mark->setObjectName(objectName);
    // The fixed size keeps the space taken when the mark is cleared, so the field beside it does
    // not change width as states come and go.
    mark->setFixedSize(16, 16);
    mark->setAlignment(Qt::AlignCenter);
    return mark;
}

} // namespace

ProductSettingsView::ProductSettingsView(Product product,
                                         std::shared_ptr<LicensingControllerProtocol> controller,
                                         ProductSettingsModel::Actions actions, Services services,
                                         QWidget* parent)
    : QWidget(parent), services_(services), alert_(new ErrorAlert(this)) {
    setObjectName("productSettings");
    // Shared ownership is required: without it weak_from_this() gives an empty pointer, and the
    // model's answers and timers would be dropped.
    model_ = std::make_shared<ProductSettingsModel>(std::move(product), std::move(controller),
                                                    ProductSettingsModel::Runners{blockingRunner(saves_),
                                                                                  blockingRunner(checks_),
                                                                                  blockingRunner(deletions_)},
                                                    std::move(actions), services_.clock);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const HeaderBand band = headerBand();
    QHBoxLayout* header = band.row;
    title_ = new QLabel;
    title_->setObjectName("title");
    // The name is free text; without this, a name that contains markup would be drawn formatted
    // instead of as typed.
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_);
    header->addStretch(1);

    auto* remove = new HeaderHoverButton("trash", "Delete");
    remove->setObjectName("delete");
    // Only asks: the deletion starts once the dialog opened by refresh() is confirmed.
    connect(remove, &QPushButton::clicked, this, [this] { model_->requestDelete(); });
    header->addWidget(remove);
    QToolButton* checkout = symbolButton("link", "Checkout Link");
    checkout->setObjectName("checkoutLink");
    checkout->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(checkout);
    QAction* copy = menu->addAction(Symbols::icon("document.on.document"), "Copy Checkout Link");
    copy->setObjectName("copyCheckoutLink");
    connect(copy, &QAction::triggered, this, [this] { services_.clipboard.setText(model_->checkoutURL()); });
    QAction* open = menu->addAction(Symbols::icon("safari"), "Open Checkout In Browser");
    open->setObjectName("openCheckout");
    connect(open, &QAction::triggered, this, [this] { services_.opener.open(QUrl(model_->checkoutURL())); });
    checkout->setMenu(menu);
    header->addWidget(checkout);
    auto* issue = new HeaderHoverButton(QString(), "Issue License");
    issue->setObjectName("issueLicense");
    issue->setIcon(Resources::customCheckmarkSealBadgePlus());
    connect(issue, &QPushButton::clicked, this, [this] { model_->issueLicense(); });
    header->addWidget(issue);
    auto* help = new HeaderHoverButton("questionmark.circle", "Help");
    help->setObjectName("help");
    connect(help, &QPushButton::clicked, this, [this] {
        services_.opener.open(QUrl(QString::fromStdString(ServiceURL::help::productSettings().text())));
    });
    header->addWidget(help);
    save_ = new HeaderButton("Save");
    save_->setObjectName("save");
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    // The shortcut takes the same way as the button, so pressing it during a running save starts
    // no second one.
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    connect(shortcut, &QShortcut::activated, this, [this] { model_->save(); });
    header->addWidget(save_);
    layout->addWidget(band.widget);

    QVBoxLayout* column = addScrollColumn(layout, this);
    // A reference to the stored product, which edits do not touch: the identifier, license count
    // and creation date shown below stay as given.
    const Product& shown = model_->product();
    column->addWidget(new TextCopyBox(
        "Identifier", QString("A unique, stable ID for referencing this product."),
        QString::fromStdString(shown.identifier), false, services_.clipboard, services_.clock));
    // Builds one labelled row and ties its line edit to the model setter given as a member
    // pointer; the Stripe rows also pass their mark.
    auto field = [this](const QString& label, const std::string& text, const QString& prompt,
                        const char* name, void (ProductSettingsModel::*set)(std::string),
                        QWidget* trailing = nullptr) {
        auto* row = new TextFieldRow(label, QString::fromStdString(text), prompt, false, trailing);
        row->field()->setObjectName(name);
        // textEdited fires for the user's typing and not for setText(), so text set by code is not
        // sent back as an edit. The setter is captured by value because the connection outlives
        // this local function.
        connect(row->field(), &QLineEdit::textEdited, this,
                [this, set](const QString& value) { ((*model_).*set)(value.toStdString()); });
        return row;
    };
    column->addWidget(new CustomBox(
        "Name", QString("The display name for this product, visible to you and your customers."),
        field("Name", model_->name(), "My Product", "name", &ProductSettingsModel::setName)));
    column->addWidget(new CustomBox(
        "Device Limit",
        QString("The maximum number of devices a single license can be activated on. "
                "Use 1 for single-device licenses."),
        field("Devices", model_->deviceLimit(), "1", "deviceLimit", &ProductSettingsModel::setDeviceLimit)));
    // Empty text, 0 and text that is no integer are saved as no duration; only a number of days
    // too large for seconds is reported, and not before Save.
    column->addWidget(new CustomBox("Duration",
                                    QString("How long a license remains valid after activation. Leave empty "
                                            "for perpetual licenses that never "
                                            "expire. If your product uses a Stripe subscription, the "
                                            "duration will be automatically set to the "
                                            "subscription's billing cycle."),
                                    field("Days", model_->durationDays(), QString(), "durationDays",
                                          &ProductSettingsModel::setDurationDays)));
    // Built from the product's id, which no edit changes, so the link is set once and refresh()
    // leaves it alone.
    column->addWidget(new TextCopyBox(
        "Checkout Link",
        QString(
            "Share this link on your website, in your app, or anywhere your customers should be able to "
            "purchase a license of your product.\n\nAfter a completed purchase, your customers will "
            "automatically get redirected to an Tarvo-hosted success page displaying their freshly issued "
            "license key."),
        model_->checkoutURL(), false, services_.clipboard, services_.clock));
    auto* stripe = new QWidget;
    auto* stripeRows = new QVBoxLayout(stripe);
    stripeRows->setContentsMargins(0, 0, 0, 0);
    // The marks are kept as members because refresh() redraws them, and they must exist before
    // field() takes them as trailing widgets.
    productMark_ = newMark("productIdMark");
    priceMark_ = newMark("priceIdMark");
    stripeRows->addWidget(field("Product ID", model_->stripeProductId(), "prod_...", "stripeProductId",
                                &ProductSettingsModel::setStripeProductId, productMark_));
    stripeRows->addWidget(new CrackDivider);
    stripeRows->addWidget(field("Price ID", model_->stripePriceId(), "price_...", "stripePriceId",
                                &ProductSettingsModel::setStripePriceId, priceMark_));
    column->addWidget(new CustomBox("Stripe",
                                    QString("Product ID and Price ID are necessary to automatically issue "
                                            "licenses after successful checkout."),
                                    stripe));
    auto* info = new QWidget;
    auto* infoRows = new QVBoxLayout(info);
    infoRows->setContentsMargins(0, 0, 0, 0);
    infoRows->addWidget(new TextRow("Licenses", QString::number(shown.licenseCount)));
    infoRows->addWidget(new CrackDivider);
    infoRows->addWidget(new TextRow("Created", dateText(shown.createdAt)));
    column->addWidget(fullWidthBox("Info", info));
    column->addStretch(1);

    // The error belongs to the model, and refresh() hands it to the alert again for as long as it
    // stays set there.
    clearOnClose(
        alert_, [this] { return model_->error() != nullptr; }, [this] { model_->clearError(); });
    // Installed last: refresh() uses the title, the Save button and both marks, which have to
    // exist by then. The direct call draws the initial state, which no change has announced yet.
    model_->changed = [this] { refresh(); };
    refresh();
}

// The model can outlive the page for a moment, since an answer being handled holds a strong
// pointer to it; the callback captures this page and must not run after it.
ProductSettingsView::~ProductSettingsView() { model_->changed = nullptr; }

void ProductSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the page becomes visible again; only the first one starts
    // the check of the stored ids.
    if (!appeared_) {
        appeared_ = true;
        model_->appeared();
    }
}

void ProductSettingsView::refresh() {
    // Follows the text being typed, while the line edits themselves are not rewritten, so the
    // cursor stays where it is.
    title_->setText(QString::fromStdString(model_->name()));
    save_->setState(model_->buttonState());
    showMark(productMark_, model_->productIdState());
    showMark(priceMark_, model_->priceIdState());
    presentIfNew(alert_, model_->error());
    // refresh() runs for each change the model announces, so the handle kept here stops a second
    // dialog from opening over the first. Both answers clear the model's flag; left set, it would
    // bring the question back at a later change.
    if (model_->isDeleteConfirmationPresented() && !deleteConfirmation_) {
        deleteConfirmation_ =
            openConfirmation({.icon = QMessageBox::Critical,
                              .title = model_->deleteConfirmationTitle(),
                              .message = ProductSettingsModel::deleteConfirmationMessage(),
                              .action = "Delete"},
                             "deleteConfirmation", this, [this](bool confirmed) {
                                 confirmed ? model_->confirmDelete() : model_->dismissDelete();
                             });
    }
}

} // namespace tarvo
