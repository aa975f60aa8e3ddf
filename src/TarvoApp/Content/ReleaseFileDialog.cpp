#include "TarvoApp/Content/ReleaseFileDialog.hpp"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace tarvo {

ReleaseFileDialog::ReleaseFileDialog(QWidget* parent, OnChosen onChosen)
    : QFileDialog(parent, "Select an .app or .dmg to release.", QDir::homePath()),
      onChosen_(std::move(onChosen)) {
    setObjectName("release-dialog");
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter("Apps, disk images and ZIP archives (*.app *.dmg *.zip)");
    setLabelText(QFileDialog::Accept, "Release");
    connect(this, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (onChosen_)
            onChosen_(file.toStdString());
    });
    // The list leaves folders out of the name field, so "Release" would stay off for a bundle:
    // a bundle picked in the list is put there like a file.
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
        if (puttingName_ || !isBundle(path))
            return;
        // Putting the name there clears the list's current item, which Return in the list acts
        // on: the item is made current again.
        auto* list = findChild<QAbstractItemView*>("listView");
        QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
        const QModelIndex current = selection ? selection->currentIndex() : QModelIndex();
        puttingName_ = true;
        selectFile(QFileInfo(path).fileName());
        if (selection && current.isValid() && !selection->currentIndex().isValid())
            selection->setCurrentIndex(current,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        puttingName_ = false;
        // For a folder the dialog renames its button "Open" once the selection has settled.
        relabelRelease();
    });
    // A bundle's name typed (or its path): the dialog names its button "Open", as for any folder,
    // at each keystroke; for a bundle, the button releases it.
    if (auto* name = findChild<QLineEdit*>("fileNameEdit"))
        connect(name, &QLineEdit::textChanged, this, [this](const QString& typed) {
            if (!typed.isEmpty() && isBundle(directory().absoluteFilePath(typed)))
                relabelRelease();
        });
    // A double click opens a folder; a bundle is released instead, and the dialog stays where it was.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) {
        if (isBundle(path)) {
            choose(path);
            return;
        }
        leaveTypedFolder();
    });
}

void ReleaseFileDialog::leaveTypedFolder() {
    // A folder's path typed in the name field, left there once the folder is open, would keep
    // the button opening that folder again ("Open") instead of releasing.
    if (auto* name = findChild<QLineEdit*>("fileNameEdit"); name && !name->text().isEmpty())
        name->clear();
    relabelRelease();
}

void ReleaseFileDialog::relabelRelease() {
    QMetaObject::invokeMethod(
        this, [this] { setLabelText(QFileDialog::Accept, "Release"); }, Qt::QueuedConnection);
}

bool ReleaseFileDialog::isBundle(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && info.fileName().endsWith(".app", Qt::CaseInsensitive);
}

void ReleaseFileDialog::accept() {
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && isBundle(chosen.front())) {
        choose(chosen.front());
        return;
    }
    QFileDialog::accept();
    // A folder typed in the name field is opened, not chosen.
    if (isVisible())
        leaveTypedFolder();
}

void ReleaseFileDialog::choose(const QString& path) {
    const QString bundle = QFileInfo(path).absoluteFilePath();
    setDirectory(QFileInfo(bundle).absolutePath());
    // Closing may delete the dialog once control returns to the event loop; the answer goes first.
    if (onChosen_)
        onChosen_(bundle.toStdString());
    done(QDialog::Accepted);
}

} // namespace tarvo
