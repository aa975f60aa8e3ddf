/*
 * Builds the dialog for a new API key and keeps it matched to a shared model. Typing, a scope
 * click and Create call into the model, which reports back through its `changed` hook; refresh()
 * then redraws from the model's state. Neither the request nor the closing happens here: the model
 * sends the one and asks its host for the other. The hook is set once the widgets exist and
 * removed in the destructor, because a running creation can keep the model alive longer than the
 * dialog.
 */
#include "Settings/APIKeys/CreateAPIKeySheet.hpp"

#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/FocusRing.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Kit/TypedText.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace tarvo {

CreateAPIKeySheet::CreateAPIKeySheet(std::shared_ptr<CreateAPIKeyModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), alert_(new ErrorAlert(this)) {
    setObjectName("createAPIKeySheet");
    QHBoxLayout* row = makeSheet(*this, 420, 400);
    QToolButton* cancel = symbolButton("xmark", "Cancel", this);
    cancel->setObjectName("cancel");
    connect(cancel, &QToolButton::clicked, this, [this] { model_->cancel(); });
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(sheetTitle("New API Key", this));
    row->addStretch(1);
    create_ = new HeaderButton("Create", QColor(0x0a, 0x84, 0xff), this);
    create_->setObjectName("create");
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, [this] { model_->createKey(); });
    row->addWidget(create_);
    // makeSheet() has to run first: the cast takes the dialog's layout for a vertical one without
    // checking.
    QVBoxLayout* column = addScrollColumn(static_cast<QVBoxLayout*>(layout()), this);
    auto* nameRow = new TextFieldRow(QString("Name"), QString::fromStdString(model_->name()), "CI", false);
    name_ = nameRow->field();
    name_->setObjectName("name");
    // textEdited reports the user's typing but not setText(), so filling the field from code would
    // not reach the model.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setName(text.toStdString()); });
    column->addWidget(new CustomBox(
        "Name", QString("A label so you can recognize this key later, e.g. \"GitHub Actions\"."), nameRow));

    auto* scopeContent = new QWidget;
    // A box without description centres its content: the picker takes the card's width.
    scopeContent->setMinimumWidth(330);
    auto* scopeColumn = new QVBoxLayout(scopeContent);
    scopeColumn->setSpacing(10);
    scopeColumn->setContentsMargins(0, 0, 0, 0);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    scopes_ = new QButtonGroup(this);
    for (APIKeyScope scope : apiKeyScope::allCases) {
        auto* segment =
            new QPushButton(QString::fromUtf8(displayName(scope).data(), displayName(scope).size()));
        segment->setCheckable(true);
        // A clicked segment keeps the focus; Return must still reach Create, not press the segment.
        segment->setAutoDefault(false);
        segment->setStyleSheet("QPushButton:checked { background: #0a84ff; color: white; }");
        segment->setObjectName(QString("scope-") +
                               QString::fromUtf8(rawValue(scope).data(), rawValue(scope).size()));
        // The enum value doubles as the button's id: idClicked casts it back to a scope, and
        // refresh() finds the button by it. No scope may have the value -1, for which Qt picks an
        // id itself.
        scopes_->addButton(segment, static_cast<int>(scope));
        segments->addWidget(segment);
    }
    connect(scopes_, &QButtonGroup::idClicked, this,
            [this](int id) { model_->setScope(static_cast<APIKeyScope>(id)); });
    scopeColumn->addLayout(segments);
    summary_ = typedLabel(QString());
    summary_->setWordWrap(true);
    // Room for two lines is kept even when a summary needs one, so switching between such scopes
    // does not shift the layout.
    summary_->setMinimumHeight(summary_->fontMetrics().lineSpacing() * 2);
    QPalette secondary = summary_->palette();
    secondary.setColor(QPalette::WindowText, secondaryText());
    summary_->setPalette(secondary);
    scopeColumn->addWidget(summary_);
    column->addWidget(new CustomBox("Scope", std::nullopt, scopeContent));
    column->addStretch(1);

    model_->changed = [this] { refresh(); };
    refresh();
    // Opened, the sheet is ready for typing the name (the close button stands first in the row).
    name_->setFocus();
}

CreateAPIKeySheet::~CreateAPIKeySheet() { model_->changed = nullptr; }

void CreateAPIKeySheet::refresh() {
    create_->setEnabled(model_->createEnabled());
    create_->setState(model_->isCreating() ? HeaderButton::State::loading : HeaderButton::State::idle);
    // setChecked() does not emit idClicked, so drawing the scope cannot call setScope() and start
    // another refresh.
    if (auto* segment = scopes_->button(static_cast<int>(model_->scope())))
        segment->setChecked(true);
    std::string_view summary = model_->scopeSummary();
    summary_->setText(QString::fromUtf8(summary.data(), summary.size()));
    // clearError() notifies, which enters refresh() again before this call returns; the error is
    // gone by then, so the inner call skips this branch. The alert must get the error first, since
    // clearing empties the pointer it is given. While an alert is up, a new failure waits in the
    // model for a later refresh.
    if (model_->error() && !alert_->isPresented()) {
        alert_->present(model_->error());
        model_->clearError();
    }
}

} // namespace tarvo
