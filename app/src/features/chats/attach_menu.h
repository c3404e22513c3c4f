#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace orlind::app {

// What decides the attach sheet's entries.
struct AttachMenuContext {
  bool canLocate = false;
  bool clipboardMayHoldMedia = false;
  bool extrasAllowed = false;  // false in the saved chat
  bool hasCamera = false;
  bool simple = false;
};

// The sheet's choices in their order ("paste", "gallery", "cameraPhoto",
// "cameraVideo", "file", "music", "location", "contact", "poll",
// "checklist"), each only under its condition.
QStringList attachSheetChoices(const AttachMenuContext& c);

// The small menu of the desktop layout: paste, a photo or video, any file.
QStringList desktopAttachChoices();

// The folder a picker of that kind ("gallery", "music", "file") opens in: the person's
// pictures or music folder when it exists, else their home; never the folder the program
// happened to start in.
QUrl attachPickerFolder(const QString& kind);

// How the page answers a choice: "paste" pastes; "gallery", "file" and
// "music" open a file picker of that kind; "contact", "poll" and "checklist"
// open their sheet ("sheet"); "location" opens the location sheet; the others
// need a flow this build does not have and say so ("unavailable"); anything else
// is ignored ("").
QString attachChoiceAction(const QString& choice);

// This device's camera and location, as the sheet offers them.
bool attachHasCamera();
bool attachCanLocate();

}  // namespace orlind::app
