/*
 * Connects the domain field and the status icon to the CNAME check. Typed text goes to the model
 * first and then to the page's callback, while each change in the model comes back through
 * refresh, which picks the icon. Show and hide events start and stop the check, so it runs only
 * while the box is visible.
 */
#include "Settings/General/CustomDomainSettingsView.hpp"

#include "Settings/PageSupport.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"

#include <QLineEdit>

namespace tarvo {

CustomDomainSettingsView::CustomDomainSettingsView(std::string domain,
                                                   std::optional<std::string> expectedCNAME,
                                                   std::function<void(const std::string&)> onChange,
                                                   CustomDomainModel::Lookup lookup, Clock& clock,
                                                   BlockingRunner run, QWidget* parent)
    : QWidget(parent),
      model_(std::move(domain), std::move(expectedCNAME), std::move(lookup),
             run ? std::move(run)
                 : BlockingRunner([this](std::function<void()> work, std::function<void()> done) {
                       // The lambda is built before lookups_ is, which works because it touches
                       // lookups_ only when a lookup is started, after construction.
                       blockingRunner(lookups_)(std::move(work), std::move(done));
                   }),
             clock),
      onChange_(std::move(onChange)) {
    setObjectName("customDomain");
    field_ = new QLineEdit(QString::fromStdString(model_.domain()));
    field_->setObjectName("customDomainField");
    field_->setAccessibleName("Custom Domain");
    field_->setPlaceholderText("updates.example.com");
    field_->setFrame(false);
    // textEdited fires for the user's edits alone, so text set by code would reach neither the
    // model nor the page.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setDomain(text.toStdString());
        if (onChange_)
            onChange_(model_.domain());
    });
    status_ = new QLabel;
    status_->setObjectName("customDomainStatus");
    status_->setFixedSize(16, 16);

    const QString description = QString::fromStdString(model_.description());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new CustomBox("Custom Domain", description, field_, status_);
    layout->addWidget(box);

    // Set after the status label exists, because refresh draws into it.
    model_.changed = [this] { refresh(); };
    refresh();
}

CustomDomainSettingsView::~CustomDomainSettingsView() {
    // refresh uses the status label, so the model is cut off from it before teardown begins.
    model_.changed = nullptr;
    lookups_.cancel();
}

void CustomDomainSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appeared();
}

void CustomDomainSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The model drops its check before the runner is cancelled, so an answer that still gets
    // through is already out of date.
    model_.disappeared();
    lookups_.cancel();
}

void CustomDomainSettingsView::refresh() {
    using State = CustomDomainModel::VerificationState;
    // The label keeps its fixed 16 by 16 size when cleared, so the icon's coming and going does
    // not change the space it takes.
    if (!model_.showsStatus()) {
        status_->clear();
        return;
    }
    switch (model_.state()) {
    case State::loading:
        status_->setPixmap(tintedSymbol("hourglass", secondaryText()));
        break;
    case State::success:
        status_->setPixmap(tintedSymbol("checkmark.seal", statusGreen()));
        break;
    case State::failure:
        status_->setPixmap(tintedSymbol("exclamationmark.triangle.fill", statusRed()));
        break;
    // showsStatus() has already ruled this state out; the case keeps the switch complete.
    case State::idle:
        status_->clear();
        break;
    }
}

} // namespace tarvo
