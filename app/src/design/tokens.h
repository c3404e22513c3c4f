#pragma once

#include <QString>
#include <QtGui/QRgb>

#include "design/typography.h"

namespace orlind::app {

struct Insets {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Per-component values of a theme; colours are final (alpha applied).
// Values that differ in simple mode are chosen when the theme is built.
struct ComponentTokens {
  // Whole theme
  QRgb scaffoldBackground = 0;
  QRgb hoverColor = 0;
  int visualDensity = 0;  // -1 comfortable, 0 standard (4 pixels a step)

  // App bar
  QRgb appBarBackground = 0, appBarForeground = 0;
  double appBarHeight = 64;
  TextStyle appBarTitle;
  QRgb appBarTitleColor = 0;
  QRgb appBarLineColor = 0;
  double appBarLineWidth = 0.5;

  // Filled and outlined buttons (stadium shape), text buttons
  double buttonMinWidth = 64;
  double buttonHeight = 44;
  TextStyle buttonText;
  double buttonPaddingH = 24;
  double textButtonPaddingH = 12;
  double textButtonHeight = 40;
  QRgb outlinedButtonSide = 0;

  // Icon buttons
  QRgb iconButtonHover = 0;
  double iconButtonSize = 40;

  // List tiles
  double listTileRadius = 14;
  QRgb listTileSelectedColor = 0;
  QRgb listTileIconColor = 0;
  TextStyle listTileTitle;
  QRgb listTileTitleColor = 0;
  QRgb listTileSelectedTileColor = 0;
  double listTileMinVerticalPadding = 8;
  double listTilePaddingH = 16;

  // Bottom navigation bar and navigation rail
  double bottomBarHeight = 72;
  QRgb bottomBarBackground = 0;
  QRgb navIndicator = 0;
  QRgb railBackground = 0;
  TextStyle railLabel;
  QRgb railLabelColor = 0;
  TextStyle railSelectedLabel;
  QRgb railSelectedLabelColor = 0;
  QRgb railSelectedIcon = 0;

  // Badges
  QRgb badgeBackground = 0, badgeText = 0;
  TextStyle badgeLabel;
  double badgePaddingH = 6;

  // Text fields
  QRgb textFieldFill = 0;
  double textFieldPaddingH = 16, textFieldPaddingV = 12;
  double textFieldRadius = 24;
  double textFieldFocusedWidth = 1.5;
  QRgb textFieldFocusedColor = 0;

  // Cards, dialogs, sheets, menus
  QRgb cardColor = 0;
  double cardMarginH = 12, cardMarginV = 6, cardRadius = 16;
  QRgb dialogBackground = 0;
  double dialogRadius = 24;
  TextStyle dialogTitle;
  QRgb dialogTitleColor = 0;
  QRgb sheetBackground = 0;
  double sheetRadius = 24;
  bool sheetDragHandle = true;
  QRgb popupMenuColor = 0;
  double popupMenuRadius = 16, popupMenuElevation = 6;
  TextStyle popupMenuText;
  double menuRadius = 16;

  // Snack bars and tooltips
  double snackBarRadius = 12;
  Insets snackBarInset{16, 8, 16, 16};
  double tooltipRadius = 8;
  QRgb tooltipBackground = 0, tooltipText = 0;
  TextStyle tooltipTextStyle;
  int tooltipWaitMs = 500;

  // Segmented buttons, switches, dividers, floating action button
  QRgb segmentSelected = 0;
  double switchThumbIconSize = 14;
  QRgb dividerColor = 0;
  double dividerThickness = 0.6, dividerSpace = 1;
  QRgb fabBackground = 0, fabForeground = 0;
  double fabRadius = 18;

  QString pageTransition;  // "fadeForward" or "slide"
};

}  // namespace orlind::app
