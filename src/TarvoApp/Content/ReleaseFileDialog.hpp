#pragma once

// The release file dialog: chooses one application bundle, disk image or ZIP archive to release.
// A bundle is a folder on this platform; the dialog takes it as one item, as the Finder would:
// choosing it, by "Release", Return or a double click, releases it instead of opening it.

#include <QFileDialog>

#include <filesystem>
#include <functional>

namespace tarvo {

class ReleaseFileDialog : public QFileDialog {
public:
    using OnChosen = std::function<void(const std::filesystem::path&)>;
    ReleaseFileDialog(QWidget* parent, OnChosen onChosen);

    /// Whether `path` names an application bundle: a folder whose name ends in ".app".
    static bool isBundle(const QString& path);

    void accept() override;

private:
    void choose(const QString& path);
    /// After a folder was entered: the name field emptied, the button "Release" again.
    void leaveTypedFolder();
    /// Names the button "Release" again once the dialog has named it after a folder.
    void relabelRelease();

    OnChosen onChosen_;
    /// A bundle's name is being put into the name field, which moves the list's current item.
    bool puttingName_ = false;
};

} // namespace tarvo
