#pragma once

// Shows the token of a key just created, the only time it is available: masked until revealed,
// copied whole either way, gone once "Done" (or Return) closes the sheet.

#include "Models/CreatedAPIKey.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QDialog>

namespace tarvo {

class APIKeyTokenSheet : public QDialog {
public:
    APIKeyTokenSheet(const CreatedAPIKey& created, QWidget* parent = nullptr,
                     Clipboard& clipboard = Clipboard::system(), Clock& clock = Clock::system());
};

} // namespace tarvo
