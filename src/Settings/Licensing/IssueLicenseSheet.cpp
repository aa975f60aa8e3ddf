/*
 * Draws the issue-licence form and, once a licence exists, a second page with its key. Edits go to
 * IssueLicenseModel, whose changed callback runs refresh(); that sets title, buttons, expiry
 * choice and notification box from the model. The constructor builds and wires the widgets first,
 * then calls refresh() once for the starting state. The stacked widget shows the form until
 * refresh() builds the key page and switches to it.
 */
#include "Settings/Licensing/IssueLicenseSheet.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

namespace tarvo {

namespace {

// QDateTime counts in milliseconds, so anything finer in the model's time is cut off here.
QDateTime toQt(IssueLicenseModel::Date date) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// The way back from toQt(), used when a day has been picked.
IssueLicenseModel::Date fromQt(const QDateTime& date) {
    return IssueLicenseModel::Date(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

} // namespace

// Clipboard and clock are held by reference and first used when refresh() builds the key page, so
// both must live at least as long as the sheet.
IssueLicenseSheet::IssueLicenseSheet(std::shared_ptr<IssueLicenseModel> model, Clipboard& clipboard,
                                     Clock& clock, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), clipboard_(clipboard), clock_(clock),
      alert_(new ErrorAlert(this)) {
    setObjectName("issueLicenseSheet");
    setWindowTitle("Issue License");
    QHBoxLayout* row = makeSheet(*this, 440, 460);
    row->addWidget(sheetCloseButton(this, [this] { model_->close(); }));
    row->addStretch(1);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = sheetTitle(model_->sheetTitle(), this);
    titles->addWidget(title_, 0, Qt::AlignHCenter);
    QLabel* product = descriptionLabel(QString::fromStdString(model_->productName()), this);
    // A product name is free text; without this a QLabel could take one with tags in it for rich
    // text.
    product->setTextFormat(Qt::PlainText);
    titles->addWidget(product, 0, Qt::AlignHCenter);
    row->addLayout(titles);
    row->addStretch(1);
    issue_ = new HeaderButton("Issue", QColor(0x0a, 0x84, 0xff), this);
    issue_->setObjectName("issue");
    issue_->setDefault(true);
    connect(issue_, &QPushButton::clicked, this, [this] { model_->issue(); });
    done_ = new HeaderButton("Done", QColor(0x0a, 0x84, 0xff), this);
    done_->setObjectName("done");
    connect(done_, &QPushButton::clicked, this, [this] { model_->close(); });
    // Both buttons go into the row, and refresh() shows just one of them at a time.
    row->addWidget(issue_);
    row->addWidget(done_);

    pages_ = new QStackedWidget(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(pages_, 1);
    auto* formHolder = new QWidget;
    auto* formLayout = new QVBoxLayout(formHolder);
    formLayout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* form = addScrollColumn(formLayout, formHolder);
    // The first page added to a QStackedWidget is the one it shows, so the form needs no
    // setCurrentWidget().
    pages_->addWidget(formHolder);

    auto* emailRow = new TextFieldRow(QString("Email"), QString::fromStdString(model_->customerEmail()),
                                      "customer@example.com", false);
    email_ = emailRow->field();
    email_->setObjectName("email");
    connect(email_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setCustomerEmail(text.toStdString()); });
    form->addWidget(new CustomBox(
        "Customer Email", QString("Optional. Attach the license to a customer so they can self-manage it."),
        emailRow));

    auto* expiry = new QWidget;
    auto* expiryColumn = new QVBoxLayout(expiry);
    expiryColumn->setContentsMargins(0, 0, 0, 0);
    modes_ = new QButtonGroup(this);
    for (IssueLicenseModel::ExpiryMode mode : IssueLicenseModel::allExpiryModes) {
        auto* radio = new QRadioButton(IssueLicenseModel::title(mode));
        radio->setObjectName(QString("expiry-%1").arg(int(mode)));
        // The style draws the ring of an unselected button in the window colour darkened, which
        // vanishes on the dark card: the ring is drawn from a light grey instead.
        QPalette palette = radio->palette();
        palette.setColor(QPalette::Window, QColor(0x98, 0x98, 0x9d));
        radio->setPalette(palette);
        // The enum value serves as the button id, which lets idClicked turn it back into a mode
        // and refresh() find the button for a mode.
        modes_->addButton(radio, int(mode));
        expiryColumn->addWidget(radio);
    }
    // idClicked comes from the user's choice, so the setChecked() in refresh() does not call the
    // model again.
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int id) { model_->setExpiryMode(static_cast<IssueLicenseModel::ExpiryMode>(id)); });
    customDate_ = new QWidget;
    auto* customColumn = new QVBoxLayout(customDate_);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->addWidget(new CrackDivider);
    date_ = new QDateEdit(toQt(model_->customExpiry()).date());
    date_->setObjectName("expiresOn");
    date_->setAccessibleName(IssueLicenseModel::title(IssueLicenseModel::ExpiryMode::custom));
    date_->setCalendarPopup(true);
    // Connected after the starting date is set, so building the field changes nothing in the
    // model. With a stored time of 1 March 14:30, picking 5 March stores 5 March 14:30.
    connect(date_, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        // Only the day is edited; the time of day the sheet started with stays.
        QDateTime moment = toQt(model_->customExpiry());
        moment.setDate(day);
        model_->setCustomExpiry(fromQt(moment));
    });
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel("Expires on"));
    dateRow->addStretch(1);
    dateRow->addWidget(date_);
    customColumn->addLayout(dateRow);
    expiryColumn->addWidget(customDate_);
    form->addWidget(new CustomBox("Expiry", QString("When this license stops working."), expiry));

    sendEmail_ = new ToggleBox("Email the key to the customer",
                               QString("Sends an email containing the license key and information about the "
                                       "Tarvo portal to the customer."),
                               model_->sendEmail());
    sendEmail_->toggle()->setObjectName("sendEmail");
    connect(sendEmail_->toggle(), &QAbstractButton::toggled, this,
            [this](bool on) { model_->setSendEmail(on); });
    notification_ = fullWidthBox("Email Notification", sendEmail_);
    // Without an e-mail the box is drawn at half strength; the toggle keeps its value.
    notification_->setGraphicsEffect(new QGraphicsOpacityEffect(notification_));
    form->addWidget(notification_);
    form->addStretch(1);

    clearOnClose(
        alert_, [this] { return model_->error() != nullptr; }, [this] { model_->clearError(); });
    // refresh() uses the widgets made above, so it may not be called earlier.
    model_->changed = [this] { refresh(); };
    refresh();
    // Opened, the sheet is ready for typing the customer's e-mail.
    email_->setFocus();
}

