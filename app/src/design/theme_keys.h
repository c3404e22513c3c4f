#pragma once

// The keys of the theme as QML reads them, each once: one row a property of
// Theme.scheme, .chat, .text, .lineHeight or .tokens (OrlindTheme), giving its
// type, its name and how its value is made from the theme being published. The
// theme's groups declare their properties, fields and change signals from these
// rows, and the theme fills them from the same rows, so a key cannot be declared
// without a value. A row's value reads names of the function that fills its group:
//   scheme      s: the ColorScheme
//   chat        c: the OrlindColors, side: the bubbles' border, shadow: their shadow
//   text, lineHeight  t: the OrlindThemeData
//   tokens      t: the OrlindThemeData, k: its ComponentTokens, message: the message
//               text's style, onboarding: the onboarding button's, chip: the service
//               chips' text style

// Theme.scheme: the colour scheme's roles.
#define ORLIND_THEME_SCHEME(X) \
  X(QColor, primary, color(s.primary)) \
  X(QColor, onPrimary, color(s.onPrimary)) \
  X(QColor, primaryContainer, color(s.primaryContainer)) \
  X(QColor, onPrimaryContainer, color(s.onPrimaryContainer)) \
  X(QColor, inversePrimary, color(s.inversePrimary)) \
  X(QColor, secondary, color(s.secondary)) \
  X(QColor, onSecondary, color(s.onSecondary)) \
  X(QColor, secondaryContainer, color(s.secondaryContainer)) \
  X(QColor, onSecondaryContainer, color(s.onSecondaryContainer)) \
  X(QColor, tertiary, color(s.tertiary)) \
  X(QColor, onTertiary, color(s.onTertiary)) \
  X(QColor, tertiaryContainer, color(s.tertiaryContainer)) \
  X(QColor, onTertiaryContainer, color(s.onTertiaryContainer)) \
  X(QColor, error, color(s.error)) \
  X(QColor, onError, color(s.onError)) \
  X(QColor, errorContainer, color(s.errorContainer)) \
  X(QColor, onErrorContainer, color(s.onErrorContainer)) \
  X(QColor, surface, color(s.surface)) \
  X(QColor, onSurface, color(s.onSurface)) \
  X(QColor, surfaceVariant, color(s.surfaceVariant)) \
  X(QColor, onSurfaceVariant, color(s.onSurfaceVariant)) \
  X(QColor, surfaceDim, color(s.surfaceDim)) \
  X(QColor, surfaceBright, color(s.surfaceBright)) \
  X(QColor, surfaceContainerLowest, color(s.surfaceContainerLowest)) \
  X(QColor, surfaceContainerLow, color(s.surfaceContainerLow)) \
  X(QColor, surfaceContainer, color(s.surfaceContainer)) \
  X(QColor, surfaceContainerHigh, color(s.surfaceContainerHigh)) \
  X(QColor, surfaceContainerHighest, color(s.surfaceContainerHighest)) \
  X(QColor, inverseSurface, color(s.inverseSurface)) \
  X(QColor, onInverseSurface, color(s.onInverseSurface)) \
  X(QColor, outline, color(s.outline)) \
  X(QColor, outlineVariant, color(s.outlineVariant)) \
  X(QColor, shadow, color(s.shadow)) \
  X(QColor, scrim, color(s.scrim)) \
  X(QColor, surfaceTint, color(s.surfaceTint))

// Theme.chat: the chat colour set, the bubbles' border and shadow.
#define ORLIND_THEME_CHAT(X) \
  X(QString, accent, c.accent.id()) \
  X(QColor, outgoingTop, color(c.outgoingGradient[0])) \
  X(QColor, outgoingBottom, color(c.outgoingGradient[1])) \
  X(QColor, onOutgoing, color(c.onOutgoing)) \
  X(QColor, incomingBubble, color(c.incomingBubble)) \
  X(QColor, onIncoming, color(c.onIncoming)) \
  X(QColor, serviceBackground, color(c.serviceBackground)) \
  X(QColor, onService, color(c.onService)) \
  X(QColor, outgoingRead, color(c.outgoingRead)) \
  X(QColor, online, color(c.online)) \
  X(QColor, link, color(c.link)) \
  X(QColor, outgoingLink, color(c.outgoingLink)) \
  X(qreal, shadowAlpha, c.shadowAlpha) \
  X(QColor, incomingBorder, color(c.incomingBorder)) \
  X(qreal, incomingBorderWidth, c.incomingBorderWidth) \
  X(QColor, callDecline, color(c.callDecline)) \
  X(QColor, callAccept, color(c.callAccept)) \
  X(QColor, success, color(c.success)) \
  X(QColor, warning, color(c.warning)) \
  X(QColor, danger, color(c.danger)) \
  X(QColor, bubbleBorderColor, color(side.color)) \
  X(qreal, bubbleBorderWidth, side.none() ? 0.0 : side.width) \
  X(QColor, bubbleShadowColor, color(shadow.color)) \
  X(qreal, bubbleShadowOffsetY, shadow.offset.y()) \
  X(qreal, bubbleShadowBlur, shadow.blurRadius)

