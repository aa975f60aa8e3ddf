/*
 * Builds the licensing page once and then keeps it in step with its model. What the user types or
 * switches goes to the model, whose change hook calls refresh(), which reads the button state, the
 * secrets, the snippet and the error back into the widgets. The box at the bottom is the one part
 * that is rebuilt, when the snippet changes.
 */
#include "Settings/Licensing/LicensingSettingsView.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Resources.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace tarvo {

namespace {

const char* managedPaymentsGuide = "https://docs.stripe.com/payments/managed-payments";

/// A Markdown link: the boxes render their descriptions from Markdown.
QString link(const std::string& address, const QString& text) {
    // The angle brackets let the address contain characters such as parentheses, which could
    // otherwise end a Markdown link early.
    return "[" + text + "](<" + QString::fromStdString(address) + ">)";
}

QString sdkLink() { return link(ServiceURL::help::licensingGuide().text(), "TarvoLicensing"); }

} // namespace

// Reaches only the labels that exist below the widget at the time of the call, so content built
// later needs a call of its own. A second call over the same label would connect it twice and open
// its link twice. The opener is captured by reference and must outlive the widget.
void routeLinks(QWidget* widget, UrlOpener& opener) {
    for (QLabel* label : widget->findChildren<QLabel*>())
        QObject::connect(label, &QLabel::linkActivated, widget,
                         [&opener](const QString& address) { opener.open(QUrl(address)); });
}

// The model copies onSave out of the parameter before the actions are moved into their member, so
// model_ has to be initialised ahead of actions_.
LicensingSettingsView::LicensingSettingsView(ServerApp serverApp, Actions actions, Services services,
                                             QWidget* parent)
    : QWidget(parent),
      model_(std::make_shared<LicensingSettingsModel>(std::move(serverApp), actions.onSave, services.clock)),
      actions_(std::move(actions)), services_(services), alert_(new ErrorAlert(this)) {
    setObjectName("licensingSettings");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* trailing = new QWidget;
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    auto* newProduct = new HeaderHoverButton("plus", "New Product");
    newProduct->setObjectName("newProduct");
    connect(newProduct, &QPushButton::clicked, this, [this] {
        if (actions_.onNewProduct)
            actions_.onNewProduct();
    });
    // No symbol name is passed here because the icon is a custom one, set below.
    auto* licenses = new HeaderHoverButton(QString(), "View Licenses");
    licenses->setObjectName("viewLicenses");
    licenses->setIcon(Resources::customCheckmarkSealRectangleStack());
    connect(licenses, &QPushButton::clicked, this, [this] {
        if (actions_.onOpenLicenses)
            actions_.onOpenLicenses();
    });
    auto* help = new HeaderHoverButton("questionmark.circle", "Help");
    help->setObjectName("help");
    connect(help, &QPushButton::clicked, this, [this] {
        services_.opener.open(QUrl(QString::fromStdString(ServiceURL::help::licensing().text())));
    });
    save_ = new HeaderButton("Save");
    save_->setObjectName("save");
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    // The shortcut and the button both end in save(), which ignores a call while the button is not
    // idle, so pressing both sends one request.
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    connect(shortcut, &QShortcut::activated, this, [this] { model_->save(); });
    // The element type is spelled out because the buttons are of different classes and a plain
    // braced list would not deduce a common one.
    for (QWidget* button : std::initializer_list<QWidget*>{newProduct, licenses, help, save_})
        buttons->addWidget(button);
    layout->addWidget(new SettingsHeader("Licensing", "checkmark.seal", trailing));

    QVBoxLayout* column = addScrollColumn(layout, this);
    auto* stripe = new QWidget;
    auto* rows = new QVBoxLayout(stripe);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* secretRow =
        new TextFieldRow(QString("Secret Key"), QString::fromStdString(model_->stripeSecretKey().reveal()),
                         "sk_live_...", true);
    secretKey_ = secretRow->field();
    secretKey_->setObjectName("stripeSecretKey");
    // textEdited fires for the user's typing but not for setText, so refresh() can fill the field
    // without the text coming back here as an edit.
    connect(secretKey_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setStripeSecretKey(SecretText(text.toStdString())); });
    auto* webhookRow =
        new TextFieldRow(QString("Webhook Secret"),
                         QString::fromStdString(model_->stripeWebhookSecret().reveal()), "whsec_...", true);
    webhookSecret_ = webhookRow->field();
    webhookSecret_->setObjectName("stripeWebhookSecret");
    connect(webhookSecret_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setStripeWebhookSecret(SecretText(text.toStdString())); });
    auto* webhookURL = new TextCopyRow(QString("Webhook URL"), model_->webhookURL(), false,
                                       services_.clipboard, services_.clock);
    webhookURL->setObjectName("webhookURL");
    auto* managed = new ToggleBox("Stripe Managed Payments",
                                  "Use Stripe's Merchant of Record (MoR) solution. " +
                                      link(managedPaymentsGuide, "Learn More"),
                                  model_->stripeManagedPayments());
    managedPayments_ = managed->toggle();
    managedPayments_->setObjectName("stripeManagedPayments");
    connect(managedPayments_, &QAbstractButton::toggled, this,
            [this](bool on) { model_->setStripeManagedPayments(on); });
    QWidget* items[] = {secretRow, webhookRow, webhookURL, managed};
    // A divider goes before each row but the first: four rows get three dividers.
    for (std::size_t i = 0; i < std::size(items); ++i) {
        if (i > 0)
            rows->addWidget(new CrackDivider);
        rows->addWidget(items[i]);
    }
    column->addWidget(new CustomBox(
        "Stripe Integration",
        QString("Connect Stripe to Tarvo to automatically issue licenses when you receive payments."),
        stripe));
    // A layout of its own holds the place between the Stripe box and the stretch, so showKeyBox()
    // can swap its content without disturbing the rest of the column.
    keyColumn_ = new QVBoxLayout;
    keyColumn_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(keyColumn_);
    column->addStretch(1);
    // Runs before the first refresh(), which builds the key box and routes that box's links
    // itself. In the other order those labels would be connected twice.
    routeLinks(this, services_.opener);

    clearOnClose(
        alert_, [this] { return model_->error() != nullptr; }, [this] { model_->clearError(); });
    model_->changed = [this] { refresh(); };
    // Nothing has notified yet, so the first fill is made by hand. It has to come last, since
    // refresh() uses the save button, both fields and the key column.
    refresh();
}

