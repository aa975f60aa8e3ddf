#pragma once

// The widgets of the detail card's pages. The empty states are drawn here; the pages of the
// settings, release, licensing and analytics views are stand-in cards that name what they are for
// until those views exist.

#include "TarvoApp/MainView/DetailPage.hpp"
#include "TarvoApp/MainView/MainViewModel.hpp"

#include <QWidget>

namespace tarvo {

/// Builds the page the model chooses, for the app selected now; its object name is
/// "page.<kind>" (for example "page.generalSettings").
QWidget* makeDetailPage(const DetailPage& page, MainViewModel& model);

/// "page." and the kind's name.
QString pageObjectName(DetailPage::Kind kind);

} // namespace tarvo