// The fifteen styles of the type scale: Theme.text has each style's font,
// Theme.lineHeight its line height in logical pixels.
#define ORLIND_THEME_TEXT_STYLES(X, type, value) \
  X(type, displayLarge, t.text[TextTheme::displayLarge].value()) \
  X(type, displayMedium, t.text[TextTheme::displayMedium].value()) \
  X(type, displaySmall, t.text[TextTheme::displaySmall].value()) \
  X(type, headlineLarge, t.text[TextTheme::headlineLarge].value()) \
  X(type, headlineMedium, t.text[TextTheme::headlineMedium].value()) \
  X(type, headlineSmall, t.text[TextTheme::headlineSmall].value()) \
  X(type, titleLarge, t.text[TextTheme::titleLarge].value()) \
  X(type, titleMedium, t.text[TextTheme::titleMedium].value()) \
  X(type, titleSmall, t.text[TextTheme::titleSmall].value()) \
  X(type, bodyLarge, t.text[TextTheme::bodyLarge].value()) \
  X(type, bodyMedium, t.text[TextTheme::bodyMedium].value()) \
  X(type, bodySmall, t.text[TextTheme::bodySmall].value()) \
  X(type, labelLarge, t.text[TextTheme::labelLarge].value()) \
  X(type, labelMedium, t.text[TextTheme::labelMedium].value()) \
  X(type, labelSmall, t.text[TextTheme::labelSmall].value())
#define ORLIND_THEME_TEXT(X) ORLIND_THEME_TEXT_STYLES(X, QFont, font)
#define ORLIND_THEME_LINE_HEIGHT(X) ORLIND_THEME_TEXT_STYLES(X, qreal, lineHeightPx)

