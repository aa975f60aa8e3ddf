#pragma once

// The content of the licences window: the search field and the two filter menus, the licence
// table, the inspector of the selected licence, the spinner of a first load, the error alert and
// the two revoke confirmations, all drawn from LicensesViewModel.

#include "Settings/Licensing/LicensesViewModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLineEdit;
class QMessageBox;
class QProgressBar;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace tarvo {

class ErrorAlert;

/// The table's rows: Customer, Status, Product, Devices, Expires, Created.
class LicensesTableModel : public QAbstractTableModel {
public:
    enum Column { customer, status, product, devices, expires, created, columns };
    /// The badge look of a Status cell.
    static constexpr int badgeRole = Qt::UserRole + 1;
    static constexpr int idRole = Qt::UserRole + 2;

    void setRows(std::vector<License> rows);
    const std::vector<License>& rows() const { return rows_; }
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<License> rows_;
};

class LicensesView : public QWidget {
public:
    LicensesView(std::shared_ptr<LicensesViewModel> model, Clipboard& clipboard = Clipboard::system(),
                 Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~LicensesView() override;

    LicensesViewModel& model() const { return *model_; }
    QTableView* table() const { return table_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    /// Shares the table's width among its columns.
    void layOutColumns();
    void showInspector();
    void openMenu(const QPoint& position);
    void presentConfirmations();
    QMessageBox* confirmation(const RevokeConfirmation& texts, const QString& objectName,
                              std::function<void()> confirm, std::function<void()> dismiss);

    std::shared_ptr<LicensesViewModel> model_;
    Clipboard& clipboard_;
    Clock& clock_;
    LicensesTableModel rows_;
    QLineEdit* search_;
    QToolButton* statusMenu_;
    QToolButton* productMenu_;
    QTableView* table_;
    QProgressBar* spinner_;
    QWidget* inspector_;
    QVBoxLayout* inspectorColumn_;
    std::optional<License> shownInspector_;
    bool inspectorShown_ = false;
    bool syncing_ = false;
    ErrorAlert* alert_;
    QPointer<QMessageBox> licenseConfirmation_;
    QPointer<QMessageBox> activationConfirmation_;
};

} // namespace tarvo