// The hook captures this view, while the model is shared and a save reply can hold it for a moment
// longer. Clearing the hook keeps a late notification from reaching a destroyed widget.
LicensingSettingsView::~LicensingSettingsView() { model_->changed = nullptr; }

void LicensingSettingsView::refresh() {
    save_->setState(model_->buttonState());
    // After a save the fields show what the service holds; a field the user is typing in keeps
    // its text, which equals the model's anyway.
    if (secretKey_->text().toStdString() != model_->stripeSecretKey().reveal())
        secretKey_->setText(QString::fromStdString(model_->stripeSecretKey().reveal()));
    // Setting the text only when it differs matters because setText moves the cursor to the end
    // and drops the undo history, and refresh() runs on each keystroke.
    if (webhookSecret_->text().toStdString() != model_->stripeWebhookSecret().reveal())
        webhookSecret_->setText(QString::fromStdString(model_->stripeWebhookSecret().reveal()));
    showKeyBox();
    presentIfNew(alert_, model_->error());
}

void LicensingSettingsView::showKeyBox() {
    const std::optional<std::string> snippet = model_->integrationSnippet();
    // The outer optional tells whether a box has been built at all, the inner one whether it had a
    // snippet. On the first call the outer one is empty, so the box is built even when there is no
    // key; later calls with the same snippet, as after a keystroke, stop here.
    if (shownSnippet_ && *shownSnippet_ == snippet)
        return;
    shownSnippet_ = snippet;
    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // The widget goes through deleteLater and lives until control is back in the event loop. An
    // empty layout returns null, which ends the loop.
    while (QLayoutItem* item = keyColumn_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    QWidget* box = nullptr;
    if (snippet) {
        box = new CodeCopyBox("Integration Code",
                              "Use the following source code to integrate " + sdkLink() + " into your app.",
                              QString::fromStdString(*snippet), services_.clipboard, services_.clock);
        box->setObjectName("integrationCode");
    } else {
        QLabel* none = descriptionLabel("No key generated yet");
        none->setTextFormat(Qt::PlainText);
        box = new CustomBox("SDK Public Key",
                            "Create a product to generate your " + sdkLink() + " SDK signing key.", none);
        box->setObjectName("sdkPublicKey");
    }
    // The labels of this new box did not exist when the constructor routed the page's links.
    routeLinks(box, services_.opener);
    keyColumn_->addWidget(box);
}

} // namespace tarvo
