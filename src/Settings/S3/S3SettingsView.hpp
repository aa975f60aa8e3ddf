#pragma once

// The S3 storage form of a self-hosted app: access key (kept in the keychain), bucket, region,
// endpoint, path prefix, public base URL and appcast path, with a status icon that shows whether
// the bucket answers after every change.
//
// Hosts: the self-hosted storage page and the first-run wizard. A host gives the app's bundle
// identifier (which names the keychain item of the access key), the keychain store (kept for the
// form's lifetime), the S3 configuration it owns, and a callback that receives the configuration
// after every accepted change; storing it is the host's job (the form stores only the access
// key). The form fills itself from the configuration and the keychain and starts the first check
// each time it comes on screen. The keychain is read and written off the UI thread; a write
// asked for is finished at quit. `check` replaces the real bucket check (tests); by default the
// check runs S3Uploader::verify() off the UI thread, only the newest one counting.

#include "KeyChain/KeyChainStore.hpp"
#include "Settings/S3/S3SettingsModel.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;

namespace tarvo {

class S3SettingsView : public QWidget {
public:
    S3SettingsView(std::string bundleIdentifier, std::shared_ptr<KeyChainStore> keyChain,
                   S3Configuration configuration,
                   std::function<void(const S3Configuration&)> onConfigurationChange,
                   QWidget* parent = nullptr, S3SettingsModel::Checker check = {});

    S3SettingsModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    // Declared before the model: pending checks and reads are dropped before the model goes.
    TaskRunner checks_;
    TaskRunner keychainReads_;
    std::shared_ptr<KeyChainStore> keyChain_;
    S3SettingsModel model_;
    QLineEdit* accessKeyID_;
    QLineEdit* secretAccessKey_;
    QLineEdit* bucket_;
    QLineEdit* region_;
    QLineEdit* endpoint_;
    QLineEdit* pathPrefix_;
    QLineEdit* publicBaseURL_;
    QLineEdit* appcastPath_;
    QLabel* status_;
    QLabel* unreadable_;
};

} // namespace tarvo
