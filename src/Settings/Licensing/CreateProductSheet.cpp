/*
 * Draws the new-product form and keeps it in step with CreateProductModel. Typing goes to the
 * model's setters, the model calls changed, and refresh() copies identifier, button state and
 * error back into the widgets. The other fields are filled once, from the model's values at
 * construction, and are not written again.
 */
#include "Settings/Licensing/CreateProductSheet.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QLineEdit>
#include <QToolButton>

namespace tarvo {

CreateProductSheet::CreateProductSheet(std::shared_ptr<CreateProductModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), alert_(new ErrorAlert(this)) {
    setObjectName("createProductSheet");
    setWindowTitle("New Product");
    QHBoxLayout* row = makeSheet(*this, 420, 540);
    row->addWidget(sheetCloseButton(this, [this] { model_->close(); }));
    row->addStretch(1);
    row->addWidget(sheetTitle("New Product", this));
    row->addStretch(1);
    create_ = new HeaderButton("Create", QColor(0x0a, 0x84, 0xff), this);
    create_->setObjectName("create");
    // Enter presses the default button, which does nothing while it is disabled.
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, [this] { model_->create(); });
    row->addWidget(create_);

    QVBoxLayout* column = addScrollColumn(static_cast<QVBoxLayout*>(layout()), this);
    // One row of this table makes one field: its box, its prompt, its starting text and the setter
    // an edit calls.
    struct Field {
        const char* box;
        const char* description;
        const char* label;
        const char* prompt;
        const char* objectName;
        std::string initial;
        std::function<void(const QString&)> edited;
    } fields[] = {
        {"Name", "The display name for this product, visible to you and your customers.", "Name",
         "My Product", "name", model_->name(),
         [this](const QString& text) { model_->setName(text.toStdString()); }},
        {"Identifier", "A unique, stable ID for referencing this product. Cannot be changed later.",
         "Identifier", "my-product", "identifier", model_->identifier(),
         [this](const QString& text) { model_->editIdentifier(text.toStdString()); }},
        {"Device Limit",
         "The maximum number of devices a single license can be activated on. Use 1 for single-device "
         "licenses.",
         "Devices", "1", "deviceLimit", model_->deviceLimit(),
         [this](const QString& text) { model_->setDeviceLimit(text.toStdString()); }},
        {"Duration",
         "How long a license remains valid after activation. Leave empty for perpetual licenses that never "
         "expire.",
         "Days", "Perpetual", "durationDays", model_->durationDays(),
         [this](const QString& text) { model_->setDurationDays(text.toStdString()); }},
    };
    QLineEdit* name = nullptr;
    for (Field& field : fields) {
        auto* fieldRow = new TextFieldRow(QString(field.label), QString::fromStdString(field.initial),
                                          field.prompt, false);
        QLineEdit* edit = fieldRow->field();
        edit->setObjectName(field.objectName);
        // textEdited fires for typing, not for setText(). With textChanged, the identifier that
        // refresh() fills in from the name would come back as an edit of the user's and stop
        // following the name.
        connect(edit, &QLineEdit::textEdited, this, field.edited);
        // Both pointers are found by object name and used unchecked below, so the names here must
        // match the table.
        if (QString(field.objectName) == "identifier")
            identifier_ = edit;
        if (QString(field.objectName) == "name")
            name = edit;
        column->addWidget(new CustomBox(field.box, QString(field.description), fieldRow));
    }
    column->addStretch(1);

    clearOnClose(
        alert_, [this] { return model_->error() != nullptr; }, [this] { model_->clearError(); });
    // Set only now, since refresh() needs identifier_ and create_ in place.
    model_->changed = [this] { refresh(); };
    refresh();
    // Opened, the sheet is ready for typing the name. Only now, with the field inside the sheet:
    // focus given while it still had no window of its own is lost when it moves into one.
    name->setFocus();
}

// The model may live on in a running creation's completion, and changed holds a bare pointer to
// this sheet, so it has to be taken out here.
CreateProductSheet::~CreateProductSheet() { model_->changed = nullptr; }

void CreateProductSheet::refresh() {
    const QString identifier = QString::fromStdString(model_->identifier());
    // Equal text is left alone, because setText() would move the cursor to the end on each change,
    // even while the user edits in the middle.
    if (identifier_->text() != identifier) {
        // The field shows the slug of what was typed, with the cursor kept at the end.
        identifier_->setText(identifier);
    }
    create_->setEnabled(model_->createEnabled());
    create_->setState(model_->isCreating() ? HeaderButton::State::loading : HeaderButton::State::idle);
    presentIfNew(alert_, model_->error());
}

} // namespace tarvo