// A running request can keep the model past this sheet's end, and its answer calls notify(); with
// changed still set, refresh() would run on a destroyed sheet.
IssueLicenseSheet::~IssueLicenseSheet() { model_->changed = nullptr; }

void IssueLicenseSheet::refresh() {
    title_->setText(model_->sheetTitle());
    const bool issued = model_->issuedLicense().has_value();
    issue_->setVisible(!issued);
    issue_->setEnabled(model_->issueEnabled());
    issue_->setState(model_->isIssuing() ? HeaderButton::State::loading : HeaderButton::State::idle);
    done_->setVisible(issued);
    // Enter follows the visible button: it issues while the form is up and closes the sheet once
    // the key is shown.
    issue_->setDefault(!issued);
    done_->setDefault(issued);
    // The buttons form an exclusive group, so checking one clears the others.
    if (QAbstractButton* mode = modes_->button(int(model_->expiryMode())))
        mode->setChecked(true);
    customDate_->setVisible(model_->expiryMode() == IssueLicenseModel::ExpiryMode::custom);
    // Disabling the box also disables the toggle inside it but leaves its checked state, which
    // counts again when an e-mail is typed.
    notification_->setEnabled(model_->notificationEnabled());
    if (auto* dim = qobject_cast<QGraphicsOpacityEffect*>(notification_->graphicsEffect()))
        dim->setOpacity(model_->notificationEnabled() ? 1.0 : 0.5);
    // refresh() runs on each change, so keyPage_ guards against a second key page. One is enough,
    // since the model never replaces an issued licence.
    if (issued && !keyPage_) {
        keyPage_ = new QWidget;
        auto* holder = new QVBoxLayout(keyPage_);
        holder->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* column = addScrollColumn(holder, keyPage_);
        auto* key =
            new TextCopyBox("License Key", QString("Share this key with your customer."),
                            QString::fromStdString(model_->issuedLicense()->key), false, clipboard_, clock_);
        key->setObjectName("licenseKey");
        column->addWidget(key);
        column->addStretch(1);
        pages_->addWidget(keyPage_);
        pages_->setCurrentWidget(keyPage_);
    }
    presentIfNew(alert_, model_->error());
}

} // namespace tarvo