// Theme.tokens: the components' values; a text style is a font (name) and its line
// height in logical pixels (name + "LineHeight").
#define ORLIND_THEME_TOKENS(X) \
  X(QColor, scaffoldBackground, color(k.scaffoldBackground)) \
  X(QColor, hoverColor, color(k.hoverColor)) \
  X(int, visualDensity, k.visualDensity) \
  X(QColor, appBarBackground, color(k.appBarBackground)) \
  X(QColor, appBarForeground, color(k.appBarForeground)) \
  X(qreal, appBarHeight, k.appBarHeight) \
  X(QFont, appBarTitle, k.appBarTitle.font()) \
  X(qreal, appBarTitleLineHeight, k.appBarTitle.lineHeightPx()) \
  X(QColor, appBarTitleColor, color(k.appBarTitleColor)) \
  X(QColor, appBarLineColor, color(k.appBarLineColor)) \
  X(qreal, appBarLineWidth, k.appBarLineWidth) \
  X(qreal, buttonMinWidth, k.buttonMinWidth) \
  X(qreal, buttonHeight, k.buttonHeight) \
  X(QFont, buttonText, k.buttonText.font()) \
  X(qreal, buttonTextLineHeight, k.buttonText.lineHeightPx()) \
  X(qreal, buttonPaddingH, k.buttonPaddingH) \
  X(qreal, textButtonPaddingH, k.textButtonPaddingH) \
  X(qreal, textButtonHeight, k.textButtonHeight) \
  X(QColor, outlinedButtonSide, color(k.outlinedButtonSide)) \
  X(QColor, iconButtonHover, color(k.iconButtonHover)) \
  X(qreal, iconButtonSize, k.iconButtonSize) \
  X(qreal, listTileRadius, k.listTileRadius) \
  X(QColor, listTileSelectedColor, color(k.listTileSelectedColor)) \
  X(QColor, listTileIconColor, color(k.listTileIconColor)) \
  X(QFont, listTileTitle, k.listTileTitle.font()) \
  X(qreal, listTileTitleLineHeight, k.listTileTitle.lineHeightPx()) \
  X(QColor, listTileTitleColor, color(k.listTileTitleColor)) \
  X(QColor, listTileSelectedTileColor, color(k.listTileSelectedTileColor)) \
  X(qreal, listTileMinVerticalPadding, k.listTileMinVerticalPadding) \
  X(qreal, listTilePaddingH, k.listTilePaddingH) \
  X(qreal, bottomBarHeight, k.bottomBarHeight) \
  X(QColor, bottomBarBackground, color(k.bottomBarBackground)) \
  X(QColor, navIndicator, color(k.navIndicator)) \
  X(QColor, railBackground, color(k.railBackground)) \
  X(QFont, railLabel, k.railLabel.font()) \
  X(qreal, railLabelLineHeight, k.railLabel.lineHeightPx()) \
  X(QColor, railLabelColor, color(k.railLabelColor)) \
  X(QFont, railSelectedLabel, k.railSelectedLabel.font()) \
  X(qreal, railSelectedLabelLineHeight, k.railSelectedLabel.lineHeightPx()) \
  X(QColor, railSelectedLabelColor, color(k.railSelectedLabelColor)) \
  X(QColor, railSelectedIcon, color(k.railSelectedIcon)) \
  X(QColor, badgeBackground, color(k.badgeBackground)) \
  X(QColor, badgeText, color(k.badgeText)) \
  X(QFont, badgeLabel, k.badgeLabel.font()) \
  X(qreal, badgeLabelLineHeight, k.badgeLabel.lineHeightPx()) \
  X(qreal, badgePaddingH, k.badgePaddingH) \
  X(QColor, textFieldFill, color(k.textFieldFill)) \
  X(qreal, textFieldPaddingH, k.textFieldPaddingH) \
  X(qreal, textFieldPaddingV, k.textFieldPaddingV) \
  X(qreal, textFieldRadius, k.textFieldRadius) \
  X(qreal, textFieldFocusedWidth, k.textFieldFocusedWidth) \
  X(QColor, textFieldFocusedColor, color(k.textFieldFocusedColor)) \
  X(QColor, cardColor, color(k.cardColor)) \
  X(qreal, cardMarginH, k.cardMarginH) \
  X(qreal, cardMarginV, k.cardMarginV) \
  X(qreal, cardRadius, k.cardRadius) \
  X(QColor, dialogBackground, color(k.dialogBackground)) \
  X(qreal, dialogRadius, k.dialogRadius) \
  X(QFont, dialogTitle, k.dialogTitle.font()) \
  X(qreal, dialogTitleLineHeight, k.dialogTitle.lineHeightPx()) \
  X(QColor, dialogTitleColor, color(k.dialogTitleColor)) \
  X(QColor, sheetBackground, color(k.sheetBackground)) \
  X(qreal, sheetRadius, k.sheetRadius) \
  X(bool, sheetDragHandle, k.sheetDragHandle) \
  X(QColor, popupMenuColor, color(k.popupMenuColor)) \
  X(qreal, popupMenuRadius, k.popupMenuRadius) \
  X(qreal, popupMenuElevation, k.popupMenuElevation) \
  X(QFont, popupMenuText, k.popupMenuText.font()) \
  X(qreal, popupMenuTextLineHeight, k.popupMenuText.lineHeightPx()) \
  X(qreal, menuRadius, k.menuRadius) \
  X(qreal, snackBarRadius, k.snackBarRadius) \
  X(qreal, snackBarInsetLeft, k.snackBarInset.left) \
  X(qreal, snackBarInsetTop, k.snackBarInset.top) \
  X(qreal, snackBarInsetRight, k.snackBarInset.right) \
  X(qreal, snackBarInsetBottom, k.snackBarInset.bottom) \
  X(qreal, tooltipRadius, k.tooltipRadius) \
  X(QColor, tooltipBackground, color(k.tooltipBackground)) \
  X(QColor, tooltipText, color(k.tooltipText)) \
  X(QFont, tooltipTextStyle, k.tooltipTextStyle.font()) \
  X(qreal, tooltipTextStyleLineHeight, k.tooltipTextStyle.lineHeightPx()) \
  X(int, tooltipWaitMs, k.tooltipWaitMs) \
  X(QColor, segmentSelected, color(k.segmentSelected)) \
  X(qreal, switchThumbIconSize, k.switchThumbIconSize) \
  X(QColor, dividerColor, color(k.dividerColor)) \
  X(qreal, dividerThickness, k.dividerThickness) \
  X(qreal, dividerSpace, k.dividerSpace) \
  X(QColor, fabBackground, color(k.fabBackground)) \
  X(QColor, fabForeground, color(k.fabForeground)) \
  X(qreal, fabRadius, k.fabRadius) \
  X(QString, pageTransition, k.pageTransition) \
  X(QFont, messageText, message.font()) \
  X(qreal, messageTextLineHeight, message.lineHeightPx()) \
  X(qreal, onboardingButtonHeight, onboarding.minHeight) \
  X(QFont, onboardingButtonText, onboarding.text.font()) \
  X(qreal, onboardingButtonTextLineHeight, onboarding.text.lineHeightPx()) \
  X(qreal, serviceChipPaddingH, t.simple ? 14.0 : 10.0) \
  X(qreal, serviceChipPaddingV, t.simple ? 6.0 : 4.0) \
  X(qreal, serviceChipIconSize, t.simple ? 18.0 : 14.0) \
  X(QFont, serviceChipText, chip.font()) \
  X(qreal, serviceChipTextLineHeight, chip.lineHeightPx())
