// Linked whole into every test program that drives windows: the TScriptedMessageBox of a
// test answers the windows' message box too.
#include "TestSupport.h"
#include "ui/platform/WidgetMessageBox.h"

namespace {
const bool installs = (TScriptedMessageBox::InstallForWindows = &SetMessageBoxHandler, true);
}
