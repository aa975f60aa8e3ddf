/*
 * Shows one of three stacked pages, chosen by the model: a busy bar, the identity menu or a
 * warning that no certificate was found. Showing the widget tells the model it has appeared;
 * hiding it cancels lookups still under way. A menu choice goes to the model by row number, and
 * refresh() draws the model's list, selection and error back into the widgets.
 */
#include "Settings/Codesigning/CodesignIdentityPicker.hpp"

#include "Settings/PageSupport.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoNotarization/Codesigner.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"

#include <QComboBox>
#include <QProgressBar>
#include <QStackedWidget>

namespace tarvo {

CodesignIdentityPicker::CodesignIdentityPicker(std::optional<CodesignIdentity> selection,
                                               CodesignIdentityPickerModel::OnSelect onSelect,
                                               CodesignIdentityPickerModel::Discover discover,
                                               BlockingRunner run, QWidget* parent)
    : QWidget(parent),
      model_(std::move(onSelect), discover ? std::move(discover) : Codesigner::developerIDIdentities,
             run ? std::move(run)
                 : BlockingRunner([this](std::function<void()> work, std::function<void()> done) {
                       // lookups_ is declared after model_ and so does not exist yet while model_
                       // is being built. The lambda may be stored at this point but not called,
                       // which is why the runner is made inside it on each call. A `run` passed in
                       // bypasses lookups_ altogether.
                       blockingRunner(lookups_)(std::move(work), std::move(done));
                   })),
      alert_(new ErrorAlert(this)) {
    setObjectName("codesignIdentityPicker");
    // Set before `changed` is connected, so no refresh can touch widgets that are not built yet.
    model_.setSelection(selection);

    content_ = new QStackedWidget;
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 8, 0, 8);
    auto* progress = new QProgressBar;
    // An empty range makes the bar show activity without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    loadingColumn->addWidget(progress);
    content_->addWidget(loading);

    menu_ = new QComboBox;
    menu_->setObjectName("identityMenu");
    menu_->setAccessibleName("Identity");
    // Nothing is chosen for the user: until they choose, the menu says what it is for.
    menu_->setPlaceholderText("Choose an Identity");
    // activated comes from the user's choice, not from setCurrentIndex(), so refresh() does not
    // feed its own selection back into choose(). The check keeps -1 from turning into a huge index
    // in the cast.
    connect(menu_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            model_.choose(static_cast<std::size_t>(index));
    });
    content_->addWidget(menu_);

    auto* warning = new QWidget;
    warning->setObjectName("noCertificates");
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(tintedSymbol("exclamationmark.triangle.fill", warningOrange()));
    row->addWidget(icon);
    auto* text = new QLabel("No Developer ID certificates found in keychain");
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    text->setPalette(palette);
    row->addWidget(text);
    row->addStretch(1);
    content_->addWidget(warning);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new CustomBox(
        "Codesign Identity",
        QString("Select the Developer ID Application certificate used to sign your app for distribution."),
        content_);
    layout->addWidget(box);

    model_.changed = [this] { refresh(); };
    clearErrorOnDismiss(*alert_, [this] {
        if (model_.error())
            model_.clearError();
    });
    refresh();
}

// The hook goes first, so that nothing draws into the child widgets while they are being torn
// down.
CodesignIdentityPicker::~CodesignIdentityPicker() {
    model_.changed = nullptr;
    lookups_.cancel();
}

void CodesignIdentityPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appeared();
}

void CodesignIdentityPicker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.disappeared();
    lookups_.cancel();
}

void CodesignIdentityPicker::refresh() {
    using Content = CodesignIdentityPickerModel::Content;
    const Content content = model_.content();
    // The numbers are the order in which the pages were added to the stack; adding or moving a
    // page means changing them here too.
    content_->setCurrentIndex(content == Content::loading ? 0 : content == Content::picker ? 1 : 2);
    // The menu is refilled only when the list differs. Its rows keep the list's order, because a
    // row number is passed to choose() as it stands.
    if (listed_ != model_.availableIdentities()) {
        listed_ = model_.availableIdentities();
        menu_->clear();
        for (const CodesignIdentity& identity : listed_)
            menu_->addItem(QString::fromStdString(identity.name), QString::fromStdString(identity.hash));
    }
    const auto index = model_.selectedIndex();
    // This has to follow the refill, since clear() drops the current row. With the third identity
    // selected the index is 2; with none it is -1, which shows the placeholder.
    menu_->setCurrentIndex(index ? static_cast<int>(*index) : -1);
    presentError(*alert_, model_.error());
}

} // namespace tarvo
