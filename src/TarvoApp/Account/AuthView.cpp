/*
 * Builds the sign-in form and keeps it in step with its AuthViewModel. Typing and clicks go one
 * way, from the widgets into the model; the model answers with its changed signal, and update()
 * then sets titles, visibility and enabled states from it. The text of the three fields is not
 * written back, so the model simply mirrors what the user typed. The reset confirmation is the one
 * separate box: update() opens it when the model asks, and closing it tells the model so.
 */
#include "TarvoApp/Account/AuthView.hpp"

#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Resources.hpp"
#include "TarvoUI/Support/Symbols.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// The field is made without a parent; the layout it is later added to gives it one, and with that
// an owner.
QLineEdit* field(const QString& placeholder, const char* objectName, bool secure = false) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    // The placeholder is the field's only label; it is gone once something is typed.
    edit->setAccessibleName(placeholder);
    edit->setObjectName(objectName);
    if (secure)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* plainButton(const char* objectName) {
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    // Relative to the button's own font, so a 13 pt font becomes about 11 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    // The fixed blue would otherwise also apply to a disabled button, so the disabled state needs
    // a colour of its own. It shows on the forgot-password button while a request runs.
    button->setStyleSheet("QPushButton { border: none; color: #0a84ff; }"
                          "QPushButton:disabled { color: palette(mid); }");
    return button;
}

QPixmap redHeart(int size) {
    return tintedPixmap(Resources::heart().pixmap(size, size), QColor(0xff, 0x45, 0x3a));
}

} // namespace

// The view passes itself to the model as the window for the error alert. The model is a member, so
// it goes before the QWidget base deletes the child widgets.
AuthView::AuthView(std::shared_ptr<AuthControllerProtocol> authController, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<AuthViewModel>(std::move(authController), this)) {
    setObjectName("authView");
    auto* heart = new QLabel;
    heart->setPixmap(redHeart(48));
    heart->setAlignment(Qt::AlignCenter);

    title_ = new QLabel;
    title_->setObjectName("authTitle");
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.2);
    titleFont.setBold(true);
    title_->setFont(titleFont);

    name_ = field("Name", "nameField");
    email_ = field("Email", "emailField");
    password_ = field("Password", "passwordField", /*secure=*/true);
    auto* fields = new QWidget;
    fields->setMaximumWidth(300);
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(12);
    // Return in whichever field goes through returnPressed(), not submit(). The fields stay
    // editable while a request runs, and returnPressed() is what ignores the key then.
    for (QLineEdit* edit : {name_, email_, password_}) {
        fieldColumn->addWidget(edit);
        connect(edit, &QLineEdit::returnPressed, this, [this] { model_->returnPressed(); });
    }
    // textEdited fires for the user's edits only, not for setText(). Code that fills a field must
    // therefore also call the model's setter, or the model keeps the old text.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setName(text); });
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setEmail(text); });
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setPassword(text); });

    submit_ = new HeaderButton("Login");
    submit_->setObjectName("submitButton");
    connect(submit_, &QPushButton::clicked, this, [this] { model_->submit(); });
    forgot_ = plainButton("forgotPasswordButton");
    forgot_->setText("Forgot Password?");
    connect(forgot_, &QPushButton::clicked, this, [this] { model_->requestPasswordReset(); });
    switch_ = plainButton("switchModeButton");
    connect(switch_, &QPushButton::clicked, this, [this] { model_->switchMode(); });

    auto* column = new QVBoxLayout;
    column->setSpacing(20);
    column->addWidget(heart, 0, Qt::AlignHCenter);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addWidget(fields, 0, Qt::AlignHCenter);
    column->addWidget(submit_, 0, Qt::AlignHCenter);
    column->addWidget(forgot_, 0, Qt::AlignHCenter);
    column->addWidget(switch_, 0, Qt::AlignHCenter);
    // With the maximum of 300 set above this fixes the width. Without it the centred column would
    // shrink the fields to their size hint.
    fields->setMinimumWidth(300);

    // The form, padded 40 and centred in all the room it has, on the raised card.
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(40, 40, 40, 40);
    // Equal stretches above and below keep the form centred vertically.
    formLayout->addStretch();
    formLayout->addLayout(column);
    formLayout->addStretch();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(highBackground(form));

    // The direct call after connecting fills in what the constructor left open, such as the title
    // and the switch button's text, since no change has been signalled yet.
    connect(model_.get(), &AuthViewModel::changed, this, &AuthView::update);
    update();
}

AuthView::~AuthView() = default;

// Applies the model's whole state and can be run at any time. It hides QWidget::update(), so
// calling update() on an AuthView refreshes the form and does not just schedule a repaint.
void AuthView::update() {
    const bool registering = model_->mode() == AuthViewModel::Mode::registration;
    title_->setText(model_->title());
    // Hiding the name keeps its text, here and in the model, so it is back when the user returns
    // to registering.
    name_->setVisible(registering);
    submit_->setText(model_->submitTitle());
    submit_->setState(model_->isLoading() ? HeaderButton::State::loading : HeaderButton::State::idle);
    submit_->setEnabled(model_->isSubmitEnabled());
    forgot_->setVisible(!registering);
    forgot_->setEnabled(model_->isForgotPasswordEnabled());
    switch_->setText(model_->switchTitle());

    // update() runs on each keystroke as well, so the flag alone would open box after box.
    // resetBox_ is a QPointer: it blocks a second box while one exists and turns null by itself
    // once WA_DeleteOnClose has deleted the box.
    if (model_->showResetConfirmation() && !resetBox_) {
        auto* box = alertBox(QMessageBox::NoIcon, "Check Your Email", model_->resetMessage(), this);
        box->setObjectName("resetConfirmation");
        box->addButton("OK", QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // finished covers every way of closing the box. If the flag stayed set, the next change
        // after the box is deleted would open it again.
        connect(box, &QMessageBox::finished, this, [this] { model_->dismissResetConfirmation(); });
        resetBox_ = box;
        // open() returns at once, unlike exec(), so update() does not hold up the signal that
        // called it.
        box->open();
    }
}

} // namespace tarvo
