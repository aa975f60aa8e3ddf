/*
 * Shows one app's Xcode page and hands the user's choices to the model it owns. The file dialog
 * and the scheme menu call the model; the model's change callback runs refresh(), which sets the
 * widgets from the model's state. The constructor therefore builds the widgets before it installs
 * that callback. listed_ mirrors the menu's entries, so that a menu index can be turned back into
 * a scheme name.
 */
#include "Settings/Xcode/XcodeSettingsView.hpp"

#include "Settings/PageSupport.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Kit/TypedText.hpp"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>

namespace tarvo {

/// One line of text, shortened in its middle when it does not fit.
class MiddleElidedLabel : public QWidget {
public:
    void setText(const QString& text) {
        text_ = text;
        setToolTip(plainToolTip(text));
        // The size hint depends on the text, so the layout must measure again; update() alone
        // would repaint within the old width.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
    }
    // Room for about six characters is enough, so a long name is shortened instead of forcing the
    // page wider.
    QSize minimumSizeHint() const override {
        return {fontMetrics().averageCharWidth() * 6, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Shortening happens at each paint for the current width, so a resize needs no extra work
        // and text_ stays whole.
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
    }

private:
    QString text_;
};

namespace {

QLabel* secondaryLabel(const QString& text) {
    QLabel* label = typedLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    label->setPalette(palette);
    return label;
}

/// A row of the given items, centred vertically, with a flexible space after them.
QWidget* row(std::initializer_list<QWidget*> items) {
    // The layout makes the items children of this widget, which has no parent itself until the
    // caller adds it somewhere.
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return widget;
}

} // namespace

XcodeSettingsView::XcodeSettingsView(std::string bundleIdentifier,
                                     std::shared_ptr<StorageControllerProtocol> storage,
                                     XcodeSettingsModel::ListSchemes listSchemes, BlockingRunner run,
                                     QWidget* parent)
    : QWidget(parent),
      model_(std::move(bundleIdentifier), std::move(storage), std::move(listSchemes),
             run ? std::move(run)
                 : BlockingRunner([this](std::function<void()> work, std::function<void()> done) {
                       // The runner is made at call time, not here: listings_ is declared after
                       // model_ and does not exist yet while model_ is being constructed.
                       blockingRunner(listings_)(std::move(work), std::move(done));
                   })),
      alert_(new ErrorAlert(this)) {
    setObjectName("xcodeSettingsPage");
    QVBoxLayout* column = makeSettingsPage(this, "Xcode", "hammer");
    QLabel* intro =
        secondaryLabel("If you select your Xcode project and build scheme you will be able to archive "
                       "and release new versions of this app from inside Tarvo.");
    intro->setWordWrap(true);
    column->addWidget(intro);

    // refresh() selects the pages by number, so the order of the addWidget calls matters: 0 is the
    // notice, 1 the icon and name.
    project_ = new QStackedWidget;
    QLabel* none = secondaryLabel("No project selected");
    none->setObjectName("noProject");
    project_->addWidget(none);
    projectIcon_ = new QLabel;
    projectName_ = new MiddleElidedLabel;
    projectName_->setObjectName("projectName");
    auto* chosen = new QWidget;
    auto* chosenRow = new QHBoxLayout(chosen);
    chosenRow->setContentsMargins(0, 0, 0, 0);
    chosenRow->addWidget(projectIcon_);
    chosenRow->addWidget(projectName_, 1);
    project_->addWidget(chosen);
    project_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* browse = new HeaderButton("Browse...");
    browse->setObjectName("browse");
    connect(browse, &QPushButton::clicked, this, &XcodeSettingsView::browse);
    auto* projectRow = new QWidget;
    auto* projectLayout = new QHBoxLayout(projectRow);
    projectLayout->setContentsMargins(0, 0, 0, 0);
    projectLayout->addWidget(project_, 1);
    projectLayout->addWidget(browse);
    column->addWidget(new CustomBox(
        "Xcode Project", QString("Select the .xcodeproj or .xcworkspace to archive."), projectRow));

    // The order matters here too: page 0 is the loading row, page 1 the menu.
    scheme_ = new QStackedWidget;
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 makes Qt show a busy bar with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    scheme_->addWidget(row({spinner, secondaryLabel("Loading schemes...")}));
    schemes_ = new QComboBox;
    schemes_->setObjectName("schemeMenu");
    schemes_->setAccessibleName("Scheme");
    // activated is emitted only when the user picks an entry, so the index set in refresh() does
    // not come back as a choice.
    connect(schemes_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && static_cast<std::size_t>(index) < listed_.size())
            model_.chooseScheme(listed_[static_cast<std::size_t>(index)]);
    });
    scheme_->addWidget(row({schemes_}));
    schemeBox_ = new CustomBox("Build Scheme", QString("The scheme to use when archiving."), scheme_);
    schemeBox_->setObjectName("buildScheme");
    column->addWidget(schemeBox_);
    column->addStretch(1);

