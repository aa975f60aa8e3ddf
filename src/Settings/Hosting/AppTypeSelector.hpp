#pragma once

// Where the releases of a new app are to live: two option cards, the service or the user's own
// S3-compatible storage. Pressing a card reports its hosting type; nothing is remembered.

#include "Models/AppType.hpp"

#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;

namespace tarvo {

class AppTypeSelector : public QWidget {
public:
    struct Option {
        QString title;
        /// "heart" is the module's own picture; the other is a system symbol.
        QString icon;
        QString description;
        AppType type;
    };

    explicit AppTypeSelector(std::function<void(AppType)> onSelect, QWidget* parent = nullptr);

    /// The cards, left to right.
    static std::vector<Option> options();
    /// The card of `type` (object name "appType.<raw value>").
    QPushButton* card(AppType type) const;
};

} // namespace tarvo