    // The model was constructed before this callback was set, so the explicit refresh() below is
    // what shows its initial state.
    model_.changed = [this] { refresh(); };
    clearErrorOnDismiss(*alert_, [this] {
        if (model_.error())
            model_.clearError();
    });
    refresh();
}

// The callback goes first, so that no model change can run refresh() on a view being torn down.
// Listings are cancelled while model_ still exists; as the first member declared in this class, it
// is destroyed after the others.
XcodeSettingsView::~XcodeSettingsView() {
    model_.changed = nullptr;
    listings_.cancel();
}

void XcodeSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appeared();
}

// Null before the first browse() and again once a closed dialog has been deleted, because dialog_
// is a QPointer.
QFileDialog* XcodeSettingsView::fileDialog() const { return dialog_; }

void XcodeSettingsView::browse() {
    // A second click while the dialog is open must not stack another one on top.
    if (dialog_ && dialog_->isVisible())
        return;
    // Projects and workspaces are folders: the dialog picks a folder and takes only those two kinds.
    QDir users = QDir::home();
    // Starts one level above the home folder: for /home/ana the dialog opens in /home.
    users.cdUp();
    auto* dialog = new QFileDialog(this, "Select an Xcode project or workspace.", users.path());
    dialog->setObjectName("projectDialog");
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, "Select");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself on closing, and open() returns at once, so the choice arrives
    // later through fileSelected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // The comparison ignores case: "Demo.XCODEPROJ" passes, while a plain folder "Demo" has an
        // empty suffix and becomes an error, leaving the model's project unchanged by this
        // handler.
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix != "xcodeproj" && suffix != "xcworkspace") {
            model_.selectionFailed(
                std::make_exception_ptr(std::runtime_error("Select an Xcode project or workspace.")));
            return;
        }
        model_.projectSelected(file.toStdString());
    });
    dialog_ = dialog;
    dialog->open();
}

void XcodeSettingsView::refresh() {
    const XcodeBuildConfiguration& configuration = model_.configuration();
    const bool hasProject = configuration.projectPath.has_value();
    project_->setCurrentIndex(hasProject ? 1 : 0);
    if (hasProject) {
        projectIcon_->setPixmap(
            tintedSymbol(QString::fromStdString(model_.projectSymbol()), secondaryText()));
        projectName_->setText(QString::fromStdString(model_.projectName()));
    }
    schemeBox_->setVisible(hasProject);
    scheme_->setCurrentIndex(model_.isLoadingSchemes() ? 0 : 1);
    // The menu is rebuilt only when the names differ. Entries are added in the order of listed_,
    // which the activated handler relies on to map an index to a name.
    if (listed_ != model_.schemes()) {
        listed_ = model_.schemes();
        schemes_->clear();
        for (const std::string& scheme : listed_)
            schemes_->addItem(QString::fromStdString(scheme));
    }
    // With "App" and "Tests" listed and "Tests" stored, the index is 1. A scheme that is not
    // listed gives -1, which leaves the menu without a selection.
    const auto chosen = std::find(listed_.begin(), listed_.end(), configuration.scheme);
    schemes_->setCurrentIndex(chosen == listed_.end() ? -1 : static_cast<int>(chosen - listed_.begin()));
    presentError(*alert_, model_.error());
}

} // namespace tarvo
